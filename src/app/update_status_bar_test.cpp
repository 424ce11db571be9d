// The update notice bar against the fake client service: its placement, its texts, the
// outcome steps and the delays before it hides.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "app/main_window_test_support.h"
#include "base/atomic_file.h"
#include "base/clock.h"
#include "base/errors.h"
#include "base/hash.h"
#include "catalog/workspace_catalog.h"
#include "platform/scoped_env_for_test.h"
#include "runtime/credential_store.h"
#include "runtime/runtime_seams.h"
#include "testing/fake_client_service.h"
#include "testing/fake_image_service.h"
#include "testing/temp_dir.h"
#include "testing/xvfb_fixture.h"
#include "testing/zip_builder.h"

namespace velmar {
namespace {

using testing::MainWindowFixture;

/// A main window whose program folder enables the fake client service, with the runtime
/// code on a fake clock and a credential store of its own.
class UpdateBar : public ::testing::Test {
 protected:
  void SetUp() override {
    RuntimeSeams seams;
    seams.clock = &clock_;
    seams.credentials = &store_;
    seams_.emplace(seams);
    local_data_.emplace("LOCALAPPDATA", local_.path().string());
    window_.emplace(std::nullopt, [this](const std::filesystem::path& folder) {
      std::ofstream(folder / "runtime_api_config.json")
          << Json{{"server", {{"enabled", true}, {"base_url", service_.base_url()}}}}.dump();
    });
    app().set_update_timer_scale(0.01);
  }
  void TearDown() override {
    window_.reset();
    seams_.reset();
    local_data_.reset();
  }

