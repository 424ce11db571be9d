#include "app/result_preview_area.h"

#include "app/main_window_controls.h"
#include "app/main_window_widgets.h"
#include "app/product_image_app.h"
#include "records/builtin_services.h"
#include "visual_workspace/editor_page.h"

namespace velmar {

void MainWindowControls::_build_result_preview_area() {
  ProductImageApp& app = self();
  tk::Interp& in = app.interp();

  results_frame = std::make_unique<tk::Labelframe>(
      editor_page->results(), tk::Options{{"-text", "生成结果 · 点击查看大图"}});
  results_frame->grid(
      {{"-row", 0}, {"-column", 0}, {"-sticky", "nsew"}, {"-padx", 12}, {"-pady", pad_pair(2, 4)}});
  results_frame->grid_columnconfigure(0, {{"-weight", 1}});
  results_frame->grid_rowconfigure(0, {{"-weight", 1}});

  app.main_preview_canvas = std::make_unique<tk::Canvas>(
      *results_frame,
      tk::Options{
          {"-height", 185}, {"-highlightthickness", 0}, {"-background", std::string(UI_FIELD)}});
  app.main_preview_canvas->grid({{"-row", 0}, {"-column", 0}, {"-sticky", "nsew"}});
  main_preview_scroll = std::make_unique<tk::TtkScrollbar>(
      *results_frame, tk::Options{{"-orient", "vertical"},
                                  {"-command", app.main_preview_canvas->path() + " yview"}});
  main_preview_scroll->grid({{"-row", 0}, {"-column", 1}, {"-sticky", "ns"}});
  app.main_preview_canvas->configure({{"-yscrollcommand", main_preview_scroll->path() + " set"}});
  main_preview_frame = std::make_unique<tk::TtkFrame>(*app.main_preview_canvas);
  main_preview_window = app.main_preview_canvas->create(
      "window", {0, 0}, {{"-window", main_preview_frame->path()}, {"-anchor", "nw"}});
  // The scroll, resize and wheel handlers of the preview cards are bound here once the
  // previews are built.

  main_preview_refs.clear();
  main_preview_paths.clear();
  main_preview_cards.clear();
  main_preview_total = 0;
  main_preview_revision = 0;
  main_preview_limit = 100;

  run_bar = std::make_unique<tk::TtkFrame>(static_cast<tk::Widget&>(*editor_page));
  run_bar->grid({{"-row", 2},
                 {"-column", 0},
                 {"-columnspan", 2},
                 {"-sticky", "ew"},
                 {"-padx", 12},
                 {"-pady", pad_pair(4, 12)}});
  run_bar->grid_columnconfigure(0, {{"-weight", 1}});
  progress = std::make_unique<tk::Progressbar>(*run_bar, tk::Options{{"-mode", "determinate"}});
  progress->grid({{"-row", 0}, {"-column", 0}, {"-sticky", "ew"}, {"-padx", pad_pair(0, 10)}});
  background_waiting_var = std::make_unique<tk::StringVar>(in, "后台等待：0");
  run_bar
      ->child<tk::TtkLabel>(tk::Options{{"-textvariable", background_waiting_var->name()},
                                        {"-foreground", std::string(UI_ACCENT)}})
      .grid({{"-row", 0}, {"-column", 1}, {"-padx", pad_pair(0, 8)}});

  start_btn = _action_button(*run_bar, actions.start_generation,
                             {{"-text", "开始批量生成"}, {"-style", "Accent.TButton"}});
  start_btn->grid({{"-row", 0}, {"-column", 2}, {"-padx", 4}});
  resume_btn =
      _action_button(*run_bar, actions.confirm_resume_generation, {{"-text", "继续未完成"}});
  resume_btn->grid({{"-row", 0}, {"-column", 3}, {"-padx", 4}});
  batch_query_btn = _action_button(*run_bar, actions.query_batch_result_now,
                                   {{"-text", "查询结果"}, {"-state", "disabled"}});
  pause_btn = _action_button(*run_bar, actions.toggle_pause_generation,
                             {{"-text", "暂停"}, {"-state", "disabled"}});
  pause_btn->grid({{"-row", 0}, {"-column", 4}, {"-padx", 4}});
  stop_btn = _action_button(*run_bar, actions.stop_generation,
                            {{"-text", "停止"}, {"-state", "disabled"}});
  stop_btn->grid({{"-row", 0}, {"-column", 5}, {"-padx", 4}});

  update_status_frame =
      std::make_unique<tk::Frame>(app, tk::Options{{"-background", std::string(UI_PANEL)},
                                                   {"-bd", 0},
                                                   {"-highlightthickness", 1},
                                                   {"-highlightbackground", "#3c4654"},
                                                   {"-padx", 12},
                                                   {"-pady", 7}});
  update_status_frame->grid_columnconfigure(1, {{"-weight", 1}});
  update_status_var = std::make_unique<tk::StringVar>(in, "");
  update_status_frame
      ->child<tk::Label>(tk::Options{{"-textvariable", update_status_var->name()},
                                     {"-foreground", std::string(UI_ACCENT)},
                                     {"-background", std::string(UI_PANEL)},
                                     {"-anchor", "w"}})
      .grid({{"-row", 0}, {"-column", 0}, {"-sticky", "w"}, {"-padx", pad_pair(0, 10)}});
  update_progress = std::make_unique<tk::Progressbar>(
      *update_status_frame, tk::Options{{"-mode", "determinate"}, {"-maximum", 100}});
  update_progress->grid({{"-row", 0}, {"-column", 1}, {"-sticky", "ew"}});
}

}  // namespace velmar
