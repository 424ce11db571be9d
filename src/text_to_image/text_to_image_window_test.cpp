/*
 * Drives the text-to-image window through a real Tk interpreter: tests type prompts, set
 * variables, start runs, ask for previews and close the window, then check widgets, dialogs, saved
 * settings and image files. WindowHarness stands in for the main window, and whatever the run's
 * worker or the thumbnail worker posts waits in its queue until a test pumps it, so a test decides
 * when late results land. Timing is controlled by a gate that holds generator calls and, in the
 * second fixture, by a decoder that holds thumbnails. Handles on a run's threads let tests wait
 * for its end before the locals its generator refers to disappear.
 */
#include "text_to_image/text_to_image_window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "base/atomic_file.h"
#include "base/errors.h"
#include "base/task_threads.h"
#include "base/text.h"
#include "images/test_support.h"
#include "images/thumbnail_test_support.h"
#include "records/failures.h"
#include "records/reserved_output_names.h"
#include "records/settings_file.h"
#include "separate_window/test_support.h"
#include "settings/test_support.h"
#include "testing/held_gate.h"
#include "testing/png_writer.h"
#include "testing/temp_dir.h"
#include "tk/test_interp.h"
#include "tk/ui_queue.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;
using tk::testing::shared_interp;

/// An opaque RGB PNG of `width` x `height`.
std::string rgb_png(int width, int height) {
  // Three bytes per pixel, all of one value: a 100 x 80 picture takes 24000 sample bytes. The
  // product is computed as int before the cast, which is ample for the small sizes used here.
  return stored_png_bytes(width, height, 2,
                          std::string(static_cast<std::size_t>(width * height * 3), '\x60'));
}

/// The main window's side for a test: a UI queue drained like the pump (a call that throws
/// leaves "界面更新失败，已忽略：<error>" in `log`), recorded dialogs, a settings record.
class WindowHarness {
 public:
  WindowHarness() {
    folders_ = std::make_unique<ScopedProgramFolders>(dir_ / "program", dir_ / "appdata");
  }

  // The callbacks capture `this`, so a host must not be used after the harness is gone. The
  // thumbnail worker is copied into the host here, so a fixture that replaces `thumbnails_` has to
  // do it before calling this.
  TextToImageHost host() {
    TextToImageHost host;
    host.main_window = &interp_.root();
    host.ui_poster = queue_.poster();
    host.settings = settings_member_access(settings_);
    // These choices show up in a window with nothing stored: the tests expect "jpg", 3 and this
    // folder in its variables.
    host.main_choices = [this] {
      TextToImageMainChoices main;
      main.output_dir = (dir_ / "out").string();
      main.format = "jpg";
      main.concurrency = 3;
      return main;
    };
    host.ui_theme = [] { return std::string("dark"); };
    host.dialogs = &dialogs_;
    host.thumbnails = thumbnails_;
    // `generate_` is looked up at each call, not when the generator is made, and the call comes
    // from the run's threads. A test therefore sets it before start_generation and leaves it alone
    // while the run lasts.
    host.make_generator = [this](const ImageClientSettings&) -> TextImageGenerator {
      return [this](const std::string& prompt) { return generate_(prompt); };
    };
    return host;
  }

  /// Runs the queued window calls until `done` holds (at most 10 s).
  bool pump_until(const std::function<bool()>& done) {
    // False means the time ran out. Tests that go on to compare the log ignore the result, so that
    // the comparison reports what actually arrived.
    return testing::pump_window_calls(interp_, queue_, log, done);
  }

  // The fixture only refers to this interpreter, so a window or variable left in it can outlast
  // the test; tests close or destroy their windows themselves.
  tk::Interp& interp_ = shared_interp();
  // Declared before `folders_`, which points into it: members end in reverse order, so the program
  // folders are given up while the directory still exists.
  TempDir dir_;
  std::unique_ptr<ScopedProgramFolders> folders_;
  tk::UiQueue queue_;
  tk::RecordingDialogs dialogs_;
  /// The main window's thumbnail worker (the real decoder, a cache).
  std::shared_ptr<ThumbnailWorker> thumbnails_ = std::make_shared<ThumbnailWorker>(
      ThumbnailWorkerSettings{.cache = std::make_shared<ThumbnailCache>(8u << 20)});
  Json settings_ = Json::object();
  std::function<std::string(const std::string&)> generate_ = [](const std::string&) {
    return rgb_png(4, 4);
  };
  std::vector<std::string> log;
};

/// A generator whose every call is held at `gate` (which counts the calls started) and then
/// gives an 8 x 8 image.
std::function<std::string(const std::string&)> held_generator(HeldGate& gate) {
  // The gate is captured by reference and must outlive every call. Tests declare it as a local and
  // wait for the run's threads before it goes out of scope.
  return [&gate](const std::string&) {
    gate.pass();
    return rgb_png(8, 8);
  };
}

