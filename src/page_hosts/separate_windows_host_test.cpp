/*
 * Checks the hosts that the two separate windows receive, first by calling their members directly
 * and then by opening real windows on them. Most members are callbacks that ask the application at
 * the time of the call, so the tests change the application after making the host and expect the
 * new value. The window tests follow a value from the main window's choices into the new window
 * and, at its close, into the record and the settings file. The run-log tests cover writes from
 * other threads and after the queue has closed.
 */
#include "page_hosts/separate_windows_host.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "page_hosts/test_support.h"
#include "text_to_image/text_to_image_window.h"
#include "video_window/video_window.h"

namespace velmar {
namespace {

using page_hosts_testing::RunLogLine;

// The shared check is a template because the two host types have the same members for window,
// poster and settings but are handled as separate types. It closes the application's queue at its
// end, so a test that uses it can post nothing afterwards.
class SeparateWindowHostTest : public page_hosts_testing::HostsTest {
 protected:
  /// What both separate windows get of the application alike: its window as their parent, a
  /// road onto its queue that drops calls once the queue is closed, and its record, read as it
  /// is now and replaced member by member, in its place, through the settings file.
  template <typename Host>
  void expect_the_applications_window_queue_and_record(const Host& host) {
    EXPECT_EQ(host.main_window, &app.host_window());

    int ran = 0;
    // A successful post only queues the call: the size is 1 until `drain` runs it and the counter
    // moves.
    EXPECT_TRUE(host.ui_poster.post([&ran] { ++ran; }));
    EXPECT_EQ(app.queue.size(), 1u);
    drain();
    EXPECT_EQ(ran, 1);

    app.settings = Json{{"output_dir", "甲"}, {"member", {{"old", 1}}}, {"quality", "high"}};
    // The same address proves that `read` gives the live record; the change of "quality" below is
    // then seen through it.
    EXPECT_EQ(&host.settings.read(), &app.settings);
    app.settings["quality"] = "low";
    EXPECT_EQ(host.settings.read()["quality"], "low") << "the record is read as it is now";
    // The file is given the same record first, because the replacement goes through the settings
    // file and both sides are compared afterwards.
    write_file_bytes(settings_file(), app.settings.dump());
    host.settings.replace_member("member", Json{{"output_dir", "乙"}});
    const Json saved =
        Json{{"output_dir", "甲"}, {"member", {{"output_dir", "乙"}}}, {"quality", "low"}};
    // The dumps also check order: "member" stays between its neighbours, its old content is gone
    // rather than merged, and "quality" keeps the later value "low".
    EXPECT_EQ(app.settings.dump(), saved.dump());
    EXPECT_EQ(settings_on_disk().dump(), saved.dump());

    app.queue.close();
    // After the close the poster reports false and drops the call, so draining again leaves the
    // counter at 1.
    EXPECT_FALSE(host.ui_poster.post([&ran] { ++ran; }));
    drain();
    EXPECT_EQ(ran, 1);
  }
};

TEST_F(SeparateWindowHostTest, TheTextToImageWindowGetsTheApplicationsWindowQueueAndRecord) {
  expect_the_applications_window_queue_and_record(text_to_image_host(app));
}

TEST_F(SeparateWindowHostTest, TheTextToImageWindowDecodesOnTheApplicationsThumbnailWorker) {
  // The worker is fetched when the host is made, not through a callback, so a host made before the
  // worker exists keeps null. The test therefore makes a new host after setting it.
  EXPECT_EQ(text_to_image_host(app).thumbnails, nullptr) << "no worker: the window makes its own";
  app.thumbnails = std::make_shared<ThumbnailWorker>();
  EXPECT_EQ(text_to_image_host(app).thumbnails, app.thumbnails);
}

TEST_F(SeparateWindowHostTest, TheVideoWindowGetsTheApplicationsWindowQueueAndRecord) {
  expect_the_applications_window_queue_and_record(video_window_host(app));
}

// Unlike a member save of the half-price host, a failed replacement here must not leave the new
// member in memory.
TEST_F(SeparateWindowHostTest, AFailedMemberSaveIsRaisedAndLeavesTheRecordAsItWas) {
  const TextToImageHost host = text_to_image_host(app);
  app.settings = Json{{"output_dir", "甲"}};
  write_file_bytes(settings_file(), app.settings.dump());
  lose_program_folder();
  EXPECT_THROW(host.settings.replace_member("text_to_image", Json{{"prompts", "一"}}), Error);
  EXPECT_EQ(app.settings, (Json{{"output_dir", "甲"}}));
}

TEST_F(SeparateWindowHostTest, TheTextToImageWindowAsksTheApplicationForItsChoicesAndLookNow) {
  const TextToImageHost host = text_to_image_host(app);
  EXPECT_EQ(app.main_choices_asked, 0) << "nothing is asked before the window asks";
  app.main_choices.output_dir = "甲";
  app.main_choices.format = "webp";
  app.theme = "light";
  EXPECT_EQ(host.main_choices().output_dir, "甲");
  EXPECT_EQ(host.ui_theme(), "light");
  // Changed after the host was made and already asked once, so a host that cached its first answer
  // would fail below. The format is left alone and must still be "webp".
  app.main_choices.output_dir = "乙";
  app.main_choices.concurrency = 7;
  app.theme = "dark";
  const TextToImageMainChoices now = host.main_choices();
  EXPECT_EQ(now.output_dir, "乙");
  EXPECT_EQ(now.format, "webp");
  EXPECT_EQ(now.concurrency, 7);
  EXPECT_EQ(host.ui_theme(), "dark");
  // Two calls of `main_choices` make two questions; asking for the theme does not count as one.
  EXPECT_EQ(app.main_choices_asked, 2);
}

TEST_F(SeparateWindowHostTest, ATextToImageWindowStartsFromTheMainChoicesAndSavesIntoTheRecord) {
  app.main_choices.output_dir = (temp / "main_out").string();
  app.main_choices.format = "webp";
  // The file starts with a member the window does not own, to show that saving the window's
  // settings keeps the rest.
  write_file_bytes(settings_file(), R"({"output_dir": "甲"})");
  app.settings = Json{{"output_dir", "甲"}};
  auto window = open_text_to_image_window(text_to_image_host(app));
  EXPECT_EQ(window->output_dir_var->get(), (temp / "main_out").string());
  EXPECT_EQ(window->format_var->get(), "webp");
  window->prompt_text->insert("1.0", "一\n二\n三");
  close_window(*window);
  // Calls the close may have posted have to run before the record and the file are checked.
  drain();
  EXPECT_EQ(app.settings["text_to_image"]["prompts"], "一\n二\n三");
  EXPECT_EQ(settings_on_disk()["text_to_image"]["prompts"], "一\n二\n三");
  EXPECT_EQ(settings_on_disk()["output_dir"], "甲");
  EXPECT_TRUE(dialogs.calls.empty());
}

// The user's text would be lost if the window closed after a failed save. One dialog is expected,
// the window still exists, and the record has gained no member.
TEST_F(SeparateWindowHostTest, ATextToImageWindowWhoseSaveFailsStaysOpenAndSaysSo) {
  app.settings = Json{{"output_dir", "甲"}};
  auto window = open_text_to_image_window(text_to_image_host(app));
  window->prompt_text->insert("1.0", "一");
  lose_program_folder();
  close_window(*window);
  drain();
  ASSERT_EQ(dialogs.calls.size(), 1u);
  EXPECT_EQ(dialogs.calls[0].title, "保存失败");
  EXPECT_TRUE(window->win->winfo_exists());
  EXPECT_EQ(app.settings, (Json{{"output_dir", "甲"}}));
  // The refused close left the window standing, so the test destroys it itself.
  window->win->destroy();
}

TEST_F(SeparateWindowHostTest, TheVideoWindowAsksTheApplicationForItsFolderAndItsRunLogs) {
  const VideoWindowHost host = video_window_host(app);
  app.output_dir = "甲";
  EXPECT_EQ(host.main_output_dir(), "甲");
  app.output_dir = "乙";
  EXPECT_EQ(host.main_output_dir(), "乙");
  // Paragraphs as the main window splits them: blank-line separated.
  EXPECT_EQ(host.parse_paragraphs("a\nb\n\nc"), (std::vector<std::string>{"a b", "c"}));
  const std::filesystem::path first = host.new_run_log_file("文生视频");
  const std::filesystem::path second = host.new_run_log_file("图生视频");
  EXPECT_EQ(app.begun_run_logs, (std::vector<std::string>{"文生视频", "图生视频"}));
  // Two runs must not share a log, so each start gets a path of its own.
  EXPECT_NE(first, second);
  EXPECT_TRUE(std::filesystem::exists(second));
  // A run log the application cannot begin is raised to the window with its own message.
  app.run_log_refusal = "运行日志无法创建";
  // Caught by hand because the message matters as well as the type; `ADD_FAILURE` covers the case
  // where nothing is thrown.
  try {
    host.new_run_log_file("文生视频");
    ADD_FAILURE() << "no error";
  } catch (const Error& error) {
    EXPECT_STREQ(error.what(), "运行日志无法创建");
  }
}

TEST_F(SeparateWindowHostTest,
       AVideoRunLogLineAfterTheApplicationsQueueClosedReachesNoApplication) {
  const VideoWindowHost host = video_window_host(app);
  const std::filesystem::path log = host.new_run_log_file("文生视频");
  host.write_run_log(log, "队列还开着");
  // From a run's thread, as the video runs write.
  std::thread([&] { host.write_run_log(log, "线程写入"); }).join();
  // As the application does first as it ends; a run's thread may still write then.
  app.queue.close();
  // The callback checks the queue through its own copy of the poster before it touches the
  // application, so both late lines are dropped without an error.
  host.write_run_log(log, "队列已关闭");
  std::thread([&] { host.write_run_log(log, "线程在关闭后写入"); }).join();
  EXPECT_EQ(app.run_log_lines(), (std::vector<RunLogLine>{{log, "队列还开着"}, {log, "线程写入"}}));
  EXPECT_EQ(app.queue.size(), 0u) << "a run-log line is written at once, never posted";
}

TEST_F(SeparateWindowHostTest, AVideoWindowTakesTheMainFolderAndSavesIntoTheRecordAtItsClose) {
  app.output_dir = (temp / "main_out").string();
  write_file_bytes(settings_file(), R"({"output_dir": "甲"})");
  app.settings = Json{{"output_dir", "甲"}};
  auto window = open_video_generation_window(video_window_host(app));
  EXPECT_EQ(window->output_dir_var->get(), (temp / "main_out").string());
  // Stopping a window that has never started must be harmless: there is no run log to write to,
  // and none may be begun for it.
  stop_video(window);
  EXPECT_TRUE(app.begun_run_logs.empty()) << "before its first start the window begins no log";
  EXPECT_TRUE(app.run_log_lines().empty()) << "before its first start the window knows no log";
  close_video_window(*window);
  drain();
  // The folder was never edited in the window, so the value saved under "video_generation" is the
  // one taken from the main window at opening.
  EXPECT_EQ(app.settings["video_generation"]["output_dir"], (temp / "main_out").string());
  EXPECT_EQ(settings_on_disk()["video_generation"]["output_dir"], (temp / "main_out").string());
  EXPECT_EQ(settings_on_disk()["output_dir"], "甲");
}

}  // namespace
}  // namespace velmar
