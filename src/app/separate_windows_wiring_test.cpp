// The separate windows opened over the whole application: the main window's boxes they start
// from, its log that takes their late posts, its run logs and its record they save into. What
// the hosts do on their own is tested in src/page_hosts over a stand-in application.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/main_window_test_support.h"
#include "base/atomic_file.h"
#include "base/text.h"
#include "page_hosts/separate_windows_host.h"
#include "testing/png_writer.h"
#include "testing/xvfb_fixture.h"
#include "text_to_image/text_to_image_window.h"
#include "video_window/video_window.h"

namespace velmar {
namespace {

using testing::MainWindowFixture;

TEST(SeparateWindowsHost, ATextToImageWindowClosedMidRunLeavesItsLatePostsInTheMainLog) {
  MainWindowFixture f;
  ProductImageApp& app = *f.app;
  app.main_window().vars().output_dir_var.set((f.dir_ / "main_out").string());
  app.main_window().vars().format_var.set("webp");
  std::mutex mutex;
  std::condition_variable cv;
  bool released = false;
  std::atomic<int> started{0};
  TextToImageHost host = text_to_image_host(app);
  host.make_generator = [&](const ImageClientSettings&) -> TextImageGenerator {
    return [&](const std::string&) {
      ++started;
      std::unique_lock lock(mutex);
      cv.wait(lock, [&] { return released; });
      return stored_png_bytes(2, 2, 2, std::string(12, '\x30'));
    };
  };
  // The previews decode on the main window's thumbnail worker.
  ASSERT_NE(host.thumbnails, nullptr);
  EXPECT_EQ(host.thumbnails, app.thumbnail_worker());
  auto window = open_text_to_image_window(host);
  EXPECT_EQ(window->thumbnails, app.thumbnail_worker());
  EXPECT_EQ(window->output_dir_var->get(), (f.dir_ / "main_out").string());
  EXPECT_EQ(window->format_var->get(), "webp");
  window->prompt_text->insert("1.0", "一\n二\n三");
  window->concurrency_var->set("2");
  start_generation(window);
  const auto pump = [&] {
    app._drain_log_queue();
    f.interp->update();
  };
  ASSERT_TRUE(wait_until([&] {
    pump();
    return started.load() == 2;
  }));
  close_window(*window);
  {
    std::lock_guard lock(mutex);
    released = true;
  }
  cv.notify_all();
  ASSERT_TRUE(wait_until([&] {
    pump();
    return window->status_var->get() == "已停止：完成 2 张，待重试 0 张";
  }));
  pump();
  const std::string logged = f.logged();
  std::size_t failures = 0;
  for (std::size_t at = logged.find("界面更新失败，已忽略："); at != std::string::npos;
       at = logged.find("界面更新失败，已忽略：", at + 1))
    ++failures;
  EXPECT_EQ(failures, 4u) << logged;
  EXPECT_EQ(started.load(), 2);
  // The window's member was saved at the close and is the application's record now.
  EXPECT_EQ(app.settings_in_memory()["text_to_image"]["prompts"], "一\n二\n三");
  window->runs.wait_all();
}

TEST(SeparateWindowsHost, TheVideoWindowTakesTheMainFolderAndWritesTheApplicationsRunLog) {
  MainWindowFixture f;
  ProductImageApp& app = *f.app;
  app.main_window().vars().output_dir_var.set((f.dir_ / "main_out").string());
  VideoWindowHost host = video_window_host(app);
  auto window = open_video_generation_window(host);
  EXPECT_EQ(window->output_dir_var->get(), (f.dir_ / "main_out").string());
  // Paragraphs as the main window splits them: blank-line separated.
  EXPECT_EQ(host.parse_paragraphs("a\nb\n\nc"), (std::vector<std::string>{"a b", "c"}));
  const std::filesystem::path log = host.new_run_log_file("文生视频");
  stop_video(window);
  EXPECT_FALSE(contains(read_file_bytes(log), "用户停止"))
      << "before its first start the window knows no run log";
  EXPECT_EQ(window->status_var->get(), "正在停止新任务；已取得 task_id 的任务继续轮询并保存");
  close_video_window(*window);
  EXPECT_EQ(app.settings_in_memory()["video_generation"]["output_dir"],
            (f.dir_ / "main_out").string());
}

}  // namespace
}  // namespace velmar