  ProductImageApp& app() { return *window_->app; }
  tk::Interp& interp() { return *window_->interp; }
  std::map<std::string, std::string> place_info() {
    const std::vector<std::string> items =
        interp()
            .call({"place", "info",
                   app().main_window().panels().update_status().update_status_frame().path()})
            .as_strings();
    std::map<std::string, std::string> info;
    for (std::size_t i = 0; i + 1 < items.size(); i += 2) info[items[i]] = items[i + 1];
    return info;
  }
  std::string status() { return app().main_window().vars().update_status_var.get(); }
  int progress() {
    return static_cast<int>(std::stod(
        app().main_window().panels().update_status().update_progress().cget("-value").str()));
  }
  /// Runs the pump and the event loop until the outcome chose its hide delay (at most five
  /// seconds of real time).
  bool wait_for_outcome() {
    for (int i = 0; i < 500 && !app().update_hide_delay_ms(); ++i) {
      app()._drain_log_queue();
      interp().update();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return app().update_hide_delay_ms().has_value();
  }
  /// Runs the event loop until the bar is hidden (at most two seconds of real time).
  bool wait_until_hidden() {
    for (int i = 0; i < 200 && !place_info().empty(); ++i) {
      interp().update();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return place_info().empty();
  }

  /// The per-user entry cache, where entry bundles are installed and the catalog looks.
  std::filesystem::path entry_cache() const { return local_ / "VelmarAI" / "客户端入口缓存"; }

  TempDir local_;
  std::optional<platform::ScopedEnv> local_data_;
  FakeClock clock_;
  CredentialStore store_;
  std::optional<ScopedRuntimeSeams> seams_;
  FakeClientService service_;
  std::optional<MainWindowFixture> window_;
};

TEST_F(UpdateBar, NothingNewShowsTheCheckAtTheBottomThenTheLatestVersionAndHides) {
  app().set_visible_update_check([](const UpdateProgress& progress) {
    progress(0, "正在检查软件更新……");
    progress(100, "当前已是最新版本");
    return initial_in_app_update_status();
  });
  EXPECT_TRUE(place_info().empty());
  app()._start_visible_update_check();
  const std::map<std::string, std::string> placed = place_info();
  EXPECT_EQ(placed.at("-relx"), "0.5");
  EXPECT_EQ(placed.at("-rely"), "1");
  EXPECT_EQ(placed.at("-anchor"), "s");
  EXPECT_EQ(placed.at("-relwidth"), "0.72");
  EXPECT_EQ(placed.at("-height"), "42");
  EXPECT_EQ(status(), "正在检查软件更新……");
  EXPECT_EQ(progress(), 0);

  ASSERT_TRUE(wait_for_outcome());
  EXPECT_EQ(*app().update_hide_delay_ms(), 1200);
  EXPECT_EQ(status(), "当前已是最新版本");
  EXPECT_EQ(progress(), 100);
  EXPECT_TRUE(wait_until_hidden());
  // Hiding keeps the text and the progress.
  EXPECT_EQ(status(), "当前已是最新版本");
  EXPECT_EQ(progress(), 100);

  // A second start does nothing.
  app()._start_visible_update_check();
  EXPECT_TRUE(place_info().empty());
  for (int i = 0; i < 10; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    app()._drain_log_queue();
  }
  EXPECT_EQ(status(), "当前已是最新版本");
}

TEST_F(UpdateBar, AFailedCheckLogsTheFixedLineAndHidesSoon) {
  service_.manifest({FakeReply::text("<html>busy</html>", 503)});
  app()._start_visible_update_check();
  ASSERT_TRUE(wait_for_outcome());
  EXPECT_EQ(*app().update_hide_delay_ms(), 300);
  const std::string logged = window_->logged();
  EXPECT_NE(logged.find("后台更新检查暂时不可用，下次启动软件时会自动重试。"), std::string::npos)
      << logged;
  EXPECT_EQ(logged.find("503"), std::string::npos) << logged;
  EXPECT_EQ(status().find("503"), std::string::npos);
  EXPECT_TRUE(wait_until_hidden());
}

TEST_F(UpdateBar, ARuntimeUpdateFromTheServiceAppliesTheConfigurationAndShowsItsFailure) {
  // A configuration newer than any held: the check reports a runtime update.
  service_.runtime_config({{"config", {{"version", 900}}}, {"key_revision", 1}});
  int installs = 0;
  app().update_runtime_seams().install_credentials = [&installs] { ++installs; };
  app().update_runtime_seams().configuration = []() -> Json { throw Error("配置内容损坏"); };
  app()._start_visible_update_check();
  ASSERT_TRUE(wait_for_outcome());
  EXPECT_EQ(service_.manifest_requests().size(), 1u);
  EXPECT_EQ(installs, 1);
  EXPECT_EQ(*app().update_hide_delay_ms(), 6000);
  EXPECT_EQ(progress(), 100);
  EXPECT_EQ(status(), "运行配置已下载，但应用失败：配置内容损坏");
  EXPECT_EQ(window_->logged().find("后台更新检查暂时不可用"), std::string::npos);
}

TEST_F(UpdateBar, AnOfferedEntryBundleIsInstalledAndTheWorkspaceCatalogReloaded) {
  const std::string catalog = Json{{"version", 3}, {"marker", "bundle"}}.dump();
  const std::string package = make_zip({ZipMember::file("entry_catalog.json", catalog)});
  service_.package("/svc/pkg/v3.zip", package);
  service_.manifest(Json{
      {"entry_updates",
       Json::array({{{"version", 3}, {"url", "pkg/v3.zip"}, {"sha256", sha256_hex(package)}}})}});
  catalog::WorkspaceCatalog& workspace_catalog = *app().entry_catalog();
  const std::filesystem::path installed = entry_cache() / "entry_catalog.json";
  EXPECT_NE(workspace_catalog.CATALOG_FILE(), installed);

  // The bar is checked in place after the outcome: its 6 s hide stays far off (then it is
  // run by hand), so no busy event pass can hide the bar first.
  app().set_update_timer_scale(1000);
  app()._start_visible_update_check();
  ASSERT_TRUE(wait_for_outcome());
  EXPECT_EQ(service_.downloads("/svc/pkg/v3.zip"), 1u);
  EXPECT_EQ(read_file_bytes(installed), catalog);
  // The reload chose the installed catalog at once, without waiting for a change check.
  EXPECT_EQ(workspace_catalog.CATALOG_FILE(), installed);
  // The first check of the process also renewed the credentials: a runtime update as well.
  EXPECT_EQ(status(), "入口与运行配置更新完成");
  EXPECT_EQ(progress(), 100);
  EXPECT_EQ(*app().update_hide_delay_ms(), 6000);
  EXPECT_FALSE(place_info().empty());
  EXPECT_EQ(window_->logged().find("后台更新检查暂时不可用"), std::string::npos);
  app()._hide_global_update_bar();
  EXPECT_TRUE(wait_until_hidden());
}

TEST_F(UpdateBar, AHomeCardFromAnInstalledEntryBundleShowsWhenTheHomePageIsEnteredAgain) {
  // The bundle's catalog has one home entry of the six, with a square picture of its own
  // (among the bundle's managed pictures).
  const std::string catalog =
      Json{{"version", 3},
           {"home", Json::array({{{"name", "网页图片采集"}, {"id", "collect"},
                                  {"image", "managed/entry_cards/bundle_card.png"}}})}}
          .dump();
  const std::string package =
      make_zip({ZipMember::file("entry_catalog.json", catalog),
                ZipMember::file("ui_assets/managed/entry_cards/bundle_card.png",
                                fake_png_bytes(60, 60))});
  service_.package("/svc/pkg/v3.zip", package);
  service_.manifest(Json{
      {"entry_updates",
       Json::array({{{"version", 3}, {"url", "pkg/v3.zip"}, {"sha256", sha256_hex(package)}}})}});
  ASSERT_TRUE(window_->show_window());
  VisualWorkspace& space = app().workspace();
  const auto picture_on_card = [&](std::size_t index) -> std::pair<int, int> {
    tk::Canvas& card = *space.cards.at(index);
    for (const std::string& item : interp().call({card.path(), "find", "all"}).as_strings()) {
      if (interp().call({card.path(), "type", item}).str() != "image") continue;
      const std::string image = interp().call({card.path(), "itemcget", item, "-image"}).str();
      return {static_cast<int>(interp().call({"image", "width", image}).as_int()),
              static_cast<int>(interp().call({"image", "height", image}).as_int())};
    }
    return {0, 0};
  };
  interp().update();
  ASSERT_GT(space.cards.size(), 1u);
  EXPECT_NE(picture_on_card(0), std::make_pair(151, 151));

  app().set_update_timer_scale(1000);
  app()._start_visible_update_check();
  ASSERT_TRUE(wait_for_outcome());
  ASSERT_EQ(read_file_bytes(entry_cache() / "entry_catalog.json"), catalog);
  EXPECT_EQ(status(), "入口与运行配置更新完成");
  // Entering the home page again, as the bar asks: one card, the bundle's, fitted into the
  // 376x151 box of the 380x155 card once its picture, decoded off the event loop, lands.
  space.show_all_works();
  interp().update();
  space.show_home();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while ((space.cards.size() != 1 || picture_on_card(0) != std::make_pair(151, 151)) &&
         std::chrono::steady_clock::now() < until) {
    app()._drain_log_queue();
    interp().update();
  }
  ASSERT_EQ(space.cards.size(), 1u);
  EXPECT_TRUE(space.cards[0]->winfo_ismapped());
  EXPECT_EQ(picture_on_card(0), std::make_pair(151, 151));
  app()._hide_global_update_bar();
}

TEST_F(UpdateBar, TheBarStaysAboveEveryPageWhileItShows) {
  app().set_visible_update_check([](const UpdateProgress& progress) {
    progress(10, "正在检查软件更新……");
    return initial_in_app_update_status();
  });
  app().set_update_timer_scale(1000);
  ASSERT_TRUE(window_->show_window());
  VisualWorkspace& space = app().workspace();
  app()._start_visible_update_check();
  tk::Frame& bar = app().main_window().panels().update_status().update_status_frame();
  // What the pointer meets at the bar's centre: the bar or a widget in it.
  const auto bar_on_top = [&] {
    interp().update();
    const int x = bar.winfo_rootx() + bar.winfo_width() / 2;
    const int y = bar.winfo_rooty() + bar.winfo_height() / 2;
    const std::string met = interp().call({"winfo", "containing", x, y}).str();
    return met == bar.path() || met.rfind(bar.path() + ".", 0) == 0;
  };
  ASSERT_TRUE(bar_on_top());
  const std::function<void()> pages[] = {
      [&] { space.show_editor(); },       [&] { space.show_home(); },
      [&] { space.show_current_task(); }, [&] { space.show_all_works(); },
      [&] { space.show_img2img_home(); }, [&] { space.show_editor(); }};
  for (const auto& show : pages) {
    show();
    EXPECT_TRUE(bar_on_top()) << space.shown_page();
  }
  ASSERT_TRUE(wait_for_outcome());
  space.show_editor();
  EXPECT_TRUE(bar_on_top()) << "after the outcome";
  app()._hide_global_update_bar();
}

TEST_F(UpdateBar, TheOutcomeMatrixOfTextsDelaysAndTheLogLine) {
  struct Case {
    const char* name;
    bool runtime;
    bool entry;
    const char* error;
    const char* text;
    int delay;
    bool logged;
  };
  const Case cases[] = {
      {"runtime and entry, the apply failing", true, true, "", "入口与运行配置更新完成", 6000,
       false},
      {"runtime with an error", true, false, "清单请求失败",
       "运行配置已下载，但应用失败：配置内容损坏", 6000, false},
      {"entry with a later bundle failing", false, true, "入口更新包下载失败",
       "入口更新完成，重新进入相应板块即可加载新内容", 6000, false},
      {"an error alone", false, false, "清单请求失败", "正在检查", 300, true},
      {"nothing new", false, false, "", "正在检查", 1200, false},
  };
  // The timed start of the check stays out of the way.
  app().mark_visible_update_started();
  std::vector<std::string> order;
  app().update_runtime_seams().install_credentials = [&order] { order.push_back("apply"); };
  app().update_runtime_seams().configuration = []() -> Json { throw Error("配置内容损坏"); };
  for (const Case& c : cases) {
    const std::size_t before = window_->logged().size();
    app().main_window().panels().update_status().update_progress().configure({{"-value", 40}});
    app().main_window().vars().update_status_var.set("正在检查");
    app().forget_update_hide_delay();
    order.clear();
    app()._show_global_update_bar();
    UpdateCheckStatus result = initial_in_app_update_status();
    result["runtime_updated"] = c.runtime;
    result["entry_updated"] = c.entry;
    result["error"] = c.error;
    app()._finish_visible_update_check(result);
    EXPECT_EQ(status(), c.text) << c.name;
    EXPECT_EQ(progress(), c.runtime || c.entry ? 100 : 40) << c.name;
    EXPECT_EQ(order.size(), c.runtime ? 1u : 0u) << c.name;
    EXPECT_EQ(app().update_hide_delay_ms(), c.delay) << c.name;
    const std::string logged = window_->logged().substr(before);
    EXPECT_EQ(
        logged.find("后台更新检查暂时不可用，下次启动软件时会自动重试。") != std::string::npos,
        c.logged)
        << c.name << ": " << logged;
    // The error's own text is shown nowhere.
    if (*c.error != 0) {
      EXPECT_EQ(logged.find(c.error), std::string::npos) << c.name;
    }
    EXPECT_FALSE(place_info().empty()) << c.name;
    EXPECT_TRUE(wait_until_hidden()) << c.name;
  }
}

TEST_F(UpdateBar, ProgressReportsAreCutToWholePercentsWithinTheBar) {
  struct Case {
    double value;
    int shown;
  };
  for (const Case c : {Case{150, 100}, Case{-5, 0}, Case{42.9, 42}}) {
    app()._show_update_progress(c.value, "下载中");
    EXPECT_EQ(progress(), c.shown) << c.value;
    EXPECT_EQ(status(), "下载中");
    EXPECT_FALSE(place_info().empty());
  }
}

TEST_F(UpdateBar, AThrowingCheckStillHidesTheBarAndAStartedUpdaterClosesTheWindow) {
  app().set_visible_update_check([](const UpdateProgress& progress) -> UpdateCheckStatus {
    progress(10, "检查中");
    throw std::runtime_error("broken");
  });
  app()._start_visible_update_check();
  ASSERT_TRUE(wait_for_outcome());
  EXPECT_EQ(*app().update_hide_delay_ms(), 300);
  EXPECT_EQ(progress(), 10);
  EXPECT_TRUE(wait_until_hidden());

  UpdateCheckStatus started = initial_in_app_update_status();
  started["full_update_started"] = true;
  started["entry_updated"] = true;
  app().forget_update_hide_delay();
  app()._show_global_update_bar();
  app()._finish_visible_update_check(started);
  EXPECT_EQ(status(), "更新窗口已打开，正在关闭当前版本……");
  // The window goes later, with the bar still shown and no hide scheduled; the entry
  // update of the same outcome is not acted on.
  EXPECT_TRUE(app().alive());
  EXPECT_FALSE(place_info().empty());
  EXPECT_FALSE(app().update_hide_delay_ms().has_value());
  EXPECT_EQ(progress(), 10);
  for (int i = 0; i < 200 && app().alive(); ++i) {
    interp().update();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_FALSE(app().alive());
}

TEST(UpdateBarStart, TheCheckStartsHalfASecondAfterTheWindowIsBuilt) {
  MainWindowFixture f;
  const auto built = std::chrono::steady_clock::now();
  EXPECT_FALSE(f.app->visible_update_started());
  while (!f.app->visible_update_started() &&
         std::chrono::steady_clock::now() - built < std::chrono::seconds(5)) {
    f.interp->update();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(f.app->visible_update_started());
  EXPECT_GE(std::chrono::steady_clock::now() - built, std::chrono::milliseconds(450));
  EXPECT_EQ(f.app->main_window().vars().update_status_var.get(), "正在检查软件更新……");
}

TEST(UiRoad, PostsReachTheQueueOnlyUntilTheGateCloses) {
  tk::UiQueue queue;
  tk::UiPoster post;
  {
    tk::UiRoad gate(queue.poster());
    post = gate.poster();
    EXPECT_TRUE(post.post([] {}));
    EXPECT_EQ(queue.size(), 1u);
    gate.close();
    EXPECT_FALSE(post.post([] {}));
    EXPECT_EQ(queue.size(), 1u);
  }
  tk::UiPoster outliving;
  {
    tk::UiRoad gate(queue.poster());
    outliving = gate.poster();
  }
  // The gate is gone (as the window is): the post is dropped, and the queue untouched.
  EXPECT_FALSE(outliving.post([] {}));
  EXPECT_EQ(queue.size(), 1u);
}

TEST_F(UpdateBar, ACheckThatOutlivesTheWindowPostsNothingIntoIt) {
  auto release = std::make_shared<std::atomic<bool>>(false);
  // Held by the check alone once the window is gone: the thread lets go of it only after
  // its last post (the outcome's, which follows the report's).
  auto held_by_the_check = std::make_shared<int>(0);
  const std::weak_ptr<int> thread_running = held_by_the_check;
  app().set_visible_update_check([release, held_by_the_check](const UpdateProgress& progress) {
    while (!release->load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    progress(50, "下载中");
    return initial_in_app_update_status();
  });
  app()._start_visible_update_check();
  app().set_visible_update_check({});
  held_by_the_check.reset();
  const tk::UiPoster window_queue = app().window_ui_queue().poster();
  window_.reset();
  EXPECT_FALSE(window_queue.post([] {})) << "the window's queue ends with it";
  release->store(true);
  EXPECT_TRUE(wait_until([&] { return thread_running.expired(); }))
      << "the check's thread posted its report and its outcome and ended";
}

}  // namespace
}  // namespace velmar
