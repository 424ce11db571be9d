#pragma once

// One image-to-image run at a time on the resume records of one records root. A start beside
// a stopping run goes on at once, but when both runs use the same records root (a
// "继续未完成" right after a stop), the newer run opens the records only after the older run
// has ended, so that the two never read and write one batch record at the same time.
//
// Thread rule: any thread; one gate for the whole process.

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_set>

#include "base/clock.h"

namespace velmar::runs {

/// The log line of a run that waits for an older run on its records root.
inline constexpr std::string_view RECORDS_ROOT_WAIT_LOG =
    "上一轮任务仍在保存结果，本轮将在其结束后再打开任务记录。";

/// The step, in seconds, of a wait for a records root.
inline constexpr double RECORDS_ROOT_WAIT_STEP = 0.2;

/// See the file comment.
class RecordsRootGate {
 public:
  /// The hold of one run on one records root; gives it back when it ends.
  class Hold {
   public:
    Hold() = default;
    Hold(Hold&& other) noexcept;
    Hold& operator=(Hold&& other) noexcept;
    ~Hold();
    /// Whether this hold has the root (false when the wait was ended by the stop event).
    bool held() const { return gate_ != nullptr; }

   private:
    friend class RecordsRootGate;
    Hold(RecordsRootGate* gate, std::string key) : gate_(gate), key_(std::move(key)) {}
    RecordsRootGate* gate_ = nullptr;
    std::string key_;
  };

  /// Takes `records_root`, waiting in steps of `RECORDS_ROOT_WAIT_STEP` on `clock` while
  /// another run holds it (`on_wait` is called once, before the first wait). A set `stop`
  /// ends the wait: the returned hold then holds nothing.
  Hold acquire(const std::filesystem::path& records_root, Clock& clock, StopEvent* stop,
               const std::function<void()>& on_wait = {});

  /// Whether some run holds `records_root`.
  bool is_held(const std::filesystem::path& records_root) const;

 private:
  void release(const std::string& key);
  bool try_take(const std::string& key);

  mutable std::mutex mutex_;
  /// Guarded by `mutex_`.
  std::unordered_set<std::string> held_;
};

/// The gate of the process.
RecordsRootGate& records_root_gate();

}  // namespace velmar::runs
