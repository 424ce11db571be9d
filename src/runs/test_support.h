#pragma once

// Test support of the runs: a clock that runs a thousand times faster than real time, a clock
// the test moves by hand, a thread-safe recorder of a run's events, and the settings record
// of a batch on the fake image service.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/json.h"
#include "runs/run_events.h"

namespace velmar::runs::test {

/// Real time sped up `factor` times: a sleep of s seconds lasts s / factor in real time (or
/// ends when its stop event is set), and `now` and `monotonic` advance `factor` seconds per
/// real second. So a task thread's real work takes almost no time on this clock, while the
/// run's waits (0.2 s polls, 3 s between rounds, 180 s to background waiting) pass quickly.
class FastClock : public Clock {
 public:
  explicit FastClock(double factor = 1000) : FastClock(factor, factor) {}
  /// Sleeps pass `factor` times faster while the clock's time runs `time_factor` times
  /// faster (1: at the real rate, so no time limit measured on it runs out however slow the
  /// machine is).
  FastClock(double factor, double time_factor) : factor_(factor), time_factor_(time_factor) {}
  double now() override { return 1'700'000'000.0 + elapsed(); }
  double monotonic() override { return 1000.0 + elapsed(); }
  bool sleep(double seconds, StopEvent* stop = nullptr) override {
    {
      std::lock_guard lock(mutex_);
      sleeps_.push_back(seconds);
    }
    return real_clock().sleep(seconds / factor_, stop);
  }
  /// The durations asked for, in order.
  std::vector<double> sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
  }

 private:
  double elapsed() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count() *
           time_factor_;
  }
  const double factor_;
  const double time_factor_;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  mutable std::mutex mutex_;
  std::vector<double> sleeps_;
};

/// A clock whose time moves only when the test says so. While held, every `sleep` records its
/// request and blocks until the test finishes it (`finish_sleep`) or its stop event is set; so
/// the code under test takes its next step only when the test lets time pass or an event wakes
/// it, and the test can wait until it sleeps (`wait_for_sleeps`). A sleep that passes at once
/// (all of them once the clock runs freely, or those of one length) acts as on `FakeClock`: it
/// advances the time, and a set stop event ends it unrecorded.
class SteppedClock : public Clock {
 public:
  explicit SteppedClock(bool held = true) : held_(held) {}
  double now() override { return 1'700'000'000.0 + elapsed(); }
  double monotonic() override { return 1000.0 + elapsed(); }
  bool sleep(double seconds, StopEvent* stop = nullptr) override {
    std::unique_lock lock(mutex_);
    if (passes_at_once(seconds)) {
      if (stop != nullptr && stop->is_set()) return true;
      sleeps_.push_back(seconds);
      if (seconds > 0) elapsed_ += seconds;
      return false;
    }
    sleeps_.push_back(seconds);
    const double end = elapsed_ + seconds;
    pending_.push_back(end);
    changed_.notify_all();
    // A stop event wakes only its own waiters: it is looked at again every millisecond.
    while (!passes_at_once(seconds) && elapsed_ < end && !(stop != nullptr && stop->is_set())) {
      changed_.wait_for(lock, std::chrono::milliseconds(1));
    }
    pending_.erase(std::find(pending_.begin(), pending_.end(), end));
    if (passes_at_once(seconds)) elapsed_ = std::max(elapsed_, end);
    changed_.notify_all();
    return stop != nullptr && stop->is_set();
  }

  /// Waits up to `seconds` of real time until `count` sleeps have begun in all.
  bool wait_for_sleeps(std::size_t count, double seconds = 30) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::duration<double>(seconds),
                             [&] { return sleeps_.size() >= count; });
  }
  /// Moves the time to the end of the earliest sleep now pending, which it ends.
  void finish_sleep() {
    std::lock_guard lock(mutex_);
    if (pending_.empty()) return;
    elapsed_ = std::max(elapsed_, *std::min_element(pending_.begin(), pending_.end()));
    changed_.notify_all();
  }
  /// Moves the time on by `seconds`, as if they had passed (pending sleeps that end by then end).
  void advance(double seconds) {
    std::lock_guard lock(mutex_);
    elapsed_ += seconds;
    changed_.notify_all();
  }
  /// From now on every sleep of `seconds` passes at once (a pending one too).
  void pass_at_once(double seconds) {
    std::lock_guard lock(mutex_);
    passing_ = seconds;
    changed_.notify_all();
  }
  /// From now on every sleep waits for the test again.
  void hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
    passing_.reset();
  }
  /// From now on every sleep passes at once (the pending ones too).
  void run_freely() {
    std::lock_guard lock(mutex_);
    held_ = false;
    changed_.notify_all();
  }
  /// The durations asked for, in order.
  std::vector<double> sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
  }

 private:
  bool passes_at_once(double seconds) const { return !held_ || (passing_ && *passing_ == seconds); }
  double elapsed() const {
    std::lock_guard lock(mutex_);
    return elapsed_;
  }
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool held_;
  std::optional<double> passing_;
  double elapsed_ = 0;
  std::vector<double> pending_;
  std::vector<double> sleeps_;
};

