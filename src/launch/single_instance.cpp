/*
 * Turns the result of one lock attempt into a start decision. An acquired lock is parked in a
 * process-wide slot; the other two results each show one message and leave that slot untouched.
 * Nothing here ends the process, so the caller must act on the returned value.
 */
#include "launch/single_instance.h"

#include <optional>

#include "platform/instance_lock.h"
#include "platform/message_box.h"

namespace velmar {
namespace {

// Held for the life of the process once the guard succeeded; never released.
std::optional<platform::InstanceLock>& instance_handle() {
  // Allocated with new and not deleted, so no static destructor drops the lock while the process
  // is still shutting down.
  static auto* handle = new std::optional<platform::InstanceLock>();
  return *handle;
}

}  // namespace

std::string lock_failure_text(const std::string& reason) {
  return "无法确认软件是否已经在运行（单实例锁创建失败：" + reason + "），软件将退出。";
}

SingleInstance acquire_single_instance(const std::filesystem::path& temp_root) {
  platform::InstanceLock lock = platform::InstanceLock::acquire(SINGLE_INSTANCE_NAME, temp_root);
  switch (lock.result()) {
    case platform::LockResult::acquired:
      instance_handle().emplace(std::move(lock));
      return SingleInstance::acquired;
    case platform::LockResult::already_exists: {
      {
        // The inner scope ends the refused handle's life before show() is called, so it is not
        // held while the message is up.
        platform::InstanceLock dropped = std::move(lock);
      }
      platform::pre_window_messages().show(platform::PreWindowMessageKind::info, "VelmarAI",
                                           ALREADY_RUNNING_TEXT);
      return SingleInstance::refused;
    }
    case platform::LockResult::failed:
      break;
  }
  // Without the fallback an empty error text would leave nothing after the colon in the message.
  const std::string reason = lock.error_text().empty() ? "未知原因" : lock.error_text();
  platform::pre_window_messages().show(platform::PreWindowMessageKind::error, "VelmarAI",
                                       lock_failure_text(reason));
  return SingleInstance::failed;
}

void release_single_instance_for_testing() { instance_handle().reset(); }

}  // namespace velmar