class TextToImageWindow : public ::testing::Test, public WindowHarness {
 protected:
  std::string tcl(std::initializer_list<tk::Value> words) { return interp_.call(words).str(); }
  std::string state_of(tk::Widget* widget) { return widget->cget("-state").str(); }
  // Replaces the prompts as a user would. The key release makes the window count the prompts again
  // and, when there is at least one, overwrite the image count, so a test that wants another count
  // sets it after this call.
  void type_prompts(TextToImageWindowState& s, const std::string& text) {
    s.prompt_text->erase("1.0");
    s.prompt_text->insert("1.0", text);
    // Key events go to the focus: the box gets it first, as typing would.
    interp_.update();
    s.prompt_text->focus_force();
    interp_.update();
    // Inserting text from code raises no key event, so the release is generated by hand; which key
    // it names does not matter to the tests.
    interp_.call({"event", "generate", s.prompt_text->path(), "<KeyRelease>", "-keysym", "a"});
  }
  // Turns Tcl's flat "-row 0 -column 4 ..." list into a map whose keys keep their dash. A widget
  // that is not gridded gives an empty list, hence an empty map, and looking up "-row" then yields
  // an empty string.
  std::map<std::string, std::string> grid_info(const std::string& path) {
    const std::vector<std::string> items = interp_.call({"grid", "info", path}).as_strings();
    std::map<std::string, std::string> info;
    for (std::size_t i = 0; i + 1 < items.size(); i += 2) info[items[i]] = items[i + 1];
    return info;
  }
};

TEST_F(TextToImageWindow, ANewWindowShowsTheMainWindowsChoicesAndIsIdle) {
  BuiltinServices services;
  // A recognisable text, in place before the window opens, so that the search through the Tcl
  // globals below can find it if it ever leaks into one.
  services.builtin_api_key = "sk-window-secret";
  ScopedBuiltinServices scoped(services);
  auto s = open_text_to_image_window(host());
  interp_.update();
  EXPECT_EQ(s->win->title(), "文生图模式");
  EXPECT_EQ(tcl({"wm", "minsize", s->win->path()}), "1080 720");
  EXPECT_TRUE(starts_with(s->win->geometry(), "1280x860"));
  EXPECT_EQ(s->detected_var->get(), "已识别 0 条提示词");
  EXPECT_EQ(s->prompt_count_var->get(), "10");
  EXPECT_EQ(s->concurrency_var->get(), "3");
  EXPECT_EQ(s->format_var->get(), "jpg");
  EXPECT_EQ(s->output_dir_var->get(), (dir_ / "out").string());
  EXPECT_EQ(s->status_var->get(), "等待开始");
  EXPECT_EQ(state_of(s->start_btn), "normal");
  EXPECT_EQ(state_of(s->stop_btn), "disabled");
  EXPECT_EQ(state_of(s->popup_format_box), "readonly");
  EXPECT_EQ(interp_.call({s->ratio_box->path(), "cget", "-values"}).as_strings().size(), 15u);
  EXPECT_EQ(grid_info(s->preview_box->path())["-row"], "3");
  // The weight on row 3, the row of the preview strip, lets the strip take extra height when the
  // window grows.
  EXPECT_EQ(tcl({"grid", "rowconfigure", s->win->path(), 3, "-weight"}), "1");
  // The key of the built-in service is in no Tcl variable.
  for (const std::string& name : interp_.call({"info", "globals"}).as_strings()) {
    // Reading an array with `set` is an error in Tcl, so arrays are flattened with `array get`
    // first. `info globals` gives bare names, hence the "::" put in front.
    const std::string value =
        interp_
            .call({"eval", "if {[array exists ::" + name + "]} {array get ::" + name +
                               "} else {set ::" + name + "}"})
            .str();
    EXPECT_FALSE(contains(value, "sk-window-secret")) << name;
  }
  s->win->destroy();
}

TEST_F(TextToImageWindow, StoredChoicesAreRestoredAndTheKeyReleaseSyncsTheCount) {
  // Each stored value meets a different rule: two prompts against a count of 8 show that building
  // does not sync the count, the transparent background overrides the stored "jpg", and the
  // unreadable concurrency falls back to the main window's 3.
  settings_["text_to_image"] = {{"prompts", "猫\n\n  狗"},
                                {"prompt_count", 8},
                                {"background", "透明背景"},
                                {"format", "jpg"},
                                {"concurrency", "不是数字"}};
  auto s = open_text_to_image_window(host());
  EXPECT_EQ(s->detected_var->get(), "已识别 2 条提示词");
  EXPECT_EQ(s->prompt_count_var->get(), "8") << "the build keeps the stored count";
  EXPECT_EQ(s->concurrency_var->get(), "3") << "an unreadable value gives its default";
  EXPECT_EQ(s->format_var->get(), "png");
  EXPECT_EQ(state_of(s->popup_format_box), "disabled");
  // Writing the variable is enough to unlock the format box, with no selection event. The format
  // stays "png" because the earlier "jpg" is not brought back.
  s->background_var->set("正常");
  EXPECT_EQ(state_of(s->popup_format_box), "readonly");
  EXPECT_EQ(s->format_var->get(), "png");
  // Four typed lines, one of them only spaces, give three trimmed prompts, and the count moves
  // from 8 to 3.
  type_prompts(*s, "  一  \n\n   \n二\n三");
  EXPECT_EQ(parsed_prompts(*s), (std::vector<std::string>{"一", "二", "三"}));
  EXPECT_EQ(s->prompt_count_var->get(), "3");
  // With no prompt left the detected line drops to 0 but the count keeps its 3: only a result of
  // at least one prompt is copied into it.
  type_prompts(*s, "   ");
  EXPECT_EQ(s->detected_var->get(), "已识别 0 条提示词");
  EXPECT_EQ(s->prompt_count_var->get(), "3");
  s->win->destroy();
}