/// Every event of a run, recorded from any thread.
class RecordingEvents : public RunEvents {
 public:
  struct Notice {
    NoticeKind kind;
    std::string title;
    std::string text;
  };

  void log_line(const std::string& message) override { add(window_, message); }
  void begin_run_log(std::string_view mode) override {
    add(run_, "开始运行，模式：" + std::string(mode));
  }
  void run_log_line(const std::string& message) override { add(run_, message); }
  void progress(std::optional<long long> maximum, long long value) override {
    std::lock_guard lock(mutex_);
    if (maximum) maximum_ = *maximum;
    values_.push_back(value);
  }
  void background_waiting(int delta) override {
    std::lock_guard lock(mutex_);
    deltas_.push_back(delta);
  }
  void preview_ready(const std::filesystem::path& path) override {
    std::lock_guard lock(mutex_);
    previews_.push_back(path);
  }
  void status_text(const std::string& status) override { add(statuses_, status); }
  void notice(NoticeKind kind, const std::string& title, const std::string& text) override {
    std::lock_guard lock(mutex_);
    notices_.push_back(Notice{kind, title, text});
  }
  /// One `ended_as`.
  struct ToldEnd {
    RunEnd how = RunEnd::none;
    long long unfinished = 0;
    bool resumable = true;
    long long at_service = 0;
  };
  void ended_as(RunEnd how, long long unfinished, bool resumable, long long at_service) override {
    std::lock_guard lock(mutex_);
    told_ends_.push_back(ToldEnd{how, unfinished, resumable, at_service});
  }
  void run_ended(bool owns_slot) override {
    std::lock_guard lock(mutex_);
    ++ended_;
    owns_slot_ = owns_slot;
    changed_.notify_all();
  }

  std::vector<std::string> window_lines() const { return copy(window_); }
  std::vector<std::string> run_lines() const { return copy(run_); }
  std::vector<std::string> statuses() const { return copy(statuses_); }
  std::vector<int> background_deltas() const {
    std::lock_guard lock(mutex_);
    return deltas_;
  }
  /// The sum of the background deltas: the counter as the window would show it.
  int background_count() const {
    std::lock_guard lock(mutex_);
    int sum = 0;
    for (int delta : deltas_) sum += delta;
    return sum;
  }
  std::vector<long long> progress_values() const {
    std::lock_guard lock(mutex_);
    return values_;
  }
  std::optional<long long> progress_maximum() const {
    std::lock_guard lock(mutex_);
    return maximum_;
  }
  std::vector<std::filesystem::path> previews() const {
    std::lock_guard lock(mutex_);
    return previews_;
  }
  std::vector<Notice> notices() const {
    std::lock_guard lock(mutex_);
    return notices_;
  }
  std::vector<ToldEnd> told_ends() const {
    std::lock_guard lock(mutex_);
    return told_ends_;
  }
  int times_ended() const {
    std::lock_guard lock(mutex_);
    return ended_;
  }
  bool owned_slot() const {
    std::lock_guard lock(mutex_);
    return owns_slot_;
  }
  /// Waits up to `seconds` of real time until the run has ended.
  bool wait_ended(double seconds = 60) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::duration<double>(seconds),
                             [this] { return ended_ > 0; });
  }

  /// How many run-log lines begin with `prefix`.
  int run_lines_starting(const std::string& prefix) const { return starting(run_, prefix); }
  int window_lines_starting(const std::string& prefix) const { return starting(window_, prefix); }
  /// Whether some run-log line contains `part`.
  bool run_log_has(const std::string& part) const {
    std::lock_guard lock(mutex_);
    return std::any_of(run_.begin(), run_.end(), [&](const std::string& line) {
      return line.find(part) != std::string::npos;
    });
  }
  /// Waits up to `seconds` of real time until `condition()` holds.
  template <typename Condition>
  static bool eventually(Condition condition, double seconds = 30) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

 private:
  void add(std::vector<std::string>& lines, const std::string& line) {
    std::lock_guard lock(mutex_);
    lines.push_back(line);
  }
  std::vector<std::string> copy(const std::vector<std::string>& lines) const {
    std::lock_guard lock(mutex_);
    return lines;
  }
  int starting(const std::vector<std::string>& lines, const std::string& prefix) const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.rfind(prefix, 0) == 0;
    }));
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> window_;
  std::vector<std::string> run_;
  std::vector<std::string> statuses_;
  std::vector<int> deltas_;
  std::vector<long long> values_;
  std::optional<long long> maximum_;
  std::vector<std::filesystem::path> previews_;
  std::vector<Notice> notices_;
  std::vector<ToldEnd> told_ends_;
  int ended_ = 0;
  bool owns_slot_ = false;
};

