/*
 * Builds the Tk window for video generation and drives its runs. `open_video_generation_window`
 * creates the roads, the frame, the Tk variables and then the widgets bound to them, and returns
 * the shared state. A start snapshots the inputs, has them checked, reserves output names, saves
 * the choices and hands a filled `VideoRun` to a worker thread. The worker never touches a widget
 * itself: progress and end reports are posted through `road`, log lines through `log_road`, and
 * both run later on the event-loop thread. Callbacks hold the state weakly and runs hold only its
 * address, so neither keeps a window alive.
 */
#include "video_window/video_window.h"

#include <ctime>
#include <system_error>

#include "base/errors.h"
#include "base/path_text.h"
#include "base/text.h"
#include "base/values.h"
#include "records/reserved_output_names.h"
#include "run_options/labels.h"
#include "settings/settings_member.h"
#include "text_to_image/weak_window_calls.h"
#include "video_window_logic/video_window_settings.h"
#include "video_window_logic/video_window_start.h"
#include "video_window_logic/video_window_worker.h"

namespace velmar {

namespace fs = std::filesystem;

namespace {

using StatePtr = std::shared_ptr<VideoWindowState>;
using WeakState = std::weak_ptr<VideoWindowState>;

// Builds a real Tcl list, one element per item, which is the form the combobox option `-values`
// takes.
tk::Value text_list(std::initializer_list<const char*> items) {
  tk::Value::List list;
  for (const char* item : items) list.emplace_back(item);
  return tk::Value::list(std::move(list));
}

// Local wall-clock time for the log view, such as "14:05:09". That is 8 characters plus the
// terminator, so the 16-byte buffer has room. `localtime_r` fills the caller's own `tm`, so no
// static buffer is shared with other threads.
std::string clock_stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%H:%M:%S", &local);
  return text;
}

// Snapshots the choices as they stand in the widgets, unparsed, so a number is still the text the
// user typed. It reads Tk variables and the text widget, so it must run on the event-loop thread
// and before the window is destroyed.
VideoWindowValues window_values(VideoWindowState& s) {
  VideoWindowValues values;
  values.mode = s.mode_var->get();
  values.model = s.model_var->get();
  values.aspect_ratio = s.ratio_var->get();
  values.duration = s.duration_var->get();
  values.resolution = s.resolution_var->get();
  values.audio = s.audio_var->get();
  values.concurrency = s.concurrency_var->get();
  values.image_dir = s.image_dir_var->get();
  values.output_dir = s.output_dir_var->get();
  values.prompt_count = s.prompt_count_var->get();
  // A Tk text widget always ends in a newline of its own. "end-1c" leaves it out; otherwise each
  // save and restore of the prompts would add one more empty line.
  values.prompts = s.prompt_text->get("1.0", "end-1c");
  return values;
}

/// What a run's worker tells the window, posted through the window's road, which drops it
/// (into the main window's log) once the window's state is gone.
class WindowReport : public VideoWorkerReport {
 public:
  // `emit` already has its own path to the log view and the run log, so only the widget updates
  // use `road`. The text given to `reporting_loss` is the reason reported for an update that is
  // lost.
  WindowReport(std::function<void(const std::string&)> emit, tk::UiPoster road,
               VideoWindowState* state)
      : emit_(std::move(emit)), road_(road.reporting_loss("视频窗口已关闭")), state_(state) {}

  void line(const std::string& text) override { emit_(text); }
  // `done` counts towards the bar's `-maximum`, which `start_video` sets to the number of tasks.
  // The values are captured by copy because the calls run after this method may have returned.
  void progress(long long done, const std::string& status) override {
    post([done](VideoWindowState& s) { s.video_progress->configure({{"-value", done}}); });
    post([status](VideoWindowState& s) { s.status_var->set(status); });
  }
  // Undoes the button states set by `start_video`. This is what makes a new start possible after a
  // run, whether it ran through or was stopped.
  void finished(const std::string& status) override {
    post([status](VideoWindowState& s) { s.status_var->set(status); });
    post([](VideoWindowState& s) { s.start_btn->configure({{"-state", "normal"}}); });
    post([](VideoWindowState& s) { s.stop_btn->configure({{"-state", "disabled"}}); });
  }

