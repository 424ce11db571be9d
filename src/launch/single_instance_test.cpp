#include "launch/single_instance.h"

#include <gtest/gtest.h>

#include "platform/instance_lock.h"
#include "platform/message_box.h"
#include "platform/scoped_env_for_test.h"
#include "testing/temp_dir.h"

namespace velmar {
namespace {

using platform::PreWindowMessageKind;

/// A private lock folder and a message recorder for each test.
class SingleInstanceGuard : public ::testing::Test {
 protected:
  void SetUp() override { platform::set_pre_window_messages(&messages_); }
  void TearDown() override {
    release_single_instance_for_testing();
    platform::set_pre_window_messages(nullptr);
  }

  TempDir runtime_dir_;
  platform::ScopedEnv xdg_{"XDG_RUNTIME_DIR", runtime_dir_.path().string()};
  platform::RecordingPreWindowMessages messages_;
};

TEST_F(SingleInstanceGuard, FirstStartHoldsTheLockAndASecondIsRefusedWithTheMessage) {
  EXPECT_EQ(acquire_single_instance(), SingleInstance::acquired);
  EXPECT_TRUE(messages_.shown.empty());
  EXPECT_TRUE(std::filesystem::exists(runtime_dir_ /
                                      platform::instance_lock_file_name(SINGLE_INSTANCE_NAME)));

  // Another holder of the same name (another process would see the same).
  EXPECT_EQ(platform::InstanceLock::acquire(SINGLE_INSTANCE_NAME).result(),
            platform::LockResult::already_exists);
  EXPECT_EQ(acquire_single_instance(), SingleInstance::refused);
  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_EQ(messages_.shown[0].kind, PreWindowMessageKind::info);
  EXPECT_EQ(messages_.shown[0].title, "VelmarAI");
  EXPECT_EQ(messages_.shown[0].text, "软件已经在运行，请勿重复打开。");
}

TEST_F(SingleInstanceGuard, StartAfterTheFirstHolderEndedSucceeds) {
  { platform::InstanceLock earlier = platform::InstanceLock::acquire(SINGLE_INSTANCE_NAME); }
  EXPECT_EQ(acquire_single_instance(), SingleInstance::acquired);
}

TEST_F(SingleInstanceGuard, LockThatCannotBeCreatedIsReportedNotSilent) {
  std::filesystem::create_directories(runtime_dir_ /
                                      platform::instance_lock_file_name(SINGLE_INSTANCE_NAME));
  EXPECT_EQ(acquire_single_instance(), SingleInstance::failed);
  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_EQ(messages_.shown[0].kind, PreWindowMessageKind::error);
  EXPECT_EQ(messages_.shown[0].title, "VelmarAI");
  EXPECT_TRUE(messages_.shown[0].text.starts_with("无法确认软件是否已经在运行（单实例锁创建失败："))
      << messages_.shown[0].text;
}

}  // namespace
}  // namespace velmar