TEST_F(TextToImageWindow, AStartThatFailsACheckChangesNothing) {
  struct Case {
    const char* name;
    std::string prompts;
    std::string count;
    std::string folder;
    std::string title;
  };
  // Each row spoils one input and keeps the others valid, so the dialog's title tells which check
  // stopped the start.
  const Case cases[] = {
      {"no prompt", "  \n", "2", "/tmp/x", "缺少提示词"},
      {"a count that is no number", "a", "abc", "/tmp/x", "参数错误"},
      {"an empty count", "a", "", "/tmp/x", "参数错误"},
      {"a folder of blanks", "a", "2", "   ", "缺少输出文件夹"},
  };
  auto s = open_text_to_image_window(host());
  for (const Case& c : cases) {
    type_prompts(*s, c.prompts);
    // Set after typing, because the key release has just synced the count: for the prompt "a" it
    // would otherwise be 1 instead of the case's value.
    s->prompt_count_var->set(c.count);
    s->output_dir_var->set(c.folder);
    start_generation(s);
    ASSERT_FALSE(dialogs_.calls.empty()) << c.name;
    EXPECT_EQ(dialogs_.calls.back().title, c.title) << c.name;
    EXPECT_EQ(state_of(s->start_btn), "normal") << c.name;
    // The stop event is made only when a run starts, so a null pointer shows that the start ended
    // before that point.
    EXPECT_EQ(s->active_stop_event, nullptr) << c.name;
    EXPECT_FALSE(fs::exists(_settings_file())) << c.name << ": nothing saved";
  }
  s->win->destroy();
}

TEST_F(TextToImageWindow, ARunRetriesItsFailuresAndShowsEveryImageInItsCell) {
  // Atomic because the generator runs on the run's threads, not on the test's.
  std::atomic<int> calls{0};
  generate_ = [&](const std::string&) -> std::string {
    // One failure in the first round leaves one prompt for a second round, so the seven images
    // need at least eight generator calls.
    if (++calls == 2) throw Error("服务繁忙");
    return rgb_png(100, 80);
  };
  TextToImageHost h = host();
  // Records the pauses the run asks for, so the pause between rounds can be checked by its length.
  // The host holds only its address, so it must outlive the run.
  FakeClock clock;
  h.clock = &clock;
  auto s = open_text_to_image_window(h);
  type_prompts(*s, "零\n一\n二\n三\n四\n五\n六");
  // One call at a time makes "the second call" a single definite one. The number 1 is also what
  // the saved settings are checked for later.
  s->concurrency_var->set("1");
  // Every image is brought to the run's 2:1 size, so its thumbnail is 190 x 95.
  s->ratio_var->set("2:1 · 横");
  start_generation(s);
  EXPECT_EQ(state_of(s->start_btn), "disabled");
  EXPECT_EQ(state_of(s->stop_btn), "normal");
  // The run's end and the last preview's card may come in either order.
  ASSERT_TRUE(pump_until(
      [&] { return state_of(s->start_btn) == "normal" && s->previews_under_way.size() == 0; }));
  EXPECT_EQ(s->status_var->get(), "全部完成：7 张");
  EXPECT_EQ(state_of(s->stop_btn), "disabled");
  EXPECT_EQ(s->progress->cget("-value").as_int(), 7);
  ASSERT_EQ(s->cards.size(), 7u);
  std::map<std::string, std::pair<std::string, std::string>> cells;
  for (const auto& card : s->cards) {
    std::map<std::string, std::string> info = grid_info(card->path());
    // The last child of a card is the label with the file name. Keying the cells by that name
    // makes the check independent of the order of `cards`.
    const std::string label = card->winfo_children().back();
    cells[interp_.call({label, "cget", "-text"}).str()] = {info["-row"], info["-column"]};
  }
  // Five cells to a row, counted from image 1: image 5 lands at row (5 - 1) / 5 = 0, column (5 -
  // 1) % 5 = 4, and image 6 starts row 1 at column 0.
  EXPECT_EQ(cells["text2image_00001.jpg"], std::make_pair(std::string("0"), std::string("0")));
  EXPECT_EQ(cells["text2image_00005.jpg"], std::make_pair(std::string("0"), std::string("4")));
  EXPECT_EQ(cells["text2image_00006.jpg"], std::make_pair(std::string("1"), std::string("0")));
  EXPECT_EQ(s->preview_refs.front().name().empty(), false);
  EXPECT_EQ(tcl({"image", "width", s->preview_refs.front().name()}), "190");
  EXPECT_EQ(tcl({"image", "height", s->preview_refs.front().name()}), "95");
  const std::vector<double> sleeps = clock.sleeps();
  EXPECT_NE(std::find(sleeps.begin(), sleeps.end(), 2.0), sleeps.end())
      << "the pause after round 1";
  // The settings were saved at the start as the window's member alone.
  const Json saved = parse_json(read_file_bytes(_settings_file()));
  EXPECT_EQ(saved["text_to_image"]["concurrency"], 1);
  // An empty object: the save at the start wrote no connection key.
  EXPECT_EQ(saved["text_to_image"]["api_keys_by_provider"], Json::object());
  EXPECT_TRUE(log.empty());
  // The run's threads use `calls` and `clock` of this test, so they must have ended before these
  // locals go.
  s->runs.wait_all();
  s->win->destroy();
}

