/*
 * Connects the app object with the batch and title writer pages: it reads the main window's
 * variables for them, passes their button and progress changes to the run bar and shows a refused
 * batch start as a warning. The title writer is set up in two stages: _build_title_writer() loads
 * the settings and attaches callbacks, and _ensure_title_writer() builds the page when it is first
 * shown.
 */
#include <utility>

#include "app/app_batch_link.h"
#include "app/product_image_app.h"
#include "base/startup_trace.h"
#include "batch_mode/commands.h"
#include "batch_mode/query_button.h"
#include "main_window/main_window_variables.h"
#include "page_hosts/batch_mode_host.h"
#include "page_hosts/title_writer_host.h"
#include "title_writer/title_writer_page.h"
#include "tk/dialogs.h"

namespace velmar {

titles::TitleKeys ProductImageApp::title_keys_now() const {
  return {{"openai", TITLE_OPENAI_API_KEY}, {"volcengine", TITLE_VOLCENGINE_API_KEY}};
}

// Reads the values as they stand at the call; later edits in the main window do not reach the
// returned choices.
TextToImageMainChoices ProductImageApp::text_to_image_main_choices() {
  MainWindowVariables& vars = main_window_->vars();
  TextToImageMainChoices main;
  main.output_dir = vars.output_dir_var.get();
  main.ratio = vars.image_ratio_var.get();
  main.level = vars.image_size_level_var.get();
  main.quality = vars.quality_var.get();
  main.format = vars.format_var.get();
  main.background = vars.image_background_var.get();
  try {
    main.concurrency = vars.concurrency_var.get();
  } catch (const tk::TclError&) {
    // A box holding no whole number: the window starts from its own default.
  }
  main.base_urls_by_provider = provider_state.base_urls_by_provider;
  return main;
}

std::string ProductImageApp::main_output_dir() { return main_window_->vars().output_dir_var.get(); }

// The link gets the host's plain address and no ownership, so the host must outlive its use there.
std::shared_ptr<batch::BatchWorkerLink> ProductImageApp::batch_worker_link(
    batch::BatchModeHost& host) {
  return std::make_shared<AppBatchLink>(app_link(), run_control, &host);
}

void ProductImageApp::set_run_button_state(batch::BatchButton button, batch::ButtonState state) {
  main_window_->panels().run_bar().set_button_state(button, state);
}

void ProductImageApp::set_run_progress_maximum(double maximum) {
  main_window_->panels().run_bar().set_progress_maximum(maximum);
}

void ProductImageApp::set_run_progress_value(double value) {
  main_window_->panels().run_bar().set_progress_value(value);
}

std::string ProductImageApp::current_generation_mode() {
  return main_window_->vars().generation_mode_var.get();
}

void ProductImageApp::_build_title_writer() {
  TitleWriterSettings settings;
  try {
    settings = default_title_writer_settings();
  } catch (const std::exception& error) {
    // The error becomes a start-up note and nothing is attached; with no settings stored,
    // _ensure_title_writer() returns null.
    _startup_notes.push_back(std::string("全自动图片写标题页面无法建立：") + error.what());
    return;
  }
  title_writer_host_ = std::make_unique<AppTitleWriterHost>(*this);
  // Stored settings also mark that the page is still to be built; the host is made before them, so
  // the build can rely on it.
  title_writer_settings_ = std::make_unique<TitleWriterSettings>(std::move(settings));
  workspace_->title_writer_slot();
  // The first show builds the page (which reads the models), then reads them anew as every
  // show does; a restyle reaches the page only once it exists.
  workspace_->attach_title_writer(
      [this] {
        if (TitleWriterPage* page = _ensure_title_writer()) page->reload_models();
      },
      [this](bool light) {
        if (title_writer_) title_writer_->apply_theme(light);
      });
}

TitleWriterPage* ProductImageApp::_ensure_title_writer() {
  if (title_writer_ || !title_writer_settings_) return title_writer_.get();
  // Taken out before the build, so there is one attempt: if the constructor throws, later calls
  // find neither page nor settings and return null.
  std::unique_ptr<TitleWriterSettings> settings = std::move(title_writer_settings_);
  title_writer_ = std::make_unique<TitleWriterPage>(workspace_->page(VisualWorkspace::kTitleWriter),
                                                    *title_writer_host_, std::move(*settings));
  title_writer_->grid({{"-row", 0}, {"-column", 0}, {"-sticky", "nsew"}});
  // Built after the start's restyle: it takes the colours in force, as the start gave them.
  title_writer_->apply_theme(ui_theme == "light");
  mark_startup_phase("title_writer_page");
  return title_writer_.get();
}

void ProductImageApp::start_batch_job() {
  // The batch code calls the lambda to start a text run with the record it passes; a returned
  // refusal carries the title and text for the box.
  const auto refusal = batch::start_batch_job(
      *batch_host_, [this](const Settings& record) { _start_main_text_generation(record); },
      run_seams.batch);
  if (refusal) {
    tk::dialogs().message_box(this, tk::MessageKind::warning, refusal->title, refusal->text);
  }
}

void ProductImageApp::query_batch_result_now() {
  batch::query_batch_result_now(*batch_host_, run_seams.batch);
}

void ProductImageApp::_refresh_batch_query_button_state() {
  // Does nothing while there is no batch host.
  if (batch_host_) batch::_refresh_batch_query_button_state(*batch_host_);
}

}  // namespace velmar
