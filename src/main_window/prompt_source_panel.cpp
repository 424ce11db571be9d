/*
 * Builds the panel for the prompt source, the one-click options, the summary line and the run log,
 * and keeps the last two up to date. The constructor ties the inputs to the caller's Tcl variables
 * and sends the choices that matter to other states through one callback. The summary is stored
 * unbroken and broken anew by wrap_summary() whenever show_summary() sets it or the label is
 * resized. Log text arrives through append_log_lines(), which trims the oldest lines with the
 * index from log_view_cut_index().
 */
#include "main_window/prompt_source_panel.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/text.h"
#include "main_window/main_window_widgets.h"
#include "prompts/library.h"
#include "prompts/options.h"
#include "prompts/sources.h"
#include "records/builtin_services.h"
#include "tk/font.h"
#include "tk/style.h"

namespace velmar {

namespace {

// The entry hands its text to the variable as typed; nothing here checks that it is a number.
tk::Options dimension_entry(const tk::StringVar& var) {
  return {{"-textvariable", var.name()}, {"-width", 5}};
}

}  // namespace

// Members are built in the header's order, so each frame must stay declared before the widgets
// inside it. The summary label takes the variable's present value as plain -text rather than
// -textvariable, because the shown text carries inserted line breaks that must not get into the
// variable. Its fixed -width of 55 characters keeps the requested width the same whatever the
// text.
PromptSourcePanel::PromptSourcePanel(tk::Widget& row, const MainWindowVariables& v, Events events)
    : prompt_log_frame_(row, {{"-text", "提示词与运行日志"}}),
      prompt_source_row_(prompt_log_frame_),
      view_products_btn_(prompt_source_row_, {{"-text", "查看产品列表"}}),
      preview_group_btn_(prompt_source_row_, {{"-text", "预览一组图片"}}),
      manual_prompt_btn_(prompt_source_row_, {{"-text", "编辑10个图片提示"}}),
      prompt_source_box_(
          prompt_source_row_,
          choice_box(v.prompt_source_mode_var, values_of(PROMPT_SOURCE_OPTIONS), {{"-width", 18}})),
      builtin_frame_(prompt_log_frame_, {{"-text", "提示词一键出图"}}),
      builtin_generation_mode_box_(
          builtin_frame_, choice_box(v.builtin_generation_mode_var,
                                     values_of(BUILTIN_GENERATION_MODE_OPTIONS), {{"-width", 14}})),
      builtin_prompt_kind_box_(
          builtin_frame_,
          choice_box(v.builtin_prompt_kind_var, labels_of(BUILTIN_PROMPT_KIND_DISPLAY_TO_KEY),
                     {{"-width", 18}})),
      builtin_style_box_(
          builtin_frame_,
          choice_box(v.builtin_style_var, values_of(BUILTIN_STYLE_OPTIONS), {{"-width", 14}})),
      builtin_framework_box_(
          builtin_frame_,
          choice_box(v.builtin_framework_var, values_of(FRAMEWORK_OPTIONS), {{"-width", 14}})),
      builtin_prompt_count_spin_(builtin_frame_, number_box(v.builtin_prompt_count_var, 1, 10, 10)),
      builtin_product_name_entry_(
          builtin_frame_, {{"-textvariable", v.builtin_product_name_var.name()}, {"-width", 14}}),
      dimensions_frame_(builtin_frame_),
      builtin_product_length_entry_(dimensions_frame_,
                                    dimension_entry(v.builtin_product_length_var)),
      builtin_product_width_entry_(dimensions_frame_, dimension_entry(v.builtin_product_width_var)),
      builtin_product_height_entry_(dimensions_frame_,
                                    dimension_entry(v.builtin_product_height_var)),
      output_language_box_(
          builtin_frame_,
          choice_box(v.output_language_var, values_of(OUTPUT_LANGUAGE_OPTIONS), {{"-width", 14}})),
      prompt_summary_label_(prompt_log_frame_, {{"-text", v.prompt_summary_var.get()},
                                                {"-foreground", std::string(UI_TEXT_MUTED)},
                                                {"-width", 55},
                                                {"-anchor", "w"}}),
      log_panel_(prompt_log_frame_, 150, std::string(UI_FIELD), std::string(UI_BORDER),
                 FIELD_PANEL_INSET, FIELD_PANEL_INSET),
      log_text_(log_panel_.inner(), field_text({{"-wrap", "word"}, {"-height", 7}})),
      log_scroll_(log_panel_.inner(), {{"-orient", "vertical"}}) {
  tk::Labelframe& right = prompt_log_frame_;
  right.grid({{"-row", 0}, {"-column", 1}, {"-sticky", "nsew"}, {"-padx", pad_pair(6, 0)}});
  right.grid_columnconfigure(0, {{"-weight", 1}, {"-minsize", 590}});
  // Row 3 holds the log, so the log alone grows with the panel's height.
  right.grid_rowconfigure(3, {{"-weight", 1}});

  // The callback is copied, as `events` ends with the constructor; the boxes bound below share
  // this handler.
  const auto chosen = [changed = events.source_choice_made] {
    if (changed) changed();
  };

  prompt_source_row_.grid(
      {{"-row", 0}, {"-column", 0}, {"-sticky", "ew"}, {"-padx", 8}, {"-pady", 6}});
  for (ActionButton* button : {&view_products_btn_, &preview_group_btn_, &manual_prompt_btn_})
    button->pack({{"-side", "left"}, {"-padx", pad_pair(0, 8)}});
  prompt_source_row_.child<tk::TtkLabel>(tk::Options{{"-text", "提示词来源"}})
      .pack({{"-side", "left"}, {"-padx", pad_pair(8, 4)}});
  prompt_source_box_.pack({{"-side", "left"}});
  prompt_source_box_.bind("<<ComboboxSelected>>", chosen);

  tk::Labelframe& bf = builtin_frame_;
  bf.grid(
      {{"-row", 1}, {"-column", 0}, {"-sticky", "ew"}, {"-padx", 8}, {"-pady", pad_pair(0, 6)}});
  bf.grid_columnconfigure(1, {{"-weight", 1}, {"-minsize", 120}});
  bf.grid_columnconfigure(3, {{"-weight", 1}, {"-minsize", 120}});
  // The grid of the group has two caption and control pairs in a row: captions in columns 0 and 2,
  // controls in columns 1 and 3, which carry the weight.
  const auto place = [](tk::Widget& widget, int grid_row, int column, const char* sticky = "w") {
    widget.grid(
        {{"-row", grid_row}, {"-column", column}, {"-sticky", sticky}, {"-padx", 6}, {"-pady", 4}});
  };
  const auto label = [&bf, &place](int grid_row, int column, const char* caption) {
    place(bf.child<tk::TtkLabel>(tk::Options{{"-text", caption}}), grid_row, column);
  };

  label(0, 0, "生成模式");
  place(builtin_generation_mode_box_, 0, 1);
  label(0, 2, "提示词模式");
  place(builtin_prompt_kind_box_, 0, 3);
  label(1, 0, "风格");
  place(builtin_style_box_, 1, 1);
  label(1, 2, "框架");
  place(builtin_framework_box_, 1, 3);
  label(2, 0, "多条提示词数量");
  place(builtin_prompt_count_spin_, 2, 1);
  label(2, 2, "产品名字");
  place(builtin_product_name_entry_, 2, 3);
  label(3, 0, "产品实物尺寸");
  place(dimensions_frame_, 3, 1, "ew");
  label(3, 2, "语言");
  place(output_language_box_, 3, 3);
  // The style box is not in this list, so picking a style changes its variable without a report.
  for (tk::Combobox* box : {&builtin_generation_mode_box_, &builtin_prompt_kind_box_,
                            &builtin_framework_box_, &output_language_box_}) {
    box->bind("<<ComboboxSelected>>", chosen);
  }

  tk::TtkFrame& dim = dimensions_frame_;
  // The entries sit in the even columns and share the width; the odd columns hold the unit texts
  // and keep their natural size.
  for (int column : {0, 2, 4}) dim.grid_columnconfigure(column, {{"-weight", 1}});
  // `padx` is a tk::Value so that it can be one number for both sides, as 3, or a pair, as (3, 0)
  // after the last entry.
  const auto unit = [&dim](const char* text, int column, tk::Value padx) {
    dim.child<tk::TtkLabel>(tk::Options{{"-text", text}})
        .grid({{"-row", 0}, {"-column", column}, {"-padx", std::move(padx)}});
  };
  builtin_product_length_entry_.grid({{"-row", 0}, {"-column", 0}, {"-sticky", "ew"}});
  unit("长 ×", 1, 3);
  builtin_product_width_entry_.grid({{"-row", 0}, {"-column", 2}, {"-sticky", "ew"}});
  unit("宽 ×", 3, 3);
  builtin_product_height_entry_.grid({{"-row", 0}, {"-column", 4}, {"-sticky", "ew"}});
  unit("高 (cm)", 5, pad_pair(3, 0));

  prompt_summary_label_.grid(
      {{"-row", 2}, {"-column", 0}, {"-sticky", "ew"}, {"-padx", 8}, {"-pady", pad_pair(0, 6)}});
  // Each wrap starts from this unbroken copy. Starting from the label's own text would keep old
  // breaks when the label grows wider.
  summary_text_ = v.prompt_summary_var.get();
  // A line longer than the column wraps inside it (never inside its count).
  prompt_summary_label_.bind("<Configure>", [this] { wrap_summary(); });

  log_panel_.grid({{"-row", 3},
                   {"-column", 0},
                   {"-columnspan", 2},
                   {"-sticky", "nsew"},
                   {"-padx", 8},
                   {"-pady", pad_pair(0, 8)}});
  fill_with_scrolled_text(log_panel_.inner(), log_text_, log_scroll_);
}

// The text must be stored first, since wrap_summary() reads it from the member. The variable
// prompt_summary_var is not written here.
void PromptSourcePanel::show_summary(const std::string& text) {
  summary_text_ = text;
  wrap_summary();
}

// Measures with the font the label really uses, takes the style's horizontal padding off the
// label's width and joins the resulting lines with line feeds.
void PromptSourcePanel::wrap_summary() {
  tk::TtkLabel& label = prompt_summary_label_;
  tk::Interp& interp = label.interp();
  const tk::Value font = tk::themed_widget_font(interp, label.path(), "TLabel", "TkDefaultFont");
  std::string style = label.cget("-style").str();
  // An empty -style means that the widget uses its class style, so the padding has to be looked up
  // under that name.
  if (style.empty()) style = "TLabel";
  // The text's place: the label less its padding at the left and the right.
  int padding = 0;
  const std::vector<std::string> pads =
      interp.call({"ttk::style", "lookup", style, "-padding"}).as_strings();
  // A ttk padding list runs left, top, right, bottom, and a missing right value equals the left
  // one. So "8 4" gives 8 + 8 = 16, and "8 4 2 4" gives 8 + 2 = 10.
  if (!pads.empty()) {
    const int left = std::atoi(pads[0].c_str());
    padding = left + (pads.size() >= 3 ? std::atoi(pads[2].c_str()) : left);
  }
  // A widget not laid out yet reports a width of 1, which leaves 1 or less here. In that case 0 is
  // passed below instead of a meaningless width, and the <Configure> binding wraps again once the
  // real width is known.
  const int width = label.winfo_width() - padding;
  const std::string shown =
      join(tk::font_lines(interp, font, summary_text_, width > 1 ? width : 0), "\n");
  // Setting the text can change the label's height and so raise <Configure>, which leads back
  // here. Writing only a differing text ends that loop.
  if (label.cget("-text").str() != shown) label.configure({{"-text", shown}});
}

// The pointers refer to members, so the caller must not delete them or use them after the panel is
// gone.
std::array<tk::Widget*, 4> PromptSourcePanel::image_right_widgets() {
  return {&prompt_source_row_, &builtin_frame_, &prompt_summary_label_, &log_panel_};
}

// `lines` should end with a line feed: the count below takes the last line to be empty, so an
// unfinished line would go uncounted.
void PromptSourcePanel::append_log_lines(const std::string& lines, std::int64_t line_cap) {
  tk::Text& view = log_text_;
  view.insert("end", lines);
  // "end-1c" stands on the empty line after the last line feed.
  const std::string last = view.call({"index", "end-1c"}).str();
  // The index has the form "line.column". After two full lines it is "3.0", which gives 3 - 1 = 2
  // lines.
  const std::int64_t view_lines = std::stoll(last.substr(0, last.find('.'))) - 1;
  const std::string cut = log_view_cut_index(view_lines, line_cap);
  // The end index of a Tk text deletion is exclusive, so the line named by `cut` becomes the new
  // first line.
  if (!cut.empty()) view.erase("1.0", cut);
  view.see("end");
}

std::string log_view_cut_index(std::int64_t view_lines, std::int64_t cap) {
  if (view_lines <= cap) return {};
  return std::to_string(view_lines - cap + 1) + ".0";
}

}  // namespace velmar