/// The settings record of an image-to-image batch as collection makes it (manual prompts,
/// one reference per product, the storage mode "总文件夹"), on the service at `base_url`.
inline Json batch_settings(const std::filesystem::path& input_dir,
                           const std::filesystem::path& output_dir,
                           const std::string& base_url = "http://127.0.0.1:9/v1",
                           std::vector<std::string> prompts = {"白底主图"}) {
  Json settings = Json::object();
  settings["work_mode"] = "图生图";
  settings["provider"] = "中转站";
  settings["api_key"] = "sk-test";
  settings["base_url"] = base_url;
  settings["model"] = "gpt-image-2";
  settings["input_dir"] = input_dir.string();
  settings["output_dir"] = output_dir.string();
  settings["reference_dir"] = "";
  settings["tertiary_style_reference"] = "";
  settings["tertiary_prompt_jobs"] = Json::array();
  settings["optional_reference_enabled"] = false;
  settings["group_mode"] = "每张图片一个产品";
  settings["prompt_mode"] = "每组跑全部提示词";
  settings["size"] = "1024x1024";
  settings["quality"] = "high";
  settings["format"] = "jpg";
  settings["background"] = "正常";
  settings["storage_mode"] = "总文件夹";
  settings["ref_mode"] = "单参考图";
  settings["max_refs"] = 1;
  settings["timeout"] = 30;
  settings["retries"] = 0;
  settings["delay"] = 0.0;
  settings["concurrency"] = 3;
  settings["output_language"] = "English";
  settings["prompt_source_mode"] = "手动10条提示词";
  settings["prompt_rule_entry"] = "";
  settings["custom_img2img_entry"] = false;
  settings["root_images_only"] = false;
  settings["builtin_prompt_count"] =
      static_cast<long long>(std::max<std::size_t>(10, prompts.size()));
  Json user_prompts = Json::array();
  for (const std::string& prompt : prompts) user_prompts.push_back(prompt);
  settings["user_prompts"] = user_prompts;
  return settings;
}

/// Scripted answers by name for calls made on task threads: each call of a name takes the
/// name's next step (the last one repeating) and is counted; a held call waits, counted as
/// holding, until the test releases it (every held call at once, or those of one name).
template <typename Step>
class ScriptedCalls {
 public:
  /// `hold_limit`: how long a held call waits to be released.
  explicit ScriptedCalls(std::map<std::string, std::vector<Step>> script,
                         std::chrono::milliseconds hold_limit = std::chrono::seconds(60))
      : script_(std::move(script)), hold_limit_(hold_limit) {}

  /// The names of the script, in their order.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : script_) out.push_back(entry.first);
    return out;
  }
  /// Counts one call of `name` (a name of the script) and returns its step.
  Step next(const std::string& name) {
    std::lock_guard lock(mutex_);
    const std::vector<Step>& steps = script_.at(name);
    const int call = calls_[name]++;
    return steps[std::min<std::size_t>(static_cast<std::size_t>(call), steps.size() - 1)];
  }
  /// Waits until the test releases every held call or those of `name`; a call never released
  /// goes on after a minute and fails the test naming the call, so that a failing test ends
  /// with a message instead of hanging on its threads.
  void hold(const std::string& name) {
    std::unique_lock lock(mutex_);
    ++holding_;
    const bool released = changed_.wait_for(
        lock, hold_limit_, [&] { return released_ || released_names_.count(name) > 0; });
    --holding_;
    if (!released) ADD_FAILURE() << "the held call " << name << " was never released";
  }
  /// Lets every held call (and every later one) go on.
  void release_all() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  /// Lets the held calls of `name` (and its later ones) go on.
  void release(const std::string& name) {
    std::lock_guard lock(mutex_);
    released_names_.insert(name);
    changed_.notify_all();
  }
  /// The calls waiting in `hold` now.
  int holding() const {
    std::lock_guard lock(mutex_);
    return holding_;
  }
  /// The calls of `name` so far.
  int calls(const std::string& name) const {
    std::lock_guard lock(mutex_);
    const auto found = calls_.find(name);
    return found == calls_.end() ? 0 : found->second;
  }

 private:
  /// Read only after the construction.
  const std::map<std::string, std::vector<Step>> script_;
  const std::chrono::milliseconds hold_limit_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  /// Guarded by `mutex_`.
  bool released_ = false;
  /// Guarded by `mutex_`.
  std::set<std::string> released_names_;
  /// Guarded by `mutex_`.
  int holding_ = 0;
  /// Guarded by `mutex_`.
  std::map<std::string, int> calls_;
};

}  // namespace velmar::runs::test
