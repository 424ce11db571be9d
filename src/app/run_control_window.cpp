// The main window's run control: the start, resume, pause and stop buttons over the run
// slot (`runs::RunControl`) and the worker slot, the image-to-image and text-to-image
// starts, and the window calls the runs post back.

#include <memory>
#include <string>
#include <utility>

#include "app/product_image_app.h"
#include "app/run_events_post.h"
#include "batch_mode/query_button.h"
#include "main_window/work_mode.h"
#include "page_hosts/batch_mode_host.h"
#include "prompts/paragraphs.h"
#include "records/builtin_services.h"
#include "runs/image_batch_run.h"
#include "runs/resume_records.h"
#include "runs/start_checks.h"
#include "runs/text_run.h"
#include "settings/run_options_parse.h"
#include "tk/dialogs.h"

namespace velmar {

namespace {

tk::MessageKind box_kind(runs::NoticeKind kind) {
  return kind == runs::NoticeKind::warning ? tk::MessageKind::warning : tk::MessageKind::info;
}

/// Whether the window's work mode is "图生图", the only one "继续未完成" serves.
bool image_to_image_mode(MainWindow& window) {
  return is_image_to_image_mode(window.vars().work_mode_var.get());
}

}  // namespace

void ProductImageApp::_wire_run_controls() {
  batch_host_ = std::make_unique<AppBatchHost>(*this);
  RunBar& bar = main_window_->panels().run_bar();
  bar.start_btn().set_action([this] { start_generation(false); });
  bar.resume_btn().set_action([this] { confirm_resume_generation(); });
  bar.pause_btn().set_action([this] { toggle_pause_generation(); });
  bar.stop_btn().set_action([this] { stop_generation(); });
  bar.batch_query_btn().set_action([this] { query_batch_result_now(); });
  // Given its action, a button shows the state it was built with or given since: start
  // and resume follow the work mode; pause, stop and the query button stay disabled until
  // a run or the generation mode enables them.
  main_window_->apply_work_mode_ui(main_window_rule_inputs());
}

std::shared_ptr<logs::RunLogWriter> ProductImageApp::run_log_writer() const {
  run_logs();
  return run_logs_;
}

void ProductImageApp::shut_down_runs() {
  run_control->shut_down();
  // Every poster of the runs, the update check and the pages drops its calls from now on.
  ui_queue.close();
}

void ProductImageApp::_show_saved_result(const std::filesystem::path& path) {
  if (run_seams.result_saved) run_seams.result_saved(path);
  _add_main_preview(path);
}

void ProductImageApp::start_generation(bool resume) {
  // A half-price job holds the worker slot: a start waits for it like for a run.
  if (worker.alive() && !run_control->active()) return;
  switch (run_control->check_slot()) {
    case runs::SlotCheck::busy:
      return;
    case runs::SlotCheck::unpaused:
      main_window_->panels().run_bar().show_paused(false);
      log(runs::RESUMED_FROM_PAUSE_LOG);
      return;
    case runs::SlotCheck::free:
      break;
  }
  Settings settings = collect_settings();
  const StartCheckOptions checks = parse_start_check_options(settings);
  switch (runs::start_route(checks, main_window_->vars().work_mode_var.get(), resume)) {
    case runs::StartRoute::resume_refused: {
      const runs::StartRefusal box = runs::resume_mode_refusal();
      tk::dialogs().message_box(this, box_kind(box.kind), box.title, box.text);
      return;
    }
    case runs::StartRoute::video:
      _start_main_video_generation(settings);
      return;
    case runs::StartRoute::text_to_image:
      _start_main_text_generation(runs::text_to_image_settings(
          std::move(settings), builtin_services()->builtin_generation_url));
      return;
    case runs::StartRoute::image_to_image:
      break;
  }
  if (checks.generation_mode == batch::HALF_PRICE_MODE) {
    start_batch_job();
    return;
  }

  auto liveness = std::make_shared<runs::WorkerLiveness>();
  runs::ImageBatchDeps deps;
  deps.control = run_control;
  deps.events = std::make_shared<WindowRunEvents>(app_link_, run_log_writer(), liveness, true);
  deps.clock = run_seams.clock;
  deps.make_generator = run_seams.make_generator;
  deps.failure_threshold = run_seams.failure_threshold;
  deps.asset_roots = run_seams.asset_roots;
  if (catalog_) {
    for (const std::filesystem::path& root : catalog_->_asset_roots())
      deps.asset_roots.push_back(root);
  }
  const runs::ImageStart started = runs::start_image_batch(std::move(settings), resume, deps);
  if (started.refusal) {
    tk::dialogs().message_box(this, box_kind(started.refusal->kind), started.refusal->title,
                              started.refusal->text);
    return;
  }
  worker.hold(liveness);
  main_window_->panels().run_bar().show_running(true);
  main_window_->panels().run_bar().show_progress(std::nullopt, 0);
  _refresh_batch_query_button_state();
}

void ProductImageApp::confirm_resume_generation() {
  // The latest batch is an image-to-image one: another mode neither continues nor closes it,
  // whatever the answer would be, so nothing is asked.
  if (!image_to_image_mode(*main_window_)) {
    const runs::StartRefusal box = runs::resume_mode_refusal();
    tk::dialogs().message_box(this, box_kind(box.kind), box.title, box.text);
    return;
  }
  const tk::MessageAnswer answer = tk::dialogs().ask_yes_no(
      this, std::string(runs::RESUME_QUESTION_TITLE), std::string(runs::RESUME_QUESTION_TEXT));
  if (answer == tk::MessageAnswer::yes) {
    start_generation(true);
    return;
  }
  // Closing gives the batch's paid tasks up: only an explicit "否" does it, a box closed
  // without a choice changes nothing.
  if (answer != tk::MessageAnswer::no) return;
  MainWindowVariables& v = main_window_->vars();
  const runs::CloseOutcome closed =
      runs::close_latest_resume_task(v.storage_mode_var.get(), v.input_dir_var.get(),
                                     v.output_dir_var.get(), *run_control, *run_seams.clock);
  for (const std::string& line : closed.log_lines) log(line);
  tk::dialogs().message_box(this, box_kind(closed.box.kind), closed.box.title, closed.box.text);
}

void ProductImageApp::toggle_pause_generation() {
  switch (run_control->toggle_pause()) {
    case runs::PauseChange::none:
      return;
    case runs::PauseChange::paused:
      main_window_->panels().run_bar().show_paused(true);
      log(runs::PAUSED_LOG);
      return;
    case runs::PauseChange::resumed:
      main_window_->panels().run_bar().show_paused(false);
      log(runs::CONTINUED_LOG);
      return;
  }
}

void ProductImageApp::stop_generation() {
  run_control->stop();
  // "继续未完成" stays with the work mode, as at a run's end and a mode switch.
  main_window_->panels().run_bar().show_stopped(image_to_image_mode(*main_window_));
  if (const auto run_log = current_run_log_file()) _write_run_log(*run_log, runs::STOPPED_RUN_LOG);
}

void ProductImageApp::_start_main_text_generation(Settings settings) {
  runs::TextStartInput input;
  input.paragraphs = parse_text_prompt_paragraphs(
      main_window_->panels().materials().text_prompt_text().get("1.0", "end"));
  input.prompt_count = [this] { return main_window_->vars().text_prompt_count_var.get(); };
  auto liveness = std::make_shared<runs::WorkerLiveness>();
  runs::TextRunDeps deps;
  deps.control = run_control;
  deps.events = std::make_shared<WindowRunEvents>(app_link_, run_log_writer(), liveness, false);
  deps.clock = run_seams.clock;
  deps.make_generator = run_seams.make_generator;
  deps.failure_threshold = run_seams.failure_threshold;
  const runs::TextStart started = runs::start_text_generation(std::move(settings), input, deps);
  if (started.refusal) {
    tk::dialogs().message_box(this, box_kind(started.refusal->kind), started.refusal->title,
                              started.refusal->text);
    return;
  }
  worker.hold(liveness);
  main_window_->panels().run_bar().show_running(false);
  main_window_->panels().run_bar().show_progress(static_cast<double>(started.image_count), 0);
}

}  // namespace velmar