TEST_F(TextToImageWindow, APromptWhoseTaskStaysAtTheServiceEndsTheRunWithItsCount) {
  std::mutex mutex;
  std::map<std::string, int> calls;
  generate_ = [&](const std::string& prompt) -> std::string {
    {
      std::lock_guard lock(mutex);
      // The generator may be handed more text than the typed line, so only the first line serves
      // as the key. Without a line break `find` gives npos and `substr` keeps the whole text.
      ++calls[prompt.substr(0, prompt.find('\n'))];
    }
    // Unlike the plain Error in the test before, this one must not be retried: the task still
    // exists at the service. The prompt counts as one without an image, and each prompt is called
    // exactly once.
    if (starts_with(prompt, "二")) throw TaskKeptAtService("异步任务轮询超时，task_id=t-7", "t-7");
    return rgb_png(100, 80);
  };
  TextToImageHost h = host();
  FakeClock clock;
  h.clock = &clock;
  auto s = open_text_to_image_window(h);
  type_prompts(*s, "一\n二\n三");
  start_generation(s);
  ASSERT_TRUE(pump_until(
      [&] { return state_of(s->start_btn) == "normal" && s->previews_under_way.size() == 0; }));
  EXPECT_EQ(s->status_var->get(), "已结束：完成 2 张，未出图 1 张");
  EXPECT_EQ(state_of(s->stop_btn), "disabled");
  EXPECT_EQ(s->progress->cget("-value").as_int(), 2);
  EXPECT_EQ(s->progress->cget("-maximum").as_int(), 3) << "the bar does not read full";
  EXPECT_EQ(calls, (std::map<std::string, int>{{"一", 1}, {"二", 1}, {"三", 1}}));
  const std::vector<double> sleeps = clock.sleeps();
  EXPECT_EQ(std::find(sleeps.begin(), sleeps.end(), 2.0), sleeps.end()) << "no pause for a retry";
  s->runs.wait_all();
  s->win->destroy();
}

// The state outlives its window here, so its road is still open: the run's late calls do run, and
// those that touch a destroyed widget fail into the log.
TEST_F(TextToImageWindow, ClosingDuringARunStopsItAndItsLatePostsOnlyLeaveFailureLines) {
  HeldGate held;
  generate_ = held_generator(held);
  auto s = open_text_to_image_window(host());
  type_prompts(*s, "a\nb\nc\nd\ne");
  s->concurrency_var->set("2");
  start_generation(s);
  // Both slots are now held at the gate and three of the five prompts are not submitted yet, so
  // the close meets a known point of the run.
  ASSERT_TRUE(pump_until([&] { return held.arrived() == 2; }));
  close_window(*s);
  EXPECT_FALSE(s->win->alive());
  EXPECT_TRUE(s->active_stop_event->is_set());
  held.release();
  // The two running images are saved; the end calls fail on the destroyed buttons.
  ASSERT_TRUE(pump_until([&] { return s->status_var->get() == "已停止：完成 2 张，待重试 0 张"; }));
  pump_until([&] { return log.size() >= 4; });
  // Two progress calls and two button calls; no preview is asked once the window is gone.
  EXPECT_EQ(log.size(), 4u);
  EXPECT_TRUE(fs::exists(dir_ / "out" / "text2image_00001.jpg"));
  EXPECT_TRUE(fs::exists(dir_ / "out" / "text2image_00002.jpg"));
  EXPECT_EQ(held.arrived(), 2) << "nothing submitted after the close";
  for (const std::string& line : log)
    EXPECT_TRUE(starts_with(line, "界面更新失败，已忽略：")) << line;
  // The window was saved at the close.
  EXPECT_EQ(parse_json(read_file_bytes(_settings_file()))["text_to_image"]["prompts"],
            "a\nb\nc\nd\ne");
  // With the state gone, a late post fails the same way and touches nothing.
  std::weak_ptr<TextToImageWindowState> weak = s;
  // Once the run has ended, `s` is the last owner. The expiry after the reset shows that neither
  // the widgets' callbacks nor the run keeps the state alive.
  s->runs.wait_all();
  s.reset();
  EXPECT_TRUE(weak.expired());
}