 private:
  // Captures the state's address and not `this`: the report is a local of `run_worker` and may be
  // gone when the queued call runs. The pointer is followed only inside the posted call, never on
  // the worker thread.
  void post(std::function<void(VideoWindowState&)> call) {
    road_.post([state = state_, call = std::move(call)] { call(*state); });
  }

  std::function<void(const std::string&)> emit_;
  tk::UiPoster road_;
  VideoWindowState* state_;
};

/// What one run shares with its worker thread; no widget.
struct VideoRun {
  VideoRunParameters params;
  std::vector<VideoWindowTask> tasks;
  std::shared_ptr<StopEvent> stop;
  std::shared_ptr<OutputNameLease> lease;
  std::function<void(const std::string&)> emit;
  /// The window's road and the state its calls are for (used only in the posted calls).
  tk::UiPoster road;
  VideoSeams seams;
  // Not owned; the host's clock has to outlive the run.
  Clock* clock = nullptr;
  VideoWindowState* state = nullptr;
};

// Body of the worker thread. `task` binds what is common to the run, so the worker supplies only
// the single task. `task` and `report` are locals here, so nothing may use them after
// `run_video_window_worker` returns.
void run_worker(const std::shared_ptr<VideoRun>& run) {
  WindowReport report(run->emit, run->road, run->state);
  const VideoTaskRunner task = [&run](const VideoWindowTask& one) {
    return run_video_window_task(one, run->params, run->emit, *run->stop, run->seams, *run->lease);
  };
  run_video_window_worker(run->tasks, run->params.concurrency, task, *run->stop, *run->clock,
                          report);
}

tk::TtkLabel& cell_label(tk::Widget& parent, const char* text, int row, int column) {
  auto& label = parent.child<tk::TtkLabel>({{"-text", text}});
  label.grid({{"-row", row}, {"-column", column}, {"-sticky", "w"}, {"-padx", 8}, {"-pady", 7}});
  return label;
}

// Must run before `build_rows`, whose widgets refer to these variables by their Tcl names. The
// variables belong to the state, because a widget holds only the name. `prompt_info_var` starts
// empty and gets its text from `update_mode_ui`.
void build_variables(VideoWindowState& s, const VideoWindowValues& v) {
  tk::Interp& interp = s.win->interp();
  s.mode_var = std::make_unique<tk::StringVar>(interp, v.mode);
  s.model_var = std::make_unique<tk::StringVar>(interp, v.model);
  s.ratio_var = std::make_unique<tk::StringVar>(interp, v.aspect_ratio);
  s.duration_var = std::make_unique<tk::StringVar>(interp, v.duration);
  s.resolution_var = std::make_unique<tk::StringVar>(interp, v.resolution);
  s.audio_var = std::make_unique<tk::BooleanVar>(interp, v.audio);
  s.concurrency_var = std::make_unique<tk::StringVar>(interp, v.concurrency);
  s.image_dir_var = std::make_unique<tk::StringVar>(interp, v.image_dir);
  s.output_dir_var = std::make_unique<tk::StringVar>(interp, v.output_dir);
  s.prompt_count_var = std::make_unique<tk::StringVar>(interp, v.prompt_count);
  s.prompt_info_var = std::make_unique<tk::StringVar>(interp, "");
  s.status_var = std::make_unique<tk::StringVar>(interp, "等待开始");
}

// Lays the window out in six grid rows, 0 to 5: mode, prompts, parameters, output folder, log and
// the bottom bar. Widgets needed later are kept in the state as plain pointers; they are children
// of `win` and are valid only while it exists. Button callbacks capture `weak`, since a strong
// reference stored in a widget of the state's own window would keep the state alive through
// itself.
void build_rows(const StatePtr& state, const VideoWindowValues& values) {
  VideoWindowState& s = *state;
  const WeakState weak = state;
  auto& mode_bar = s.win->child<tk::Labelframe>({{"-text", "生成模式"}});
  // The outer rows have uneven vertical padding so that the gaps match: 14 above the first row,
  // and 7 + 7 = 14 between two neighbouring rows. The bottom bar mirrors this with 7 above and 14
  // below.
  mode_bar.grid({{"-row", 0},
                 {"-column", 0},
                 {"-sticky", "ew"},
                 {"-padx", 14},
                 {"-pady", tk::Value::list({14, 7})}});
  for (const WorkMode choice : {WorkMode::text_to_video, WorkMode::image_to_video}) {
    // The label text is also the button's value, so `mode_var` holds this exact text.
    // `update_mode_ui` compares against the same `label()` result, so the two must stay in step.
    const std::string mode(label(choice));
    mode_bar
        .child<tk::GenericWidget>(
            "ttk::radiobutton",
            tk::Options{{"-text", mode}, {"-value", mode}, {"-variable", s.mode_var->name()}})
        .pack({{"-side", "left"}, {"-padx", 18}, {"-pady", 8}});
  }
  mode_bar
      .child<tk::TtkLabel>({{"-text", "异步提交 · 取得 task_id 后持续轮询并自动下载 MP4"},
                            {"-foreground", "#0b5394"}})
      .pack({{"-side", "left"}, {"-padx", 20}});

  auto& prompt_box = s.win->child<tk::Labelframe>({{"-text", "视频提示词 · 每段一条"}});
  prompt_box.grid({{"-row", 1}, {"-column", 0}, {"-sticky", "nsew"}, {"-padx", 14}, {"-pady", 7}});
  prompt_box.grid_columnconfigure(0, {{"-weight", 1}});
  s.prompt_text = &prompt_box.child<tk::Text>({{"-height", 8}, {"-wrap", "word"}, {"-undo", true}});
  s.prompt_text->grid({{"-row", 0},
                       {"-column", 0},
                       {"-sticky", "nsew"},
                       {"-padx", tk::Value::list({8, 0})},
                       {"-pady", 8}});
  // Prompts are the one restored value without a Tk variable, so they are put into the widget
  // directly.
  if (!values.prompts.empty()) s.prompt_text->insert("1.0", values.prompts);
  auto& prompt_scroll = prompt_box.child<tk::TtkScrollbar>(
      {{"-orient", "vertical"}, {"-command", s.prompt_text->path() + " yview"}});
  prompt_scroll.grid({{"-row", 0}, {"-column", 1}, {"-sticky", "ns"}, {"-pady", 8}});
  // Scrolling is wired both ways: the bar moves the text with `yview`, and the text reports its
  // position with `set`. The second half has to wait until the scrollbar exists and has a path.
  s.prompt_text->configure({{"-yscrollcommand", prompt_scroll.path() + " set"}});
  auto& side = prompt_box.child<tk::TtkFrame>();
  side.grid({{"-row", 0}, {"-column", 2}, {"-sticky", "n"}, {"-padx", 10}, {"-pady", 8}});
  side.child<tk::TtkLabel>({{"-text", "任务数量"}}).pack({{"-anchor", "w"}});
  // `-from` and `-to` bound only the arrow steps; other text can still be typed. The typed value
  // reaches `check_video_start` unchanged. The same holds for the duration and concurrency boxes
  // below.
  side.child<tk::TtkSpinbox>({{"-from", 1},
                              {"-to", 10000},
                              {"-increment", 1},
                              {"-textvariable", s.prompt_count_var->name()},
                              {"-width", 10}})
      .pack({{"-anchor", "w"}, {"-pady", tk::Value::list({4, 8})}});
  side.child<tk::TtkLabel>(
          {{"-textvariable", s.prompt_info_var->name()}, {"-foreground", "#0875d1"}})
      .pack({{"-anchor", "w"}});

  auto& params = s.win->child<tk::Labelframe>({{"-text", "视频参数"}});
  params.grid({{"-row", 2}, {"-column", 0}, {"-sticky", "ew"}, {"-padx", 14}, {"-pady", 7}});
  // Captions sit in the even columns and inputs in the odd ones, so extra width goes to the
  // inputs.
  for (int column : {1, 3, 5, 7}) params.grid_columnconfigure(column, {{"-weight", 1}});
  const auto place = [](tk::Widget& widget, int row, int column, const char* sticky) {
    widget.grid(
        {{"-row", row}, {"-column", column}, {"-sticky", sticky}, {"-padx", 8}, {"-pady", 7}});
  };
  cell_label(params, "模型", 0, 0);
  // Without the "readonly" state of the other comboboxes, this one also accepts a typed model
  // name; the list only offers suggestions.
  place(params.child<tk::Combobox>({{"-textvariable", s.model_var->name()},
                                    {"-values", text_list({"seedance-2.0-fast", "seedance-2.0"})},
                                    {"-width", 22}}),
        0, 1, "ew");
  cell_label(params, "画幅", 0, 2);
  place(params.child<tk::Combobox>(
            {{"-state", "readonly"},
             {"-textvariable", s.ratio_var->name()},
             {"-values", text_list({"16:9", "9:16", "1:1", "21:9", "3:4", "4:3"})},
             {"-width", 12}}),
        0, 3, "ew");
  cell_label(params, "时长", 0, 4);
  place(params.child<tk::TtkSpinbox>({{"-from", 4},
                                      {"-to", 15},
                                      {"-increment", 1},
                                      {"-textvariable", s.duration_var->name()},
                                      {"-width", 8}}),
        0, 5, "w");
  cell_label(params, "清晰度", 0, 6);
  place(params.child<tk::Combobox>({{"-state", "readonly"},
                                    {"-textvariable", s.resolution_var->name()},
                                    {"-values", text_list({"480p", "720p"})},
                                    {"-width", 10}}),
        0, 7, "ew");
  cell_label(params, "参考图文件夹", 1, 0);
  s.image_entry = &params.child<tk::TtkEntry>({{"-textvariable", s.image_dir_var->name()}});
  // Row 1 shares the eight columns of row 0: caption in 0, entry across 1 to 4, button in 5, audio
  // box in 6 and concurrency in 7. A wider span would cover the button.
  s.image_entry->grid({{"-row", 1},
                       {"-column", 1},
                       {"-columnspan", 4},
                       {"-sticky", "ew"},
                       {"-padx", 8},
                       {"-pady", 7}});
  s.image_btn = &params.child<tk::TtkButton>({{"-text", "选择"}});
  // The command is set in a second step because `command()` is called on the button itself, which
  // must exist first. A dialog that returns no folder, or an empty one, leaves the current folder
  // as it was.
  s.image_btn->configure({{"-command", s.image_btn->command(guarded(weak, [](const StatePtr& st) {
                             const auto chosen = st->host.dialogs->choose_directory(
                                 nullptr, "选择视频参考图文件夹", "");
                             if (chosen && !chosen->empty()) st->image_dir_var->set(*chosen);
                           }))}});
  place(*s.image_btn, 1, 5, "w");
  place(params.child<tk::TtkCheckbutton>(
            {{"-text", "生成原生音频"}, {"-variable", s.audio_var->name()}}),
        1, 6, "w");
  // A frame of its own lets the caption and the spinbox share the single cell in column 7.
  auto& concurrent = params.child<tk::TtkFrame>();
  concurrent.child<tk::TtkLabel>({{"-text", "并发 "}}).pack({{"-side", "left"}});
  concurrent
      .child<tk::TtkSpinbox>({{"-from", 1},
                              {"-to", 5},
                              {"-increment", 1},
                              {"-textvariable", s.concurrency_var->name()},
                              {"-width", 5}})
      .pack({{"-side", "left"}});
  place(concurrent, 1, 7, "e");

  auto& paths = s.win->child<tk::Labelframe>({{"-text", "输出"}});
  paths.grid({{"-row", 3}, {"-column", 0}, {"-sticky", "ew"}, {"-padx", 14}, {"-pady", 7}});
  paths.grid_columnconfigure(1, {{"-weight", 1}});
  cell_label(paths, "输出文件夹", 0, 0);
  place(paths.child<tk::TtkEntry>({{"-textvariable", s.output_dir_var->name()}}), 0, 1, "ew");
  auto& choose = paths.child<tk::TtkButton>({{"-text", "选择"}});
  choose.configure({{"-command", choose.command(guarded(weak, [](const StatePtr& st) {
                       const auto chosen =
                           st->host.dialogs->choose_directory(nullptr, "选择视频输出文件夹", "");
                       if (chosen && !chosen->empty()) st->output_dir_var->set(*chosen);
                     }))}});
  choose.grid({{"-row", 0}, {"-column", 2}, {"-padx", 6}});
  s.open_output_btn = &paths.child<tk::TtkButton>({{"-text", "打开输出"}});
  s.open_output_btn->configure(
      {{"-command", s.open_output_btn->command(
                        guarded(weak, [](const StatePtr& st) { open_video_output(*st); }))}});
  s.open_output_btn->grid({{"-row", 0}, {"-column", 3}, {"-padx", 6}});

  auto& log_box = s.win->child<tk::Labelframe>({{"-text", "视频运行日志"}});
  log_box.grid({{"-row", 4}, {"-column", 0}, {"-sticky", "nsew"}, {"-padx", 14}, {"-pady", 7}});
  log_box.grid_columnconfigure(0, {{"-weight", 1}});
  log_box.grid_rowconfigure(0, {{"-weight", 1}});
  // Disabled so that the user cannot type into the log. Tk ignores inserts and deletes by the
  // program in this state too, so code that changes the text must enable it first.
  s.log_text =
      &log_box.child<tk::Text>({{"-height", 12}, {"-wrap", "word"}, {"-state", "disabled"}});
  s.log_text->grid({{"-row", 0},
                    {"-column", 0},
                    {"-sticky", "nsew"},
                    {"-padx", tk::Value::list({8, 0})},
                    {"-pady", 8}});
  auto& log_scroll = log_box.child<tk::TtkScrollbar>(
      {{"-orient", "vertical"}, {"-command", s.log_text->path() + " yview"}});
  log_scroll.grid({{"-row", 0}, {"-column", 1}, {"-sticky", "ns"}, {"-pady", 8}});
  s.log_text->configure({{"-yscrollcommand", log_scroll.path() + " set"}});

  auto& bottom = s.win->child<tk::TtkFrame>();
  bottom.grid({{"-row", 5},
               {"-column", 0},
               {"-sticky", "ew"},
               {"-padx", 14},
               {"-pady", tk::Value::list({7, 14})}});
  bottom.grid_columnconfigure(0, {{"-weight", 1}});
  s.video_progress = &bottom.child<tk::Progressbar>({{"-mode", "determinate"}});
  s.video_progress->grid(
      {{"-row", 0}, {"-column", 0}, {"-sticky", "ew"}, {"-padx", tk::Value::list({0, 10})}});
  bottom.child<tk::TtkLabel>({{"-textvariable", s.status_var->name()}, {"-foreground", "#0b5394"}})
      .grid({{"-row", 0}, {"-column", 1}, {"-padx", 8}});
  s.start_btn = &bottom.child<tk::TtkButton>({{"-text", "开始生成视频"}});
  s.start_btn->grid({{"-row", 0}, {"-column", 2}, {"-padx", 5}});
  // Nothing runs yet, so there is nothing to stop; `start_video` enables the button.
  s.stop_btn = &bottom.child<tk::TtkButton>({{"-text", "停止"}, {"-state", "disabled"}});
  s.stop_btn->grid({{"-row", 0}, {"-column", 3}, {"-padx", 5}});
}

}  // namespace

