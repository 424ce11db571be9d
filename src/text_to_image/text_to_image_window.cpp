/*
 * Builds the text-to-image window, turns its fields into a run, and shows the run's progress and
 * previews. Opening restores the stored values, makes the widgets from top to bottom and ties the
 * handlers to the shared window state through weak pointers. Starting checks the input, plans the
 * output names and hands a shared record to a worker thread, which touches no widget. The worker's
 * reports and the finished thumbnails come back as calls posted through the window's road and run
 * on the event loop. The state closes that road before it dies, because those calls carry a plain
 * pointer to it.
 */
#include "text_to_image/text_to_image_window.h"

#include <algorithm>
#include <system_error>

#include "base/errors.h"
#include "base/path_text.h"
#include "base/text.h"
#include "base/values.h"
#include "images/format.h"
#include "images/size_presets.h"
#include "records/builtin_services.h"
#include "records/provider_tables.h"
#include "settings/image_client_conversion.h"
#include "settings/run_options_parse.h"
#include "settings/settings_member.h"
#include "text_to_image/weak_window_calls.h"
#include "text_to_image_logic/output_plan.h"
#include "text_to_image_logic/rounds.h"
#include "tk/mouse_wheel.h"

namespace velmar {

namespace fs = std::filesystem;

namespace {

/// The side of the square a preview's thumbnail fits in.
constexpr int kPreviewBox = 190;

using StatePtr = std::shared_ptr<TextToImageWindowState>;
using WeakState = std::weak_ptr<TextToImageWindowState>;

/// The background choices in the order of their list.
std::vector<std::string> background_labels() {
  // Kept in a local so that both iterators below come from the same object.
  const auto labels_shown = labels<Background>();
  return {labels_shown.begin(), labels_shown.end()};
}

// Each label becomes a list element of its own, so a label containing a space is still one choice
// in the combobox.
tk::Value text_list(const std::vector<std::string>& items) {
  tk::Value::List list;
  for (const std::string& item : items) list.emplace_back(item);
  return tk::Value::list(std::move(list));
}

std::vector<std::string> ratio_labels() {
  std::vector<std::string> labels;
  for (const SizePresetRow& row : image_size_presets()) labels.push_back(row.label);
  return labels;
}

std::vector<std::string> level_labels() {
  return std::vector<std::string>(IMAGE_SIZE_LEVELS.begin(), IMAGE_SIZE_LEVELS.end());
}

/// The window's values as the settings record takes them.
TextToImageValues window_values(TextToImageWindowState& s) {
  // Everything is taken as typed: numbers are not parsed and the folder is not trimmed, so a
  // half-finished entry is saved as it stands. The two maps hold the current connection only after
  // `store_connection` has run.
  TextToImageValues values;
  // Tk keeps a newline of its own at the end of a text widget; "end-1c" leaves it out, so saving
  // and restoring does not add a line each time.
  values.prompts = s.prompt_text->get("1.0", "end-1c");
  values.output_dir = s.output_dir_var->get();
  values.prompt_count = s.prompt_count_var->get();
  values.ratio = s.ratio_var->get();
  values.level = s.level_var->get();
  values.quality = s.quality_var->get();
  values.format = s.format_var->get();
  values.background = s.background_var->get();
  values.concurrency = s.concurrency_var->get();
  values.base_urls = s.popup_base_urls;
  values.models = s.popup_models;
  return values;
}

/// Stores the connection values under `provider` (blank ones as its defaults).
void store_connection(TextToImageWindowState& s, const std::string& provider) {
  // With no defaults for `provider`, a blank value is stored as an empty string. With defaults, a
  // URL of only spaces is stripped to nothing and replaced by the default URL.
  const std::optional<ProviderDefaults> defaults = provider_defaults_for(provider);
  const std::string url = strip(s.base_url);
  const std::string model = strip(s.model);
  s.popup_base_urls[provider] = url.empty() && defaults ? defaults->base_url : url;
  s.popup_models[provider] = model.empty() && defaults ? defaults->model : model;
}

void warn(TextToImageWindowState& s, const std::string& title, const std::string& text) {
  s.host.dialogs->message_box(s.win.get(), tk::MessageKind::warning, title, text);
}

/// What a run's worker tells the window: each call posted with the values of its moment,
/// through the window's road, which drops it (into the main window's log) once the window's
/// state is gone.
class WindowReport : public RoundReport {
 public:
  // The plain `state` pointer is only carried on the worker thread and dereferenced inside posted
  // calls, where the road has already established that the state still exists.
  WindowReport(tk::UiPoster road, TextToImageWindowState* state)
      : road_(road.reporting_loss("文生图窗口已关闭")), state_(state) {}

