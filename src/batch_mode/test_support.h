#pragma once

// Test doubles of the half-price mode's window side: a link that records log lines and
// queues posted calls from any thread, and a host that records button states, progress and
// saved settings, and runs the queued calls the way the queue pump does.

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "batch_mode/host.h"

namespace velmar::batch::test {

/// Records log lines and queues posted calls; any thread.
class FakeLink : public BatchWorkerLink {
 public:
  void log(std::string_view message) override {
    std::lock_guard lock(mutex_);
    lines_.emplace_back(message);
  }
  void post(HostCall call) override {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(call));
  }
  /// Set, or set once `groups_before_stop` earlier asks have been answered (-1: never).
  bool stop_requested() const override {
    if (stop.load()) return true;
    return groups_before_stop.load() >= 0 && asks_.fetch_add(1) >= groups_before_stop.load();
  }

  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::vector<HostCall> take_posted() {
    std::lock_guard lock(mutex_);
    return std::exchange(posted_, {});
  }
  std::size_t posted_count() const {
    std::lock_guard lock(mutex_);
    return posted_.size();
  }

  std::atomic<bool> stop{false};
  std::atomic<int> groups_before_stop{-1};

 private:
  mutable std::atomic<int> asks_{0};
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  std::vector<HostCall> posted_;
};

/// The application object as the tests see it. Event-loop side: the test thread.
class FakeHost : public BatchModeHost {
 public:
  Settings collect_settings() override {
    ++collections;
    return collected;
  }
  runs::WorkerSlot& worker() override { return slot; }
  std::shared_ptr<BatchWorkerLink> worker_link() override { return link; }
  void clear_stop_flag() override { link->stop = false; }
  void set_button_state(BatchButton button, ButtonState state) override { buttons[button] = state; }
  void set_progress_maximum(double maximum) override { progress_maximum = maximum; }
  void set_progress_value(double value) override { progress_values.push_back(value); }
  std::string generation_mode() override { return mode; }
  BatchJobMemory& job_memory() override { return memory; }
  Settings& app_settings() override { return app; }
  void save_settings(const Settings& settings) override {
    if (fail_save) throw std::runtime_error("settings.json 无法写入");
    saved.push_back(settings);
  }

  /// Runs the posted calls in order as the queue pump does: a failing call is logged and the
  /// rest still run.
  void drain() {
    for (HostCall& call : link->take_posted()) {
      try {
        call(*this);
      } catch (const std::exception& error) {
        link->log(std::string("界面更新失败，已忽略：") + error.what());
      }
    }
  }
  /// Waits for the slot's thread, then drains. False when it did not end in time.
  bool finish_worker() {
    const bool ended =
        slot.current() == nullptr || slot.current()->wait_ended(std::chrono::seconds(60));
    drain();
    return ended;
  }
  /// The state of `button`, or nullopt when never set.
  std::optional<ButtonState> button(BatchButton which) const {
    const auto found = buttons.find(which);
    if (found == buttons.end()) return std::nullopt;
    return found->second;
  }

  std::shared_ptr<FakeLink> link = std::make_shared<FakeLink>();
  Settings collected = Json::object();
  int collections = 0;
  runs::WorkerSlot slot;
  std::map<BatchButton, ButtonState> buttons;
  double progress_maximum = -1;
  std::vector<double> progress_values;
  std::string mode = "实时生成";
  BatchJobMemory memory;
  Settings app = Json::object();
  std::vector<Settings> saved;
  bool fail_save = false;
};

}  // namespace velmar::batch::test