// Called on the event-loop thread at a start, while threads of a run may be inside `get`.
void VideoRunLogSlot::set(fs::path path) {
  std::lock_guard lock(mutex_);
  path_ = std::move(path);
}

// Returns a copy, so the caller can write to the file without holding the lock. Empty until the
// first start has set a path.
std::optional<fs::path> VideoRunLogSlot::get() const {
  std::lock_guard lock(mutex_);
  return path_;
}

// The order matters: `road` comes before `log_road`, which is built on its poster, and the
// variables come before the widgets that name them. The caller must keep the returned pointer,
// since the callbacks hold only weak references and do not keep the window open.
std::shared_ptr<VideoWindowState> open_video_generation_window(VideoWindowHost host) {
  auto state = std::make_shared<VideoWindowState>(std::move(host));
  VideoWindowState& s = *state;
  const WeakState weak = state;
  s.road = std::make_unique<tk::UiRoad>(s.host.ui_poster);
  s.log_road = std::make_unique<tk::UiRoad>(s.road->poster());
  s.win = open_window_frame(*s.host.main_window, VIDEO_WINDOW_FRAME);
  // The window's own handle ending disarms this binding; only a destruction through the
  // toolkit (the close, the main window's end) runs it.
  s.win->bind(
      "<Destroy>",
      [weak, path = s.win->path()](const tk::Event& event) {
        // In Tk a toplevel's binding also receives the events of the widgets inside it. Without
        // this test the first child destroyed would close the log road; only the window's own path
        // counts.
        if (event.widget != path) return;
        if (StatePtr st = weak.lock()) st->log_road->close();
      },
      tk::BindMode::add);
  s.win->transient(*s.host.main_window);
  s.win->grid_columnconfigure(0, {{"-weight", 1}});
  // Row 4, the log, is the only row with weight, so it takes all the extra height when the window
  // grows.
  s.win->grid_rowconfigure(4, {{"-weight", 1}});
  const VideoWindowValues values = restore_video_window_values(
      stored_settings_member(s.host.settings.read(), "video_generation"), s.host.main_output_dir());
  build_variables(s, values);
  build_rows(state, values);
  s.mode_var->trace_write(guarded(weak, [](const StatePtr& st) { update_mode_ui(*st); }));
  // The trace fires only on later writes to the variable, so the restored mode has to be applied
  // once by hand.
  update_mode_ui(s);
  s.start_btn->configure({{"-command", s.start_btn->command(guarded(
                                           weak, [](const StatePtr& st) { start_video(st); }))}});
  s.stop_btn->configure({{"-command", s.stop_btn->command(guarded(
                                          weak, [](const StatePtr& st) { stop_video(st); }))}});
  // Replaces Tk's default of destroying the window at once, so the choices are saved and the run
  // is told to stop first.
  s.win->protocol("WM_DELETE_WINDOW",
                  guarded(weak, [](const StatePtr& st) { close_video_window(*st); }));
  return state;
}