  void round_started(int round_no, std::size_t count) override {
    status(round_started_text(round_no, count));
  }
  void image_saved(long long index, const fs::path& path, long long done) override {
    // The path and the numbers are captured by value, since the call runs later, when the worker
    // has moved on. The preview is requested before the bar moves, and a failed image does
    // neither: it only changes the status text.
    post([path, index](TextToImageWindowState& s) { add_preview(s, path, index); });
    post([done](TextToImageWindowState& s) { s.progress->configure({{"-value", done}}); });
  }
  void image_failed(int round_no, long long index, const std::string& error) override {
    status(image_failed_text(round_no, index, error));
  }
  void image_left(int round_no, long long index, const std::string& reason,
                  const std::string& error) override {
    status(image_left_text(round_no, index, reason, error));
  }
  void pausing(std::size_t failed, int seconds, int next_round) override {
    status(pausing_text(failed, seconds, next_round));
  }
  void finished(const std::string& text) override {
    // The last text is posted before the buttons change. This is the place where Start becomes
    // usable again after a run, so every way out of the worker has to come through here.
    status(text);
    post([](TextToImageWindowState& s) { s.start_btn->configure({{"-state", "normal"}}); });
    post([](TextToImageWindowState& s) { s.stop_btn->configure({{"-state", "disabled"}}); });
  }

 private:
  void status(std::string text) {
    // Goes through `set_status` and not straight to the variable, so that the write is counted and
    // an older preview failure cannot replace this text.
    post([text = std::move(text)](TextToImageWindowState& s) { set_status(s, text); });
  }
  void post(std::function<void(TextToImageWindowState&)> call) {
    // Captures the pointer itself and not `this`: the report lives on the worker's stack and may
    // be gone by the time the event loop runs the call.
    road_.post([state = state_, call = std::move(call)] { call(*state); });
  }