TEST_F(TextToImageWindow, AStateDestroyedDuringARunLeavesNoCallOnItAndTheRunEndsOnItsOwn) {
  HeldGate held;
  generate_ = held_generator(held);
  auto s = open_text_to_image_window(host());
  type_prompts(*s, "a\nb\nc");
  s->concurrency_var->set("2");
  start_generation(s);
  ASSERT_TRUE(pump_until([&] { return held.arrived() == 2; }));
  // The run counts as one thread although two images are being generated: the threads of its pool
  // are not counted here.
  EXPECT_EQ(s->runs.running(), 1u);
  close_window(*s);
  // A handle on the same count, kept past the state.
  const TaskThreads runs = s->runs;
  // The state ends while both calls are still held, so its road is closed before the run can post
  // its results.
  s.reset();
  held.release();
  // Waits without pumping the queue: a run that needed an answer from the event loop to finish
  // would hang here.
  runs.wait_all();
  EXPECT_EQ(runs.running(), 0u);
  ASSERT_TRUE(pump_until([&] { return queue_.size() == 0; }));
  // Every call the run posted for the state was lost on its closed road, none ran on it.
  EXPECT_FALSE(log.empty());
  // The exact text matters: it is the line for a call lost on the closed road, where a call that
  // ran on a destroyed widget would leave another error.
  for (const std::string& line : log) EXPECT_EQ(line, "界面更新失败，已忽略：文生图窗口已关闭");
  EXPECT_TRUE(fs::exists(dir_ / "out" / "text2image_00001.jpg"));
  EXPECT_EQ(held.arrived(), 2) << "nothing submitted after the close";
}

TEST_F(TextToImageWindow, TheWheelButtonsScrollTheStripAndABadFileOnlySetsTheStatus) {
  auto s = open_text_to_image_window(host());
  // The smallest size, so that thirty cards, six rows of five, are taller than the strip and there
  // is something to scroll.
  s->win->geometry("1080x720");
  const fs::path image = dir_.write("a.png", rgb_png(100, 80));
  for (long long index = 1; index <= 30; ++index) add_preview(*s, image, index);
  ASSERT_TRUE(pump_until([&] { return s->cards.size() == 30u; }));
  // A picture that already fits is not enlarged: 100 x 80 stays 100 x 80.
  EXPECT_EQ(tcl({"image", "width", s->preview_refs.front().name()}), "100");
  EXPECT_EQ(tcl({"image", "height", s->preview_refs.front().name()}), "80");
  const auto top = [&] { return interp_.call({s->canvas->path(), "yview"}).as_strings().front(); };
  ASSERT_EQ(top(), "0.0");
  const std::string card = s->cards[3]->path();
  // Sent to a card, not to the canvas, because the pointer is usually over a card and the event
  // goes to the widget under it; the strip has to scroll from there too.
  interp_.call({"event", "generate", card, "<Button-5>"});
  const std::string after_down = top();
  EXPECT_NE(after_down, "0.0");
  interp_.call({"event", "generate", s->canvas->path(), "<Button-4>"});
  EXPECT_EQ(top(), "0.0");
  add_preview(*s, dir_ / "missing.png", 31);
  // Waits for the list of previews under way, not for a card: a failed preview finishes its
  // request without making one.
  ASSERT_TRUE(pump_until([&] { return s->previews_under_way.size() == 0; }));
  EXPECT_TRUE(starts_with(s->status_var->get(), "预览失败：")) << s->status_var->get();
  EXPECT_EQ(s->cards.size(), 30u);
  s->win->destroy();
}

TEST_F(TextToImageWindow, AFailedSaveOnCloseShowsTheBoxAndKeepsTheWindowOpenUntilASaveSucceeds) {
  // The settings file cannot be replaced: a folder with content stands at its place.
  const fs::path settings_file = _settings_file();
  fs::create_directories(settings_file);
  write_file_bytes(settings_file / "blocker", "x");
  auto s = open_text_to_image_window(host());
  type_prompts(*s, "第一条\n第二条");
  s->prompt_count_var->set("很多");
  // The first try has both a count that is no number and the blocked file, the second only the
  // blocked file. Each must add exactly one box and leave the window and its text as they were.
  const struct {
    std::function<void()> mend;
  } attempts[] = {
      {[] {}},
      // The user fixes the count; the file still cannot be written.
      {[&] { s->prompt_count_var->set("2"); }},
  };
  for (const auto& attempt : attempts) {
    attempt.mend();
    const std::size_t boxes = dialogs_.calls.size();
    close_window(*s);
    interp_.update();
    ASSERT_EQ(dialogs_.calls.size(), boxes + 1);
    EXPECT_EQ(dialogs_.calls.back().title, "保存失败");
    EXPECT_TRUE(starts_with(dialogs_.calls.back().text, "文生图设置未能保存："));
    ASSERT_TRUE(s->win->alive()) << "the window stays open after a failed save";
    EXPECT_EQ(s->prompt_text->get("1.0", "end-1c"), "第一条\n第二条");
  }
  // Once the folder is mended, the next close saves and closes.
  fs::remove_all(settings_file);
  close_window(*s);
  // Still two boxes, one for each failed try: the successful close adds none.
  EXPECT_EQ(dialogs_.calls.size(), 2u);
  EXPECT_FALSE(s->win->alive());
  EXPECT_EQ(parse_json(read_file_bytes(settings_file))["text_to_image"]["prompts"],
            "第一条\n第二条");
}

