/*
 * Builds the form of generation parameters and keeps it and the panel to its right readable at any
 * width. The constructor ties the controls to the caller's Tcl variables and reports only the
 * choices of ratio, level and reference mode. keep_columns_whole() has to be called afterwards to
 * start the fitting: it stores the right column and the page and installs handlers that run
 * fit_columns() on resizes and on each map of the page. fit_columns() then widens the combo boxes,
 * reports the least width and regrids the columns only when their arrangement changes.
 */
#include "main_window/parameters_panel.h"

#include <algorithm>
#include <string>

#include "base/text.h"
#include "images/format.h"
#include "images/size_presets.h"
#include "images/upload_limits.h"
#include "main_window/main_window_widgets.h"
#include "prompts/sources.h"
#include "records/builtin_services.h"
#include "records/input_discovery.h"
#include "records/task_plan.h"
#include "visual_workspace/combo_width.h"

namespace velmar {

namespace {

// Lists the labels in the order of the preset table, so the ratio variable receives a label and
// not an index into the table.
tk::Value ratio_names() {
  tk::Value::List names;
  for (const SizePresetRow& row : image_size_presets()) names.emplace_back(row.label);
  return tk::Value::list(std::move(names));
}

/// Runs `event` when it is provided.
std::function<void()> report(const std::function<void()>& event) {
  // The returned handler owns a copy of `event`, so it stays valid after the constructor's Events
  // is gone. The test is needed because calling an empty std::function throws.
  return [event] {
    if (event) event();
  };
}

}  // namespace

ParametersPanel::ParametersPanel(tk::Widget& settings, const MainWindowVariables& v, Events events)
    : params_row_frame_(settings, {{"-height", 420}}),
      image_params_frame_(params_row_frame_, {{"-text", "生成参数"}}),
      group_mode_box_(image_params_frame_,
                      choice_box(v.group_mode_var, values_of(GROUP_MODE_OPTIONS))),
      prompt_mode_box_(image_params_frame_,
                       choice_box(v.prompt_mode_var, values_of(PROMPT_MODE_OPTIONS))),
      image_ratio_box_(image_params_frame_, choice_box(v.image_ratio_var, ratio_names())),
      resolution_frame_(image_params_frame_),
      image_size_level_box_(
          resolution_frame_,
          choice_box(v.image_size_level_var, values_of(IMAGE_SIZE_LEVELS), {{"-width", 8}})),
      image_pixel_size_label_(resolution_frame_, {{"-textvariable", v.size_var.name()},
                                                  {"-foreground", std::string(UI_TEXT_MUTED)}}),
      quality_box_(image_params_frame_,
                   choice_box(v.quality_var, values_of(IMAGE_QUALITY_OPTIONS))),
      format_background_frame_(image_params_frame_),
      image_format_box_(format_background_frame_,
                        choice_box(v.format_var, values_of(IMAGE_FORMAT_OPTIONS), {{"-width", 8}})),
      image_background_box_(format_background_frame_,
                            choice_box(v.image_background_var, labels_of(IMAGE_BACKGROUND_OPTIONS),
                                       {{"-width", 10}})),
      ref_mode_box_(image_params_frame_,
                    choice_box(v.ref_mode_var, values_of(REFERENCE_MODE_OPTIONS))),
      max_refs_spin_(image_params_frame_, number_box(v.max_refs_var, 1, 9, 12)),
      concurrency_spin_(image_params_frame_, number_box(v.concurrency_var, 1, 20, 12)) {
  params_row_frame_.grid(
      {{"-row", 1}, {"-column", 0}, {"-sticky", "nsew"}, {"-padx", 12}, {"-pady", 6}});
  // With propagation on, the grid sets the row's requested size from its content, and the height
  // of 420 given at construction does not hold it fixed.
  params_row_frame_.grid_propagate(true);
  params_row_frame_.grid_columnconfigure(0, {{"-weight", 1}});
  // Column 1 is only prepared here; its widget belongs to the caller and is handed over in
  // keep_columns_whole().
  params_row_frame_.grid_columnconfigure(1, {{"-weight", 1}});
  params_row_frame_.grid_rowconfigure(0, {{"-weight", 1}});

  image_params_frame_.grid(
      {{"-row", 0}, {"-column", 0}, {"-sticky", "nsew"}, {"-padx", pad_pair(0, 6)}});
  image_params_frame_.grid_columnconfigure(1, {{"-weight", 1}});

  const FormGrid form{image_params_frame_, 6};
  form.caption(0, "产品分组方式");
  group_mode_box_.grid(form.cell(0, "ew"));

  form.caption(1, "提示词分配模式");
  prompt_mode_box_.grid(form.cell(1, "ew"));

  form.caption(2, "图片尺寸");
  image_ratio_box_.grid(form.cell(2, "ew"));
  // The ratio here and the level below raise the same event, since both are parts of one size. The
  // pixel size label only mirrors size_var, so whoever handles the event has to update that
  // variable.
  image_ratio_box_.bind("<<ComboboxSelected>>", report(events.size_chosen));

  form.caption(3, "分辨率级别");
  resolution_frame_.grid(form.cell(3, "ew"));
  resolution_frame_.grid_columnconfigure(0, {{"-weight", 1}});
  image_size_level_box_.grid({{"-row", 0}, {"-column", 0}, {"-sticky", "ew"}});
  image_size_level_box_.bind("<<ComboboxSelected>>", report(events.size_chosen));
  image_pixel_size_label_.grid({{"-row", 0}, {"-column", 1}, {"-padx", pad_pair(8, 0)}});

  form.caption(4, "质量");
  quality_box_.grid(form.cell(4, "ew"));

  form.caption(5, "格式 / 背景");
  format_background_frame_.grid(form.cell(5, "ew"));
  format_background_frame_.grid_columnconfigure(0, {{"-weight", 1}});
  format_background_frame_.grid_columnconfigure(1, {{"-weight", 1}});
  image_format_box_.grid(
      {{"-row", 0}, {"-column", 0}, {"-sticky", "ew"}, {"-padx", pad_pair(0, 4)}});
  image_background_box_.grid(
      {{"-row", 0}, {"-column", 1}, {"-sticky", "ew"}, {"-padx", pad_pair(4, 0)}});

  form.caption(6, "参考图模式");
  ref_mode_box_.grid(form.cell(6, "ew"));
  ref_mode_box_.bind("<<ComboboxSelected>>", report(events.reference_mode_chosen));

  form.caption(7, "每组最多参考图");
  max_refs_spin_.grid(form.cell(7, "w"));

  form.caption(8, "并发任务数");
  concurrency_spin_.grid(form.cell(8, "w"));
  // The form ends at row 8. The empty row 9 takes all spare height, so the controls stay together
  // at the top when the frame is stretched to match a taller right column.
  image_params_frame_.grid_rowconfigure(9, {{"-weight", 1}});
}

// Only pointers to `right` and `page` are kept, so both must live as long as the handlers can run,
// and the panel must stay at its address because the handlers capture `this`. Call it once: the
// bindings are added to those already there, so a second call would make each event fit the row
// twice.
void ParametersPanel::keep_columns_whole(tk::Widget& right, tk::Widget& page,
                                         std::function<void(int)> least_width) {
  right_ = &right;
  page_ = &page;
  least_width_ = std::move(least_width);
  // The row's width and each column's content (a work mode shows other controls).
  for (tk::Widget* watched : {static_cast<tk::Widget*>(&params_row_frame_),
                              static_cast<tk::Widget*>(&image_params_frame_), &right}) {
    // Fitting can itself resize the watched widgets and raise <Configure> again. This settles
    // because fit_columns() reports and regrids only on a change.
    params_row_frame_.bind_handler(
        watched->path(), "<Configure>",
        [this](const tk::Event&) {
          fit_columns();
          return tk::EventResult::proceed;
        },
        tk::BindMode::add);
  }
  // The page is not on the first screen (the home page is): the row is fitted when the page is
  // shown, as measuring every value of every box takes a while, and the toolkit lays the row
  // out, and so configures it, while the page is still hidden.
  params_row_frame_.bind_handler(
      page.path(), "<Map>",
      [this](const tk::Event&) {
        fit_columns();
        // The widened boxes change the columns' requested widths at the next layout.
        params_row_frame_.after_idle([this] { fit_columns(); });
        return tk::EventResult::proceed;
      },
      tk::BindMode::add);
}

void ParametersPanel::fit_columns() {
  // Nothing is measured while the page is hidden; the <Map> handler catches up. page_ is null
  // until keep_columns_whole() has run, and only the handlers installed there lead here.
  if (!page_->winfo_ismapped()) return;
  widen_combo_boxes_below(params_row_frame_.interp(), params_row_frame_.path());
  // The 6 is the padding between each column and the middle, as gridded side by side. With
  // requested widths of 400 and 640 the sums are 406 and 646: the least width is 646 + 24 = 670,
  // and the columns stack when the row is narrower than 1052. The 24 equals the row's own padding
  // of 12 on both sides.
  const int left_width = image_params_frame_.winfo_reqwidth() + 6;
  const int right_width = right_->winfo_reqwidth() + 6;
  const int least = std::max(left_width, right_width) + 24;
  // The starting value of -1 makes the first measurement count as a change. The new value is
  // stored before the call, so a fit set off by the callback does not report the same width again.
  if (least != told_least_width_ && least_width_) {
    told_least_width_ = least;
    least_width_(least);
  }
  const bool stack = params_row_frame_.winfo_width() < left_width + right_width;
  // stacked_ starts as false, which must match the side-by-side layout that the columns are first
  // gridded in; otherwise the first fit would skip a needed move.
  if (stack == stacked_) return;
  stacked_ = stack;
  if (stack) {
    // Column 1 is empty when stacked, so it must lose its weight or it would still take half of
    // the spare width.
    params_row_frame_.grid_columnconfigure(1, {{"-weight", 0}});
    // Gridding a managed widget again changes only the options named, so the row, column and
    // stickiness set earlier stay in force.
    image_params_frame_.grid({{"-padx", 0}});
    right_->grid({{"-row", 1}, {"-column", 0}, {"-padx", 0}, {"-pady", pad_pair(10, 0)}});
  } else {
    // These values repeat the paddings and weight of the first layout; change them together with
    // the constructor and the sums in fit_columns().
    params_row_frame_.grid_columnconfigure(1, {{"-weight", 1}});
    image_params_frame_.grid({{"-padx", pad_pair(0, 6)}});
    right_->grid({{"-row", 0}, {"-column", 1}, {"-padx", pad_pair(6, 0)}, {"-pady", 0}});
  }
}

}  // namespace velmar
