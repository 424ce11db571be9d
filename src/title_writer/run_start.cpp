// The run start of the title writer page, its model list, its log and its stop.
#include <system_error>

#include "base/errors.h"
#include "base/path_text.h"
#include "base/text.h"
#include "records/file_names.h"
#include "title_writer/title_writer_page.h"
#include "titles/image_list.h"
#include "titles/workbooks.h"

namespace velmar {

namespace fs = std::filesystem;

namespace {

/// What a run posts to the page: each call goes through the page's road onto the UI queue
/// and runs on the event-loop thread only while the road is open (the page closes it as it
/// ends). Holds no widget.
class PagePoster : public titles::TitleRunEvents {
 public:
  PagePoster(tk::UiPoster road, TitleWriterPage* page) : road_(std::move(road)), page_(page) {}

  void log(std::string line) override {
    // The line moves into the queued call, so the text lives until the event loop runs it,
    // whatever the worker does meanwhile.
    post([line = std::move(line)](TitleWriterPage& page) { page.append_now(line); });
  }
  void status(std::string text) override {
    post([text = std::move(text)](TitleWriterPage& page) { page.status_var().set(text); });
  }
  // The value counts against the -maximum that start() set to the number of files.
  void progress(int value) override {
    post([value](TitleWriterPage& page) { page.progress().configure({{"-value", value}}); });
  }
  void finished() override {
    // Undoes the button states of start(). It is posted like the rest, so it runs after the log
    // lines and status texts that the run queued before it.
    post([](TitleWriterPage& page) {
      page.start_btn().set_enabled(true);
      page.stop_btn().set_enabled(false);
    });
  }

 private:
  template <typename Call>
  void post(Call call) {
    // The worker only carries the page pointer along; it is dereferenced when the call runs on the
    // event-loop thread.
    road_.post([page = page_, call = std::move(call)] { call(*page); });
  }

