#include "page_hosts/title_writer_host.h"

#include <gtest/gtest.h>

#include "page_hosts/test_support.h"

namespace velmar {
namespace {

using TitleWriterHostTest = page_hosts_testing::HostsTest;

TEST_F(TitleWriterHostTest, TheKeysAndTheThemeAreTheApplicationsAtEachAsk) {
  AppTitleWriterHost host(app);
  app.keys = {{"openai", "sk-one"}, {"volcengine", "volc-one"}};
  app.theme = "light";
  EXPECT_EQ(host.title_keys(),
            (titles::TitleKeys{{"openai", "sk-one"}, {"volcengine", "volc-one"}}));
  EXPECT_EQ(host.ui_theme(), "light");
  // Rotated keys and a new look are used from the next ask on.
  app.keys = {{"openai", "sk-two"}, {"volcengine", ""}};
  app.theme = "dark";
  EXPECT_EQ(host.title_keys(), (titles::TitleKeys{{"openai", "sk-two"}, {"volcengine", ""}}));
  EXPECT_EQ(host.ui_theme(), "dark");
}

TEST_F(TitleWriterHostTest, ThePagePostsOntoTheApplicationsQueueAndAsksTheProcessDialogs) {
  AppTitleWriterHost host(app);
  EXPECT_EQ(&host.ui_queue(), &app.window_ui_queue());
  EXPECT_EQ(&host.dialogs(), &dialogs);
  int ran = 0;
  host.ui_queue().push([&ran] { ++ran; });
  ASSERT_EQ(app.queue.size(), 1u);
  drain();
  EXPECT_EQ(ran, 1);
  // Once the application has closed its queue, nothing posted reaches it.
  app.queue.close();
  host.ui_queue().push([&ran] { ++ran; });
  drain();
  EXPECT_EQ(ran, 1);
}

}  // namespace
}  // namespace velmar