// Any text other than the image mode's label counts as text mode. The folder in `image_dir_var` is
// kept while its row is disabled, so switching back shows it again.
void update_mode_ui(VideoWindowState& s) {
  const bool image_mode = s.mode_var->get() == label(WorkMode::image_to_video);
  const char* state = image_mode ? "normal" : "disabled";
  s.image_entry->configure({{"-state", state}});
  s.image_btn->configure({{"-state", state}});
  s.prompt_info_var->set(image_mode ? "图生视频：每张图片生成1条视频"
                                    : "文生视频：每段提示词生成1条视频");
}

// Enables the view just long enough to insert, then scrolls to the new line. A message "done"
// becomes "[14:05:09] done" and a line break. Event-loop thread only.
void append_log(VideoWindowState& s, const std::string& message) {
  s.log_text->configure({{"-state", "normal"}});
  s.log_text->insert("end", "[" + clock_stamp() + "] " + message + "\n");
  s.log_text->see("end");
  s.log_text->configure({{"-state", "disabled"}});
}

// Returns a function that owns all it needs for the run log: copies of the poster and the writer,
// and a share of the slot. The state goes in by address only, so a long run does not keep it
// alive, and run-log lines can still be written after it is gone.
std::function<void(const std::string&)> video_window_emit(
    const std::shared_ptr<VideoWindowState>& state) {
  const tk::UiPoster road = state->log_road->poster();
  auto write_run_log = state->host.write_run_log;
  std::shared_ptr<VideoRunLogSlot> slot = state->run_log_file;
  return [road, st = state.get(), write_run_log, slot](const std::string& message) {
    // A line after the window was closed is dropped; the run log still has it.
    road.post([st, message] { append_log(*st, message); });
    // Looked up for each line, not once, so a line goes to the log that is current when it is
    // emitted. Before the first start there is none, and only the window gets the line.
    const std::optional<fs::path> log = slot->get();
    if (!log) return;
    try {
      write_run_log(*log, message);
    } catch (const std::exception&) {
      // A lost run-log line must not fail a saved video or end the worker.
    }
  };
}