  tk::UiPoster road_;
  TitleWriterPage* page_;
};

}  // namespace

// Works in three stages: refuse on the first failed check with one message, copy what the widgets
// hold into TitleRunInputs, then hand the copy to a worker thread. The refusals come before any
// change to the page, so a refused start leaves the buttons, the progress and the stop event as
// they were. Must run on the event-loop thread, as it reads widgets.
void TitleWriterPage::start() {
  tk::Dialogs& dialogs = app_.dialogs();
  const auto refuse = [this, &dialogs](tk::MessageKind kind, const std::string& text) {
    dialogs.message_box(this, kind, "提示", text);
  };
  if (worker_alive()) return refuse(tk::MessageKind::info, "标题任务正在运行。");
  const std::string input = strip(input_var_.get());
  const std::string output = strip(output_var_.get());
  std::error_code error;
  // With the error code a path that cannot be examined counts as no folder instead of throwing.
  if (input.empty() || !fs::is_directory(path_from_text(input), error)) {
    return refuse(tk::MessageKind::warning, "请选择有效的图片文件夹。");
  }
  if (output.empty()) return refuse(tk::MessageKind::warning, "请选择保存文件夹。");
  std::vector<fs::path> files = titles::list_title_images(path_from_text(input));
  if (files.empty()) return refuse(tk::MessageKind::warning, "所选文件夹没有支持的图片。");
  if (models_.empty()) {
    return refuse(tk::MessageKind::warning, "没有可用的标题模型，请先在管理端添加。");
  }
  const bool excel = excel_var_.get();
  const bool rename = rename_var_.get();
  if (!excel && !rename) return refuse(tk::MessageKind::warning, "请至少勾选一种结果输出方式。");
  const std::string platform = platform_var_.get();
  if (excel) {
    // The template is checked before the first paid request.
    try {
      titles::check_title_template(settings_.program_folder, platform);
    } catch (const Error& missing) {
      return refuse(tk::MessageKind::warning, missing.what());
    }
  }

  // The first model is the fallback when no name matches the box; the check for an empty list
  // above makes front() valid. Among models of the same name the first wins.
  const titles::TitleModelConfig* chosen = &models_.front();
  for (const titles::TitleModelConfig& model : models_) {
    if (titles::title_model_text(model, "name") == model_var_.get()) {
      chosen = &model;
      break;
    }
  }
  // A stop pressed while nothing ran leaves the event set, and the new run would take it as its
  // own.
  stop_event_->clear();
  progress_.configure({{"-maximum", static_cast<int>(files.size())}, {"-value", 0}});
  start_btn_.set_enabled(false);

  titles::TitleRunInputs inputs;
  inputs.files = std::move(files);
  inputs.output = path_from_text(output);
  inputs.config = *chosen;
  inputs.platform = platform;
  const std::string source = system_prompt_var_.get();
  // A built-in source locks and empties the prompt box, so its text is looked up by name; a source
  // without an entry gives an empty instruction. Only 无 reads the box.
  if (source != "无") {
    const std::string* builtin = builtin_title_prompts_.find(source);
    inputs.instruction = builtin != nullptr ? *builtin : std::string();
  } else {
    inputs.instruction = prompt_text();
  }
  inputs.language = prompt_language_var_.get().empty() ? "English" : prompt_language_var_.get();
  inputs.product_name = strip(product_name_var_.get());
  inputs.options = {.excel = excel,
                    .rename = rename,
                    .prefix = strip(prefix_var_.get()),
                    .suffix = strip(suffix_var_.get())};

  // Built before the thread starts because it needs inputs, which the closure below moves away,
  // and because the keys are taken from the application on this thread.
  titles::TitleFunction title = titles::title_function(
      inputs, app_.title_keys(), titles::program_file_title_hosts(settings_.program_folder),
      settings_.session);
  auto poster = std::make_shared<PagePoster>(road_->poster(), this);
  try {
    worker_.start(
        "TitleWriterRun",
        [inputs = std::move(inputs), title = std::move(title), poster, stop = stop_event_,
         clock = settings_.clock, program = settings_.program_folder] {
          titles::_run(inputs, {.title = title,
                                .events = poster.get(),
                                .clock = clock,
                                .stop = stop.get(),
                                .program_folder = program});
        },
        settings_.start_thread);
  } catch (const std::exception& error) {
    // No thread for the run: nothing was sent, and the page is ready for another start.
    start_btn_.set_enabled(true);
    append_now("标题任务无法启动：" + display_text(error.what()));
    return;
  }
  // Enabling after the start is not a race with a quick run: finished() only queues its call, and
  // the queue is drained on this thread after start() has returned.
  stop_btn_.set_enabled(true);
}

// Only asks the run to stop. The buttons change when the run itself ends and posts finished().
void TitleWriterPage::stop() {
  stop_event_->set();
  status_var_.set("正在停止，已提交的当前图片处理完后结束。");
}

// Keeps the user's choice if a model of that name is still in the reloaded list, and otherwise
// falls back to the preferred one.
void TitleWriterPage::reload_models() {
  load_models();
  tk::Value::List names;
  bool still_listed = false;
  for (const titles::TitleModelConfig& model : models_) {
    const std::string name = titles::title_model_text(model, "name");
    still_listed = still_listed || name == model_var_.get();
    names.emplace_back(name);
  }
  model_box_.configure({{"-values", tk::Value::list(names)}});
  if (!still_listed) model_var_.set(titles::preferred_title_model(models_));
}

// Goes through the queue, unlike append_now(), which touches the log widget at once and so belongs
// on the event-loop thread.
void TitleWriterPage::_append(const std::string& text) {
  road_->poster().post([page = this, text] { page->append_now(text); });
}

void TitleWriterPage::append_now(const std::string& text) {
  // A disabled Tk text widget ignores inserts from the program too, so the log is opened for the
  // write and locked again against typing.
  log_.configure({{"-state", "normal"}});
  log_.insert("end", text + "\n");
  log_.see("end");
  log_.configure({{"-state", "disabled"}});
}

void TitleWriterPage::_choose_input() {
  const std::optional<std::string> chosen =
      app_.dialogs().choose_directory(this, "选择待写标题的图片文件夹", "");
  if (!chosen || chosen->empty()) return;
  input_var_.set(*chosen);
  // The image folder doubles as the output folder until one is set; an output already chosen is
  // kept.
  if (output_var_.get().empty()) output_var_.set(*chosen);
}

void TitleWriterPage::_choose_output() {
  const std::optional<std::string> chosen =
      app_.dialogs().choose_directory(this, "选择标题结果保存文件夹", "");
  if (chosen && !chosen->empty()) output_var_.set(*chosen);
}

// A blank path, or one that does not exist or cannot be examined, is passed over without a
// message.
void TitleWriterPage::_open_folder(const std::string& value) {
  const std::string text = strip(value);
  if (text.empty()) return;
  std::error_code error;
  if (!fs::exists(path_from_text(text), error)) return;
  settings_.open_path(path_from_text(text));
}

}  // namespace velmar