TEST_F(TextToImageWindow, OpeningAndClosingMidRunTwentyTimesLeavesNoRunAndNoCrash) {
  std::atomic<int> calls{0};
  generate_ = [&](const std::string&) {
    ++calls;
    // A short delay keeps calls under way when the close comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    return rgb_png(4, 4);
  };
  // Copies of each state's run owner share its count, so the runs can still be waited for after
  // the states have ended with their loop rounds.
  std::vector<TaskThreads> runs;
  for (int round = 0; round < 20; ++round) {
    auto s = open_text_to_image_window(host());
    type_prompts(*s, "a\nb\nc\nd\ne\nf");
    s->concurrency_var->set("3");
    start_generation(s);
    // The counter runs on over all rounds: round 5 needs six calls in total, which earlier runs
    // may already have made. The closes therefore meet runs at different stages, some before their
    // first call.
    pump_until([&] { return calls.load() > round; });
    close_window(*s);
    runs.push_back(s->runs);
  }
  // Every run ends (its end calls fail: the windows are gone) and gives its names back.
  ASSERT_TRUE(pump_until([&] { return reserved_output_names().size() == 0; }));
  pump_until([&] { return log.size() >= 60; });
  EXPECT_GE(log.size(), 60u) << "three end calls of each of the 20 runs";
  for (const std::string& line : log)
    EXPECT_TRUE(starts_with(line, "界面更新失败，已忽略：")) << line;
  // The generator refers to `calls`, so all twenty runs must have ended before this test returns.
  for (const TaskThreads& run : runs) run.wait_all();
}

/// The window whose previews decode through a held decoder on the two threads of the main
/// window's worker; every held decode is let go before the worker ends.
class TextToImagePreviewDecoding : public TextToImageWindow {
 protected:
  // `decoder` has its own initializer, so it exists before this body uses it. The worker is
  // replaced here, before any test calls host(). Two threads let a test hold two decodes and keep
  // a third request queued.
  TextToImagePreviewDecoding() {
    thumbnails_ = std::make_shared<ThumbnailWorker>(ThumbnailWorkerSettings{
        .decoder = decoder, .cache = std::make_shared<ThumbnailCache>(8u << 20), .threads = 2});
  }
  // This body runs before the base class gives up `thumbnails_`, so no worker thread is still
  // stuck in a held decode when the worker ends.
  ~TextToImagePreviewDecoding() override { decoder->let_all_go(); }

  /// A PNG of `width` x `height` in the test folder, of red `red`.
  fs::path picture(const std::string& name, int width, int height, int red = 60) {
    // The red value marks the picture, so a test can tell from one pixel which file a thumbnail
    // came from.
    return dir_.write(name,
                      test_images::png_of(test_images::solid(width, height, {1.0 * red, 90, 90})));
  }
  /// The file names the strip's cards show, in card order.
  std::vector<std::string> card_names(TextToImageWindowState& s) {
    std::vector<std::string> names;
    for (const auto& card : s.cards)
      names.push_back(interp_.call({card->winfo_children().back(), "cget", "-text"}).str());
    return names;
  }
  /// The grid cell of a card, "row,column".
  std::string cell(const tk::Widget& card) {
    std::map<std::string, std::string> info = grid_info(card.path());
    return info["-row"] + "," + info["-column"];
  }
  /// Waits (without running the event loop) until every decode let go so far has posted its
  /// result, when `free_threads` worker threads hold no decode and nothing else is queued: as
  /// many held decodes of marker files then take those threads, and a thread posts its result
  /// before it takes the next request. The markers are let go again. False after thirty seconds.
  bool let_go_results_posted(int free_threads = 2) {
    std::vector<fs::path> markers;
    // One marker for each free thread, all held at once: a single marker would prove only that one
    // thread has posted, while the other might still be working on its result.
    for (int i = 0; i < free_threads; ++i)
      markers.push_back(dir_ / ("marker_" + std::to_string(++markers_) + ".png"));
    for (const fs::path& marker : markers)
      thumbnails_->request({marker, ThumbnailTreatment::upright_fitted_rgba, {190, 190}},
                           [](ThumbnailResult) {});
    bool started = true;
    // The wait stands before `&&`, so it is made for every marker even after one has failed.
    // Letting a marker go before all have started could allow one thread to take two of them.
    for (const fs::path& marker : markers) started = decoder->wait_started(marker) && started;
    for (const fs::path& marker : markers) decoder->let_go(marker);
    return started;
  }
  /// Runs the window calls queued now, and the toolkit's events.
  void pump_once() {
    pump_until([] { return true; });
  }