  tk::UiPoster road_;
  TextToImageWindowState* state_;
};

/// What one run shares with its worker thread; no widget.
struct RunShared {
  // The worker's closure holds this record by shared pointer, so the plan, the prompts and the
  // name lease stay alive for as long as the worker needs them. All fields are filled in before
  // the thread starts and are not changed by the window afterwards.
  TextToImageRun run;
  std::shared_ptr<StopEvent> stop;
  std::shared_ptr<OutputNameLease> lease;
  std::function<TextImageGenerator(const ImageClientSettings&)> make_generator;
  Clock* clock = nullptr;
  /// The window's road and the state its calls are for (used only in the posted calls).
  tk::UiPoster road;
  TextToImageWindowState* state = nullptr;
};

/// The worker: the run's generator, then the rounds; the end is always reported.
void run_worker(const std::shared_ptr<RunShared>& shared) {
  // Made before the generator, so that a failure to make the generator can already be reported.
  WindowReport report(shared->road, shared->state);
  TextImageGenerator generate;
  try {
    // The settings conversion is inside the try as well, so an exception from either call ends the
    // run with a message and gives the Start button back, instead of leaving the thread.
    generate = shared->make_generator(image_client_settings(shared->run.options.client));
  } catch (const std::exception& error) {
    report.finished("运行异常结束：" + std::string(error.what()));
    return;
  }
  const TextToImageRun& run = shared->run;
  const StopEvent& stop = *shared->stop;
  // The task refers to locals of this function, so it may be used only until
  // `run_text_to_image_rounds` returns. One generator serves all images of the run, including
  // those made at the same time.
  const SingleImageTask task = [&](long long index, const std::string& prompt) {
    return run_text_to_image_one(index, prompt, run, generate, stop);
  };
  const int concurrency = run.options.concurrency;
  run_text_to_image_rounds(run.prompts, concurrency, task, *shared->stop, *shared->clock, report);
}

// ---- building ----

void build_prompt_box(TextToImageWindowState& s, const TextToImageValues& values) {
  auto& box = s.win->child<tk::Labelframe>({{"-text", "提示词列表 · 每个非空行作为一条提示词"}});
  box.grid({{"-row", 0},
            {"-column", 0},
            {"-sticky", "nsew"},
            {"-padx", 14},
            {"-pady", tk::Value::list({14, 7})}});
  box.grid_columnconfigure(0, {{"-weight", 1}});
  box.grid_rowconfigure(0, {{"-weight", 1}});
  // A missing theme function counts as dark. The choice only affects the colour of the insertion
  // cursor, which has to stand out against the field.
  const bool light = s.host.ui_theme && s.host.ui_theme() == "light";
  s.prompt_text = &box.child<tk::Text>({{"-height", 11},
                                        {"-wrap", "word"},
                                        {"-undo", true},
                                        {"-relief", "flat"},
                                        {"-borderwidth", 0},
                                        {"-padx", 10},
                                        {"-pady", 8},
                                        {"-background", UI_FIELD},
                                        {"-foreground", UI_TEXT},
                                        {"-selectbackground", "#145d91"},
                                        {"-selectforeground", "#ffffff"},
                                        {"-insertbackground", light ? "#20252b" : "#ffffff"}});
  s.prompt_text->grid({{"-row", 0},
                       {"-column", 0},
                       {"-sticky", "nsew"},
                       {"-padx", tk::Value::list({8, 0})},
                       {"-pady", 8}});
  // The scrollbar and the text refer to each other by widget path, so the scrollbar is made second
  // and the text is given its scroll command once that path exists.
  auto& scroll = box.child<tk::TtkScrollbar>(
      {{"-orient", "vertical"}, {"-command", s.prompt_text->path() + " yview"}});
  scroll.grid({{"-row", 0},
               {"-column", 1},
               {"-sticky", "ns"},
               {"-padx", tk::Value::list({0, 8})},
               {"-pady", 8}});
  s.prompt_text->configure({{"-yscrollcommand", scroll.path() + " set"}});
  // Inserting from code raises no key event, so the detected count is not updated here; the
  // opening function does that once the variables exist.
  if (!values.prompts.empty()) s.prompt_text->insert("1.0", values.prompts);
}

tk::TtkLabel& grid_label(tk::Widget& parent, const char* text, int row, int column,
                         const tk::Value& padx, const tk::Value& pady) {
  auto& label = parent.child<tk::TtkLabel>({{"-text", text}});
  label.grid(
      {{"-row", row}, {"-column", column}, {"-sticky", "w"}, {"-padx", padx}, {"-pady", pady}});
  return label;
}

void build_settings_row(const StatePtr& state) {
  TextToImageWindowState& s = *state;
  // The callbacks below take this weak pointer. A strong one, stored in a widget of the window
  // that the state itself holds, would form a cycle and keep the state alive for good.
  const WeakState weak = state;
  auto& frame = s.win->child<tk::TtkFrame>();
  frame.grid({{"-row", 1}, {"-column", 0}, {"-sticky", "ew"}, {"-padx", 14}, {"-pady", 7}});
  frame.grid_columnconfigure(0, {{"-weight", 3}});
  frame.grid_columnconfigure(1, {{"-weight", 2}});
  auto& connection = frame.child<tk::Labelframe>({{"-text", "输出目录"}});
  connection.grid(
      {{"-row", 0}, {"-column", 0}, {"-sticky", "nsew"}, {"-padx", tk::Value::list({0, 7})}});
  connection.grid_columnconfigure(1, {{"-weight", 1}});
  connection.grid_columnconfigure(3, {{"-weight", 1}});
  auto& generation = frame.child<tk::Labelframe>({{"-text", "生成参数"}});
  generation.grid(
      {{"-row", 0}, {"-column", 1}, {"-sticky", "nsew"}, {"-padx", tk::Value::list({7, 0})}});
  generation.grid_columnconfigure(1, {{"-weight", 1}});
  generation.grid_columnconfigure(3, {{"-weight", 1}});

  grid_label(connection, "输出文件夹", 0, 0, tk::Value::list({10, 6}), 16);
  // The entry is tied to its variable by name, as are the other fields here, so `build_variables`
  // must have run before this function.
  auto& entry = connection.child<tk::TtkEntry>({{"-textvariable", s.output_dir_var->name()}});
  entry.grid({{"-row", 0},
              {"-column", 1},
              {"-columnspan", 2},
              {"-sticky", "ew"},
              {"-padx", 6},
              {"-pady", 16}});
  auto& browse = connection.child<tk::TtkButton>({{"-text", "浏览…"}});
  browse.configure({{"-command", browse.command(guarded(weak, [](const StatePtr& st) {
                       // A cancelled dialog or an empty answer leaves the typed folder as it is.
                       const std::optional<std::string> chosen =
                           st->host.dialogs->choose_directory(nullptr, "选择文生图输出文件夹", "");
                       if (chosen && !chosen->empty()) st->output_dir_var->set(*chosen);
                     }))}});
  browse.grid({{"-row", 0},
               {"-column", 3},
               {"-sticky", "e"},
               {"-padx", tk::Value::list({6, 10})},
               {"-pady", 16}});

  const tk::Value top = tk::Value::list({10, 6});
  const tk::Value bottom = tk::Value::list({6, 10});
  grid_label(generation, "提示词数量", 0, 0, tk::Value::list({10, 6}), top);
  // The limits apply to the arrows only; a user can still type 0, 99999 or a word.
  // `start_generation` therefore parses the text again and brings it into range.
  generation
      .child<tk::TtkSpinbox>({{"-from", 1},
                              {"-to", 10000},
                              {"-increment", 1},
                              {"-textvariable", s.prompt_count_var->name()},
                              {"-width", 9}})
      .grid({{"-row", 0}, {"-column", 1}, {"-sticky", "ew"}, {"-padx", 6}, {"-pady", top}});
  grid_label(generation, "并发任务数", 0, 2, tk::Value::list({12, 6}), top);
  // The upper limit of 20 matches the clamp in `start_generation`; change both together.
  generation
      .child<tk::TtkSpinbox>({{"-from", 1},
                              {"-to", 20},
                              {"-increment", 1},
                              {"-textvariable", s.concurrency_var->name()},
                              {"-width", 9}})
      .grid({{"-row", 0},
             {"-column", 3},
             {"-sticky", "ew"},
             {"-padx", tk::Value::list({6, 10})},
             {"-pady", top}});
  grid_label(generation, "图片比例", 1, 0, tk::Value::list({10, 6}), 6);
  // Kept in the state, like the resolution box, because the opening function later binds the
  // selection event of both to recompute the pixel size. The quality box needs no such handler.
  s.ratio_box = &generation.child<tk::Combobox>({{"-state", "readonly"},
                                                 {"-textvariable", s.ratio_var->name()},
                                                 {"-values", text_list(ratio_labels())},
                                                 {"-width", 14}});
  s.ratio_box->grid({{"-row", 1}, {"-column", 1}, {"-sticky", "ew"}, {"-padx", 6}, {"-pady", 6}});
  grid_label(generation, "分辨率", 1, 2, tk::Value::list({12, 6}), 6);
  s.level_box = &generation.child<tk::Combobox>({{"-state", "readonly"},
                                                 {"-textvariable", s.level_var->name()},
                                                 {"-values", text_list(level_labels())},
                                                 {"-width", 7}});
  s.level_box->grid({{"-row", 1},
                     {"-column", 3},
                     {"-sticky", "ew"},
                     {"-padx", tk::Value::list({6, 10})},
                     {"-pady", 6}});
  grid_label(generation, "质量", 2, 0, tk::Value::list({10, 6}), bottom);
  generation
      .child<tk::Combobox>({{"-state", "readonly"},
                            {"-textvariable", s.quality_var->name()},
                            {"-values", text_list({"low", "medium", "high"})},
                            {"-width", 9}})
      .grid({{"-row", 2}, {"-column", 1}, {"-sticky", "ew"}, {"-padx", 6}, {"-pady", bottom}});
  grid_label(generation, "输出格式", 2, 2, tk::Value::list({12, 6}), bottom);
  // Kept in the state so that `update_popup_background` can lock it while the background is
  // transparent.
  s.popup_format_box =
      &generation.child<tk::Combobox>({{"-state", "readonly"},
                                       {"-textvariable", s.format_var->name()},
                                       {"-values", text_list({"png", "jpg", "jpeg", "webp"})},
                                       {"-width", 9}});
  s.popup_format_box->grid({{"-row", 2},
                            {"-column", 3},
                            {"-sticky", "ew"},
                            {"-padx", tk::Value::list({6, 10})},
                            {"-pady", bottom}});

  auto& size_status = generation.child<tk::TtkFrame>();
  size_status.grid({{"-row", 3},
                    {"-column", 0},
                    {"-columnspan", 4},
                    {"-sticky", "ew"},
                    {"-padx", 10},
                    {"-pady", tk::Value::list({0, 9})}});
  size_status
      .child<tk::TtkLabel>({{"-textvariable", s.pixel_var->name()}, {"-foreground", "#5f6875"}})
      .pack({{"-side", "left"}});
  size_status.child<tk::TtkLabel>({{"-text", "  ·  "}, {"-foreground", "#9aa1aa"}})
      .pack({{"-side", "left"}});
  size_status
      .child<tk::TtkLabel>({{"-textvariable", s.detected_var->name()}, {"-foreground", "#0875d1"}})
      .pack({{"-side", "left"}});
  size_status.child<tk::TtkLabel>({{"-text", "背景模式"}})
      .pack({{"-side", "left"}, {"-padx", tk::Value::list({14, 5})}});
  size_status
      .child<tk::Combobox>({{"-state", "readonly"},
                            {"-textvariable", s.background_var->name()},
                            {"-values", text_list(background_labels())},
                            {"-width", 10}})
      .pack({{"-side", "left"}});
}

void build_action_row(TextToImageWindowState& s) {
  auto& action = s.win->child<tk::TtkFrame>();
  action.grid({{"-row", 2},
               {"-column", 0},
               {"-sticky", "ew"},
               {"-padx", 14},
               {"-pady", tk::Value::list({3, 7})}});
  s.progress = &action.child<tk::Progressbar>({{"-mode", "determinate"}});
  s.progress->pack(
      {{"-side", "left"}, {"-fill", "x"}, {"-expand", true}, {"-padx", tk::Value::list({0, 8})}});
  // The fixed width keeps the progress bar from changing its length whenever the status text does.
  action.child<tk::TtkLabel>({{"-textvariable", s.status_var->name()}, {"-width", 34}})
      .pack({{"-side", "left"}, {"-padx", 6}});
  // The two buttons get their commands at the end of the opening function, when all the widgets
  // their handlers touch exist.
  s.start_btn = &action.child<tk::TtkButton>({{"-text", "开始生成"}});
  s.stop_btn = &action.child<tk::TtkButton>({{"-text", "停止"}, {"-state", "disabled"}});
  // With "-side right" the first one packed lands furthest right, so Stop sits at the edge and
  // Start to its left, although Start was created first.
  s.stop_btn->pack({{"-side", "right"}, {"-padx", tk::Value::list({6, 0})}});
  s.start_btn->pack({{"-side", "right"}});
}

void build_preview_box(const StatePtr& state) {
  TextToImageWindowState& s = *state;
  const WeakState weak = state;
  s.preview_box = &s.win->child<tk::Labelframe>({{"-text", "预览图"}});
  s.preview_box->grid({{"-row", 3},
                       {"-column", 0},
                       {"-sticky", "nsew"},
                       {"-padx", 14},
                       {"-pady", tk::Value::list({0, 14})}});
  s.preview_box->grid_columnconfigure(0, {{"-weight", 1}});
  s.preview_box->grid_rowconfigure(0, {{"-weight", 1}});
  s.canvas = &s.preview_box->child<tk::Canvas>({{"-highlightthickness", 0}});
  s.canvas->grid({{"-row", 0}, {"-column", 0}, {"-sticky", "nsew"}});
  auto& scroll = s.preview_box->child<tk::TtkScrollbar>(
      {{"-orient", "vertical"}, {"-command", s.canvas->path() + " yview"}});
  scroll.grid({{"-row", 0}, {"-column", 1}, {"-sticky", "ns"}});
  s.canvas->configure({{"-yscrollcommand", scroll.path() + " set"}});
  // A canvas can scroll its items but not its child widgets, so the cards live in a frame that is
  // placed on the canvas as a single window item.
  s.preview_frame = &s.canvas->child<tk::TtkFrame>();
  s.canvas_window =
      s.canvas->create("window", {0, 0}, {{"-window", s.preview_frame->path()}, {"-anchor", "nw"}});
  // The frame grows as cards are added; each change of its size resets the scroll region to the
  // box around all items. Without this the lower rows could not be reached.
  s.preview_frame->bind("<Configure>", [weak] {
    if (StatePtr st = weak.lock()) {
      st->canvas->configure({{"-scrollregion", st->canvas->call({"bbox", "all"}).str()}});
    }
  });
  // The frame follows the canvas in width only. Its height stays free, so that it can become
  // taller than the canvas and be scrolled.
  s.canvas->bind("<Configure>", [weak](const tk::Event& event) {
    if (StatePtr st = weak.lock())
      st->canvas->itemconfigure(st->canvas_window, {{"-width", event.width}});
  });
  // Tk sends a wheel event to the widget under the pointer and not to its parents, so each surface
  // needs its own binding. The cards add theirs in `show_preview`.
  for (tk::Widget* target :
       {static_cast<tk::Widget*>(s.canvas), static_cast<tk::Widget*>(s.preview_frame),
        static_cast<tk::Widget*>(s.preview_box)}) {
    tk::bind_mouse_wheel(*target, [weak](int delta) {
      if (StatePtr st = weak.lock()) scroll_preview(*st, delta);
      return tk::EventResult::stop;
    });
  }
}

/// Makes the card of a preview whose thumbnail is back in the strip's cell of its image; a
/// failure (of the thumbnail, or of the card) shows "预览失败：<error>" unless a later status text
/// has been shown since the request.
void show_preview(TextToImageWindowState& s,
                  const ThumbnailOrder<TextToImageWindowState::PreviewRequest>::Entry& preview) {
  const fs::path& path = preview.item.path;
  try {
    // A thumbnail that could not be made is turned into an exception here, so it takes the same
    // path as a failure while building the card.
    if (!preview.pixels) throw Error(preview.error);
    const PixelBuffer& picture = *preview.pixels;
    // The label refers to the photo by name only, so the photo is stored in the state to outlive
    // it; a label whose image has been deleted shows nothing.
    s.preview_refs.push_back(tk::PhotoImage::from_rgba(s.win->interp(), picture.width,
                                                       picture.height, picture.pixels.data()));
    const tk::PhotoImage& photo = s.preview_refs.back();
    auto card = std::make_unique<tk::TtkFrame>(*s.preview_frame,
                                               tk::Options{{"-padding", 6}, {"-relief", "ridge"}});
    // Image numbers start at 1 and the strip has five columns. Image 7 gives slot 6, so row 1,
    // column 1. The place depends on the number and not on arrival, so an image that failed leaves
    // its cell empty.
    const long long slot = preview.item.index - 1;
    card->grid(
        {{"-row", slot / 5}, {"-column", slot % 5}, {"-padx", 6}, {"-pady", 6}, {"-sticky", "n"}});
    auto& image_label = card->child<tk::TtkLabel>({{"-image", photo.name()}});
    image_label.pack();
    auto& name_label = card->child<tk::TtkLabel>(
        {{"-text", path_text(path.filename())}, {"-width", 25}, {"-anchor", "center"}});
    name_label.pack({{"-pady", tk::Value::list({4, 0})}});
    // The canvas pointer is enough here: the cards lie inside the canvas, so the handler needs
    // neither the state nor a weak pointer to it.
    tk::Canvas* canvas = s.canvas;
    const auto scroll = [canvas](int delta) {
      canvas->call({"yview", "scroll", delta > 0 ? -1 : 1, "units"});
      return tk::EventResult::stop;
    };
    for (tk::Widget* target :
         {static_cast<tk::Widget*>(card.get()), static_cast<tk::Widget*>(&image_label),
          static_cast<tk::Widget*>(&name_label)}) {
      tk::bind_mouse_wheel(*target, scroll);
    }
    // Stored only when complete: an exception in any step above leaves no card in the list.
    s.cards.push_back(std::move(card));
  } catch (const std::exception& error) {
    // If the count was 5 at the request and a status text has since made it 6, the failure is not
    // shown, as it would hide newer news. The variable is set directly, so this message does not
    // raise the count itself.
    if (s.status_writes == preview.item.status_writes)
      s.status_var->set("预览失败：" + std::string(error.what()));
  }
}

/// Shows the previews at the front whose thumbnails are back, in request order; once the
/// window is destroyed, forgets them all instead.
void show_ready_previews(TextToImageWindowState& s) {
  // The state can outlive its window, because whoever opened it may still hold it; a thumbnail
  // that lands then has no strip to go into.
  if (!s.win->alive()) {
    drop_previews(s);
    return;
  }
  // If previews 1, 2 and 3 were requested and 2 and 3 are back first, nothing is shown until 1
  // lands; then all three appear.
  for (const auto& preview : s.previews_under_way.take_ready()) show_preview(s, preview);
}

void build_variables(TextToImageWindowState& s, const TextToImageValues& values) {
  tk::Interp& interp = s.win->interp();
  const auto services = builtin_services();
  // The connection starts from the built-in service and not from the restored maps. The maps are
  // still loaded below, so that a save keeps the entries of other providers.
  s.provider = std::string(BUILTIN_PROVIDER);
  s.api_key = services->builtin_api_key;
  s.model = services->builtin_model;
  s.base_url = services->builtin_generation_url;
  s.output_dir_var = std::make_unique<tk::StringVar>(interp, values.output_dir);
  s.prompt_count_var = std::make_unique<tk::StringVar>(interp, values.prompt_count);
  s.ratio_var = std::make_unique<tk::StringVar>(interp, values.ratio);
  s.level_var = std::make_unique<tk::StringVar>(interp, values.level);
  // Computed from the restored values, so that the size shown is right before the user has picked
  // anything.
  s.pixel_var = std::make_unique<tk::StringVar>(
      interp, selected_image_pixel_size(values.ratio, values.level));
  s.quality_var = std::make_unique<tk::StringVar>(interp, values.quality);
  s.format_var = std::make_unique<tk::StringVar>(interp, values.format);
  s.background_var = std::make_unique<tk::StringVar>(interp, values.background);
  s.concurrency_var = std::make_unique<tk::StringVar>(interp, values.concurrency);
  s.detected_var = std::make_unique<tk::StringVar>(interp, "已识别 0 条提示词");
  s.popup_base_urls = values.base_urls;
  s.popup_models = values.models;
  // Names the provider under which the next `store_connection` files the current URL and model.
  s.current_popup_provider = s.provider;
  s.status_var = std::make_unique<tk::StringVar>(interp, "等待开始");
}

}  // namespace

TextToImageWindowState::TextToImageWindowState(TextToImageHost host_in)
    : host(std::move(host_in)),
      thumbnails(host.thumbnails ? host.thumbnails
                                 : std::make_shared<ThumbnailWorker>(ThumbnailWorkerSettings{
                                       .threads = 2, .name = "t2i-thumbs"})) {}

TextToImageWindowState::~TextToImageWindowState() {
  // Closed first, so that calls still waiting in the queue with a pointer to this state are
  // dropped instead of run. The road is null if opening failed before it was made.
  if (road) road->close();
  drop_previews(*this);
}

std::shared_ptr<TextToImageWindowState> open_text_to_image_window(TextToImageHost host) {
  auto state = std::make_shared<TextToImageWindowState>(std::move(host));
  TextToImageWindowState& s = *state;
  const WeakState weak = state;
  // Read before any widget is made: the stored member and the main window's current choices
  // together give the starting values.
  const TextToImageValues values = restore_text_to_image_values(
      stored_settings_member(s.host.settings.read(), "text_to_image"), s.host.main_choices());

  // Made ahead of the widgets and of any run, since the worker's reports and the thumbnails both
  // post through it.
  s.road = std::make_unique<tk::UiRoad>(s.host.ui_poster);
  s.win = open_window_frame(*s.host.main_window, TEXT_TO_IMAGE_FRAME);
  s.win->configure({{"-background", UI_BG}});
  s.win->grid_columnconfigure(0, {{"-weight", 1}});
  // Of the window's rows only the preview strip's has a weight, so it takes the extra height when
  // the window is enlarged.
  s.win->grid_rowconfigure(3, {{"-weight", 1}});

  build_prompt_box(s, values);
  // Needs the window's interpreter, and must come before the settings row, whose fields look up
  // the variables by name.
  build_variables(s, values);
  build_settings_row(state);
  // The trace reacts only to later writes, so the function is also called once by hand for the
  // restored value. Both need the format box, which the settings row has just made.
  s.background_var->trace_write(
      guarded(weak, [](const StatePtr& st) { update_popup_background(*st); }));
  update_popup_background(s);
  build_action_row(s);
  build_preview_box(state);

  s.prompt_text->bind("<KeyRelease>", [weak] {
    if (StatePtr st = weak.lock()) update_detected(*st, true);
  });
  // Does not touch the count field: a stored count of 3 with ten stored prompts stays 3 at
  // opening, and becomes the number of prompts only when the user types.
  update_detected(s, false);
  for (tk::Combobox* box : {s.ratio_box, s.level_box}) {
    box->bind("<<ComboboxSelected>>", [weak] {
      if (StatePtr st = weak.lock()) update_size(*st);
    });
  }
  s.stop_btn->configure({{"-command", s.stop_btn->command(guarded(
                                          weak, [](const StatePtr& st) { request_stop(*st); }))}});
  s.start_btn->configure({{"-command", s.start_btn->command(guarded(weak, [](const StatePtr& st) {
                             start_generation(st);
                           }))}});
  // Replaces Tk's default, which would destroy the window at once; `close_window` can keep it open
  // when saving fails.
  s.win->protocol("WM_DELETE_WINDOW", guarded(weak, [](const StatePtr& st) { close_window(*st); }));
  // The handlers made here hold only weak pointers, so the caller must keep this pointer for the
  // window to go on working.
  return state;
}

std::vector<std::string> parsed_prompts(TextToImageWindowState& s) {
  std::vector<std::string> prompts;
  // Blank lines are skipped and duplicates are kept: "a", an empty line and "  b " give two
  // prompts, "a" and "b". The newline Tk adds at the end yields no prompt either.
  for (const std::string& line : splitlines(s.prompt_text->get("1.0", "end"))) {
    std::string trimmed = strip(line);
    if (!trimmed.empty()) prompts.push_back(std::move(trimmed));
  }
  return prompts;
}

void update_detected(TextToImageWindowState& s, bool sync_count) {
  const std::size_t count = parsed_prompts(s).size();
  s.detected_var->set("已识别 " + std::to_string(count) + " 条提示词");
  // With no prompts the count field keeps its value, so clearing the text to paste a new list
  // never puts 0 there.
  if (count >= 1 && sync_count) s.prompt_count_var->set(std::to_string(count));
}

void update_size(TextToImageWindowState& s) {
  s.pixel_var->set(selected_image_pixel_size(s.ratio_var->get(), s.level_var->get()));
}

void update_popup_background(TextToImageWindowState& s) {
  if (normalize_image_background(s.background_var->get()) == "transparent") {
    // Set before the box is locked, so that a locked box always shows png. Going back to another
    // background unlocks the box but leaves png selected.
    s.format_var->set("png");
    s.popup_format_box->configure({{"-state", "disabled"}});
  } else {
    s.popup_format_box->configure({{"-state", "readonly"}});
  }
}

void update_provider(TextToImageWindowState& s, const std::string& provider) {
  // Must come first: the URL and model of the old provider are overwritten below and would
  // otherwise be lost or filed under the new name.
  store_connection(s, s.current_popup_provider);
  const std::optional<ProviderDefaults> defaults = provider_defaults_for(provider);
  // A provider without defaults of its own borrows those of the built-in one, and gets empty
  // values if even these are not found.
  const ProviderDefaults fallback =
      defaults ? *defaults : provider_defaults_for(BUILTIN_PROVIDER).value_or(ProviderDefaults{});
  // Keys stay with the main window: only the built-in one is known here.
  s.api_key = provider == BUILTIN_PROVIDER ? builtin_services()->builtin_api_key : "";
  // A model stored for this provider earlier wins over the default; a missing or empty entry falls
  // back. The URL follows the same rule.
  const std::string model = get_text(s.popup_models, provider, "");
  s.model = model.empty() ? fallback.model : model;
  const std::string url = get_text(s.popup_base_urls, provider, "");
  s.base_url = url.empty() ? fallback.base_url : url;
  s.provider = provider;
  s.current_popup_provider = provider;
}

void save_text_to_image_settings(TextToImageWindowState& s) {
  // Must run before `window_values`, which copies the maps this call updates. Exceptions are left
  // to the callers, who treat them differently: closing stops, a run goes on.
  store_connection(s, s.current_popup_provider);
  const Json member = text_to_image_settings_record(window_values(s));
  s.host.settings.replace_member("text_to_image", member);
}

void set_status(TextToImageWindowState& s, const std::string& text) {
  // Previews remember this count when they are requested and compare it before they show a
  // failure, so status texts from a run belong here and not directly in the variable.
  ++s.status_writes;
  s.status_var->set(text);
}

void request_stop(TextToImageWindowState& s) {
  // The pointer is empty until the first run. Setting the event only asks: Start stays disabled
  // until the worker reports its end, so two runs cannot overlap.
  if (s.active_stop_event) s.active_stop_event->set();
  set_status(s, "正在停止：不再提交新任务…");
  s.stop_btn->configure({{"-state", "disabled"}});
}

void close_window(TextToImageWindowState& s) {
  // Done before saving, so that the run is told to stop even if the save fails and the window
  // stays open.
  if (s.active_stop_event) s.active_stop_event->set();
  try {
    save_text_to_image_settings(s);
  } catch (const std::exception& error) {
    // The window stays open with what was typed, so that the user can mend the cause and
    // close again; the run has already been told to stop.
    s.host.dialogs->message_box(s.win.get(), tk::MessageKind::error, "保存失败",
                                "文生图设置未能保存：" + std::string(error.what()));
    return;
  }
  s.win->destroy();
  // The state may live on after the window, so the thumbnails still under way are cancelled now
  // and not left for the destructor.
  drop_previews(s);
}

void start_generation(const std::shared_ptr<TextToImageWindowState>& state) {
  TextToImageWindowState& s = *state;
  // All checks come before anything in the window changes, so an early return leaves the previous
  // previews and the buttons as they were.
  std::vector<std::string> prompts = parsed_prompts(s);
  if (prompts.empty()) {
    warn(s, "缺少提示词", "请按行输入至少一条提示词。");
    return;
  }
  std::int64_t requested = 0;
  std::int64_t concurrency = 0;
  try {
    requested = spin_box_integer(s.prompt_count_var->get(), "提示词数量");
    concurrency = spin_box_integer(s.concurrency_var->get(), "并发任务数");
  } catch (const Error&) {
    warn(s, "参数错误", "提示词数量和并发任务数必须是整数。");
    return;
  }
  // With 5 prompts, a count of 3 gives 3, a count of 10 gives 5, and 0 or a negative count gives
  // 1. The list is not empty here, so the limit never exceeds its size and the resize below can
  // only shorten it.
  const auto limit = std::max<std::int64_t>(
      1, std::min<std::int64_t>(static_cast<std::int64_t>(prompts.size()), requested));
  // Typed values outside the range are brought in without a message: 50 becomes 20 and 0 becomes
  // 1.
  concurrency = std::clamp<std::int64_t>(concurrency, 1, 20);
  const std::string output_text = strip(s.output_dir_var->get());
  if (output_text.empty()) {
    warn(s, "缺少输出文件夹", "请选择输出文件夹。");
    return;
  }
  const fs::path output_dir = path_from_text(output_text);
  // A folder that already exists is no error. A real failure throws out of the function before the
  // buttons or previews have been touched.
  fs::create_directories(output_dir);
  prompts.resize(static_cast<std::size_t>(limit));
  const std::string size = selected_image_pixel_size(s.ratio_var->get(), s.level_var->get());
  const std::string selected_format = s.format_var->get();
  const std::string background_mode = s.background_var->get();

  auto shared = std::make_shared<RunShared>();
  shared->lease = std::make_shared<OutputNameLease>();
  // The names are planned for exactly `limit` images, the length to which the prompts were cut.
  // The lease sits in the shared record, so it lasts as long as the worker holds that record.
  shared->run.plan = plan_text_to_image_outputs(output_dir, limit, selected_format, background_mode,
                                                *shared->lease);
  shared->run.prompts = prompts;
  const auto services = builtin_services();
  shared->run.options =
      parse_text_window_run_options({{"provider", std::string(BUILTIN_PROVIDER)},
                                     {"api_key", services->builtin_api_key},
                                     {"base_url", services->builtin_generation_url},
                                     {"model", services->builtin_model},
                                     {"size", size},
                                     {"quality", s.quality_var->get()},
                                     {"format", selected_format},
                                     {"background", background_mode},
                                     {"concurrency", concurrency}});
  // A failed save is only a warning here, since the run has its own copy of all options and does
  // not read the stored settings.
  try {
    save_text_to_image_settings(s);
  } catch (const std::exception& error) {
    warn(s, "保存设置失败", "本次仍会继续生成，但设置未能保存：" + std::string(error.what()));
  }
  // A new event for each run; the old one may still be set from an earlier stop and would end this
  // run at once.
  shared->stop = std::make_shared<StopEvent>();
  s.active_stop_event = shared->stop;
  s.start_btn->configure({{"-state", "disabled"}});
  s.stop_btn->configure({{"-state", "normal"}});
  // The bar counts saved images only, so a run in which some images failed for good ends short of
  // the maximum.
  s.progress->configure({{"-maximum", limit}, {"-value", 0}});
  set_status(s, "准备生成 " + std::to_string(limit) + " 张");
  // Pending requests go first, so that a thumbnail of the previous run cannot land in the emptied
  // strip. The photos go last, after the cards and any other children that show them.
  drop_previews(s);
  s.cards.clear();
  for (const std::string& child : s.preview_frame->winfo_children())
    s.win->interp().call({"destroy", child});
  s.preview_refs.clear();

  shared->make_generator = s.host.make_generator;
  shared->clock = s.host.clock;
  shared->road = s.road->poster();
  // `s` lives in the state, which the worker does not keep alive; it only passes this pointer on
  // into posted calls.
  shared->state = &s;
  // Last step: the worker reads the shared record without a lock, so every field must be set by
  // now. The closure's copy of the pointer keeps the record alive after this function returns.
  s.runs.start("TextToImageRun", [shared] { run_worker(shared); });
}

void add_preview(TextToImageWindowState& s, const fs::path& path, long long index) {
  // A save reported just before the window was closed can still reach this point while the state
  // exists.
  if (!s.win->alive()) return;
  // Takes the status count of this moment; `show_preview` compares it when the thumbnail is back.
  TextToImageWindowState::PreviewRequest request{path, index, s.status_writes};
  // Stays 0 when the request throws, which below marks a preview that has nothing to wait for.
  std::uint64_t ticket = 0;
  std::string refused;
  try {
    // The worker's thread posts the result; the window's road drops it once the state is gone.
    ticket = s.thumbnails->request(
        ThumbnailSpec{path, ThumbnailTreatment::upright_fitted_rgba, {kPreviewBox, kPreviewBox}},
        [state = &s, ui = s.road->poster()](ThumbnailResult result) {
          // Posting, even if the thumbnail is ready at once, makes the result arrive in a later
          // turn of the event loop, after the ticket has been recorded below. A direct call could
          // deliver a ticket that is not yet known.
          ui.post([state, result = std::move(result)] { preview_landed(*state, result); });
        });
  } catch (const std::exception& error) {
    refused = error.what();
  }
  if (ticket != 0)
    s.previews_under_way.requested(ticket, std::move(request));
  else
    s.previews_under_way.finished_now(std::move(request), nullptr, refused);
  // Needed for the refused case, as no result will arrive later to trigger it.
  show_ready_previews(s);
}

void preview_landed(TextToImageWindowState& s, ThumbnailResult result) {
  if (!s.previews_under_way.landed(std::move(result))) return;  // cleared meanwhile
  show_ready_previews(s);
}

void drop_previews(TextToImageWindowState& s) {
  // The worker may be the main window's, so only the tickets of this window are cancelled, not the
  // whole queue.
  for (const std::uint64_t ticket : s.previews_under_way.clear()) s.thumbnails->cancel(ticket);
}

void scroll_preview(TextToImageWindowState& s, int delta) {
  // Only the sign of `delta` counts: 120 and 240 both move the view up by one unit, and a negative
  // value moves it down by one.
  s.canvas->call({"yview", "scroll", delta > 0 ? -1 : 1, "units"});
}

}  // namespace velmar