// Reads the live widgets, so it cannot be called once the window is destroyed. Only the one
// settings member is replaced.
void save_video_settings(VideoWindowState& s) {
  s.host.settings.replace_member("video_generation",
                                 video_window_settings_record(window_values(s)));
}

// Only signals and returns at once, without waiting for the worker. The start button stays
// disabled until the worker reports `finished`, which also replaces the status text set here.
// Before any run, the event is the one the state was created with.
void stop_video(const std::shared_ptr<VideoWindowState>& state) {
  VideoWindowState& s = *state;
  s.stop_event->set();
  s.stop_btn->configure({{"-state", "disabled"}});
  s.status_var->set("正在停止新任务；已取得 task_id 的任务继续轮询并保存");
  video_window_emit(state)("用户停止：不再提交新任务，已创建的异步任务继续轮询。");
}

// Saving comes first because it reads the widgets that `destroy` removes.
void close_video_window(VideoWindowState& s) {
  try {
    save_video_settings(s);
  } catch (const std::exception&) {
    // Any failure of the settings write (file or record) is taken: closing never fails, and
    // the window closes without a box, its choices simply not kept.
  }
  // Signals a run still going, without waiting for it, so closing does not block the event loop.
  s.stop_event->set();
  s.win->destroy();
}

void open_video_output(VideoWindowState& s) {
  const std::string text = s.output_dir_var->get();
  if (text.empty()) return;
  std::error_code error;
  // The overloads taking `error` turn a file-system failure into the warning below instead of an
  // exception. `is_directory` is also false for a plain file, which gets the same message.
  const fs::path folder = fs::absolute(path_from_text(strip(text)), error);
  if (error || !fs::is_directory(folder, error)) {
    s.host.dialogs->message_box(s.win.get(), tk::MessageKind::warning, "打开输出", "文件夹不存在");
    return;
  }
  s.host.shell_open(folder);
}