  std::shared_ptr<test_images::HeldThumbnailDecoder> decoder =
      std::make_shared<test_images::HeldThumbnailDecoder>();
  // Runs on between calls, so that waiting for a marker never matches one that an earlier call
  // started.
  int markers_ = 0;
};

TEST_F(TextToImagePreviewDecoding, TheEventLoopRunsWhileAPreviewDecodesAndCardsComeInSavedOrder) {
  auto s = open_text_to_image_window(host());
  const fs::path a = picture("a.png", 150, 100, 10);
  const fs::path b = picture("b.png", 100, 150, 50);
  const fs::path c = picture("c.png", 100, 80, 90);
  add_preview(*s, a, 1);
  add_preview(*s, b, 2);
  add_preview(*s, c, 3);
  ASSERT_TRUE(decoder->wait_started(a));
  ASSERT_TRUE(decoder->wait_started(b));
  EXPECT_EQ(thumbnails_->queued(), 1u);
  // The timer fires while both decodes are still held, which it could not do if decoding blocked
  // the event loop. The variable is set first because the interpreter is shared.
  interp_.call({"set", "::ticked", 0});
  interp_.call({"after", 1, "set ::ticked 1"});
  ASSERT_TRUE(pump_until([&] { return tcl({"set", "::ticked"}) == "1"; }));
  EXPECT_TRUE(s->cards.empty());
  EXPECT_TRUE(s->preview_refs.empty());
  EXPECT_EQ(s->previews_under_way.size(), 3u);
  // The second and the third finish first; nothing shows before the first.
  decoder->let_go(b);
  decoder->let_go(c);
  // One free thread only, as the other still holds `a`. It takes `c` and then the marker, so once
  // the marker has started, the results of `b` and `c` are both posted.
  ASSERT_TRUE(let_go_results_posted(1));
  pump_once();
  EXPECT_TRUE(s->cards.empty());
  EXPECT_EQ(s->status_var->get(), "等待开始");
  decoder->let_go(a);
  ASSERT_TRUE(pump_until([&] { return s->cards.size() == 3u; }));
  EXPECT_EQ(card_names(*s), (std::vector<std::string>{"a.png", "b.png", "c.png"}));
  EXPECT_EQ(cell(*s->cards[0]), "0,0");
  EXPECT_EQ(cell(*s->cards[1]), "0,1");
  EXPECT_EQ(cell(*s->cards[2]), "0,2");
  const std::pair<int, int> sizes[] = {{150, 100}, {100, 150}, {100, 80}};
  ASSERT_EQ(s->preview_refs.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(s->preview_refs[i].width(), sizes[i].first) << i;
    EXPECT_EQ(s->preview_refs[i].height(), sizes[i].second) << i;
  }
  // Red 50 is the colour given to `b`: the second photo belongs to the second request, although
  // the first request finished last.
  EXPECT_EQ(tcl({s->preview_refs[1].name(), "get", 60, 60}), "50 90 90");
  EXPECT_EQ(s->previews_under_way.size(), 0u);
  EXPECT_TRUE(log.empty());
  s->win->destroy();
}

TEST_F(TextToImagePreviewDecoding, AFailedFileLeavesItsCellEmptyAndItsLineGivesWayToALaterStatus) {
  auto s = open_text_to_image_window(host());
  const fs::path files[] = {picture("a.png", 50, 50), picture("b.png", 50, 50),
                            picture("c.png", 50, 50), picture("d.png", 50, 50),
                            picture("e.png", 50, 50)};
  for (const char* failing : {"a.png", "c.png", "d.png", "e.png"}) decoder->fail(dir_ / failing);
  decoder->let_all_go();
  add_preview(*s, files[0], 1);
  add_preview(*s, files[1], 2);
  ASSERT_TRUE(pump_until([&] { return s->previews_under_way.size() == 0; }));
  EXPECT_EQ(s->status_var->get(), "预览失败：图片无法读取：a.png（测试设定的失败）");
  ASSERT_EQ(card_names(*s), (std::vector<std::string>{"b.png"}));
  EXPECT_EQ(cell(*s->cards[0]), "0,1") << "the failed image's cell stays empty";
  EXPECT_EQ(s->preview_refs.size(), 1u);
  // A status shown after the request stands: it would have replaced the failure line.
  add_preview(*s, files[2], 3);
  // Raises `status_writes` above the value stored with the request, so the failure that comes back
  // finds a newer text and leaves it standing.
  set_status(*s, "第 2 轮：提交 3 张");
  ASSERT_TRUE(pump_until([&] { return s->previews_under_way.size() == 0; }));
  EXPECT_EQ(s->status_var->get(), "第 2 轮：提交 3 张");
  // Failures one after another: the last one's line stays.
  add_preview(*s, files[3], 4);
  add_preview(*s, files[4], 5);
  ASSERT_TRUE(pump_until([&] { return s->previews_under_way.size() == 0; }));
  // A failure line does not raise `status_writes`, so the failure of `d` does not count as a later
  // text and `e` can still replace it.
  EXPECT_EQ(s->status_var->get(), "预览失败：图片无法读取：e.png（测试设定的失败）");
  EXPECT_EQ(s->cards.size(), 1u);
  EXPECT_TRUE(log.empty());
  s->win->destroy();
}

TEST_F(TextToImagePreviewDecoding, ANewRunClearsTheStripCancelsWhatIsQueuedAndDropsLateResults) {
  // The gate keeps the new run's image from being saved, and so from reaching the thumbnail
  // worker, until the late results of the old previews have been checked.
  HeldGate held;
  generate_ = held_generator(held);
  auto s = open_text_to_image_window(host());
  const fs::path a = picture("a.png", 50, 50);
  const fs::path b = picture("b.png", 50, 50);
  const fs::path c = picture("c.png", 50, 50);
  // A late failure would show its line, a late picture its card.
  decoder->fail(a);
  add_preview(*s, a, 1);
  add_preview(*s, b, 2);
  add_preview(*s, c, 3);
  ASSERT_TRUE(decoder->wait_started(a));
  ASSERT_TRUE(decoder->wait_started(b));
  type_prompts(*s, "一");
  start_generation(s);
  // Zero although `a` and `b` are still being decoded: a decode that has begun is not cancelled,
  // its request is forgotten and its result ignored. Only `c` was still queued.
  EXPECT_EQ(s->previews_under_way.size(), 0u);
  EXPECT_EQ(thumbnails_->queued(), 0u) << "the queued preview is cancelled";
  decoder->let_go(a);
  decoder->let_go(b);
  ASSERT_TRUE(let_go_results_posted());
  pump_once();
  EXPECT_TRUE(s->cards.empty());
  EXPECT_TRUE(s->preview_refs.empty());
  EXPECT_FALSE(starts_with(s->status_var->get(), "预览失败")) << s->status_var->get();
  EXPECT_EQ(decoder->started(c), 0);
  // The new run's own image still gets its card.
  decoder->let_all_go();
  // Released after the decoder was opened, so the thumbnail of the run's own image is not held.
  held.release();
  ASSERT_TRUE(pump_until(
      [&] { return state_of(s->start_btn) == "normal" && s->previews_under_way.size() == 0; }));
  EXPECT_EQ(card_names(*s), (std::vector<std::string>{"text2image_00001.jpg"}));
  EXPECT_TRUE(log.empty());
  s->runs.wait_all();
  s->win->destroy();
}

TEST_F(TextToImagePreviewDecoding, ALateResultAfterTheCloseOrTheStatesEndTouchesNothing) {
  const struct {
    const char* name;
    std::function<void(std::shared_ptr<TextToImageWindowState>&)> end;
  } cases[] = {
      {"closed", [](auto& s) { close_window(*s); }},
      {"state ended", [](auto& s) { s.reset(); }},
  };
  int round = 0;
  for (const auto& c : cases) {
    auto s = open_text_to_image_window(host());
    // A new name in each round, so that waiting for the decode to start cannot match the one from
    // the round before.
    const fs::path a = picture("a" + std::to_string(++round) + ".png", 50, 50);
    add_preview(*s, a, 1);
    ASSERT_TRUE(decoder->wait_started(a)) << c.name;
    c.end(s);
    EXPECT_EQ(thumbnails_->queued(), 0u) << c.name;
    // The second case has reset the pointer, so only the closed window can still be asked for a
    // preview or looked at.
    if (s) {
      const fs::path later = picture("later.png", 50, 50);
      add_preview(*s, later, 2);
      EXPECT_EQ(s->previews_under_way.size(), 0u) << c.name << ": nothing asked once closed";
      EXPECT_EQ(thumbnails_->queued(), 0u) << c.name;
    }
    decoder->let_go(a);
    ASSERT_TRUE(let_go_results_posted()) << c.name;
    pump_once();
    EXPECT_EQ(queue_.size(), 0u) << c.name;
    // Unlike the posts of a run, a late thumbnail leaves no failure line, whether the window was
    // closed or the state has ended.
    EXPECT_TRUE(log.empty()) << c.name << ": " << (log.empty() ? "" : log.front());
    if (s) {
      EXPECT_TRUE(s->cards.empty()) << c.name;
      EXPECT_TRUE(s->preview_refs.empty()) << c.name;
      EXPECT_EQ(s->status_var->get(), "等待开始") << c.name;
    }
  }
}

}  // namespace
}  // namespace velmar