// Runs in two phases. Up to the `try`, a refusal or an exception leaves the buttons untouched, so
// the user can simply start again. Inside it the widgets already show a running state, so a
// failure restores both buttons before the exception goes on.
void start_video(const std::shared_ptr<VideoWindowState>& state) {
  VideoWindowState& s = *state;
  VideoStartInput input;
  input.paragraphs = s.host.parse_paragraphs(s.prompt_text->get("1.0", "end"));
  input.model = s.model_var->get();
  input.duration = s.duration_var->get();
  input.concurrency = s.concurrency_var->get();
  input.prompt_count = s.prompt_count_var->get();
  input.output_dir = s.output_dir_var->get();
  input.mode = s.mode_var->get();
  input.image_dir = s.image_dir_var->get();
  input.aspect_ratio = s.ratio_var->get();
  input.resolution = s.resolution_var->get();
  input.audio = s.audio_var->get();
  VideoStartCheck check = check_video_start(input);
  // Nothing has been reserved, saved or changed at this point, so a refusal needs no cleanup.
  if (check.refusal) {
    s.host.dialogs->message_box(s.win.get(), tk::MessageKind::warning, check.refusal->title,
                                check.refusal->text);
    return;
  }
  auto run = std::make_shared<VideoRun>();
  run->lease = std::make_shared<OutputNameLease>();
  // Names first: a start that fails after this gives them back with the lease.
  resolve_video_outputs(check.tasks, check.output_dir, *run->lease);
  // If this throws, `run` is still the lease's only owner, and the reserved names are released as
  // it goes out of scope.
  save_video_settings(s);
  // A new event for each run: after a stop the old one remains set and would stop the next run at
  // once. The state and the run share the object, so the stop button reaches the worker.
  run->stop = std::make_shared<StopEvent>();
  s.stop_event = run->stop;
  // Set before `emit` is handed to the worker, so the run's first line already goes to the new
  // file.
  s.run_log_file->set(s.host.new_run_log_file(s.mode_var->get()));
  // Taken now because the tasks are moved out of `check` further down.
  const auto total = static_cast<long long>(check.tasks.size());
  try {
    // The bar counts tasks: with 12 tasks, a reported value of 3 fills a quarter. The value goes
    // back to 0 to clear the previous run's bar.
    s.video_progress->configure({{"-maximum", total}, {"-value", 0}});
    s.status_var->set("运行中：0/" + std::to_string(total));
    s.start_btn->configure({{"-state", "disabled"}});
    s.stop_btn->configure({{"-state", "normal"}});
    s.log_text->configure({{"-state", "normal"}});
    s.log_text->erase("1.0", "end");
    s.log_text->configure({{"-state", "disabled"}});
    run->params = check.params;
    run->tasks = std::move(check.tasks);
    run->emit = video_window_emit(state);
    run->road = s.road->poster();
    run->seams = s.host.seams;
    run->clock = s.host.clock;
    run->state = &s;
    // Must stay the last step, since the worker reads `run` without a lock from here on. The
    // captured `shared_ptr` keeps it alive after this function returns.
    s.runs.start("VideoGenerationWorker", [run] { run_worker(run); });
  } catch (...) {
    // The window never stays "running" without a run behind it.
    s.start_btn->configure({{"-state", "normal"}});
    s.stop_btn->configure({{"-state", "disabled"}});
    throw;
  }
}

}  // namespace velmar
