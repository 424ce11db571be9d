#pragma once

// Test support of the half-price mode: test doubles of its window side (a link that records
// log lines and queues posted calls from any thread, and a host that records button states,
// progress and saved settings, and runs the queued calls the way the queue pump does), and
// the fixture of its tests (a temporary input and output folder, a fake service on loopback,
// a fixed clock, the collected settings of an image-to-image run against that service, and
// the fake host and link).

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "base/clock.h"
#include "base/json.h"
#include "batch_mode/environment.h"
#include "batch_mode/host.h"
#include "image_client/results.h"
#include "settings/settings_member.h"
#include "testing/fake_service.h"
#include "testing/png_writer.h"
#include "testing/temp_dir.h"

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
  const Settings& app_settings() override { return app; }
  void save_settings(const Settings& settings) override {
    if (fail_save) throw std::runtime_error("settings.json 无法写入");
    saved.push_back(settings);
  }
  void save_settings_members(const Json& members) override {
    assign_settings_members(app, members);
    save_settings(app);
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

/// The service key of the tests; no log line may ever hold it.
inline constexpr std::string_view KEY = "sk-batch-SECRET-4711";

/// An opaque 8 × 8 RGB PNG: white with a black centre (its backdrop keys out).
inline std::string opaque_png() {
  std::string samples;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const bool centre = x >= 2 && x < 6 && y >= 2 && y < 6;
      samples += centre ? std::string(3, '\0') : std::string(3, '\xff');
    }
  }
  return stored_png_bytes(8, 8, 2, samples);
}

/// An OpenAI-style output line of sub-task `id` answered 200, whose body carries `data`.
inline Json output_line(const std::string& id, const Json& data) {
  return {{"custom_id", id}, {"response", {{"status_code", 200}, {"body", {{"data", data}}}}}};
}

/// An inlined Gemini response whose only candidate has `parts`.
inline Json with_parts(Json parts) {
  return {
      {"response", {{"candidates", Json::array({{{"content", {{"parts", std::move(parts)}}}}})}}}};
}

/// A Gemini part carrying `data` as its inline image (under `key`).
inline Json image_part(const std::string& data, const char* key = "inlineData") {
  return {{key, {{"mimeType", "image/png"}, {"data", data}}}};
}

class BatchTest : public ::testing::Test {
 protected:
  BatchTest() {
    std::filesystem::create_directories(input());
    environment.clock = &clock;
    environment.send = send_stable_request;
    environment.stream = [](const HttpRequest& request, const HttpStreamSink& sink) {
      return stable_session().stream(request, sink);
    };
  }

  std::filesystem::path input() const { return temp / "in"; }
  std::filesystem::path output() const { return temp / "out"; }
  std::filesystem::path jobs() const { return output() / "_batch_jobs"; }

  /// Writes an input image `name` with `bytes`.
  std::filesystem::path image(const std::string& name, std::string_view bytes) const {
    return temp.write(std::filesystem::path("in") / name, bytes);
  }

  /// The collected settings of an OpenAI-style run through the relay against the fake.
  Settings openai_settings() const {
    return Json{{"work_mode", "图生图"},
                {"provider", "中转站"},
                {"generation_mode", "半价省钱模式"},
                {"api_key", KEY},
                {"base_url", service.url("/v1/images/edits")},
                {"model", "gpt-image-1"},
                {"timeout", 30},
                {"input_dir", input().string()},
                {"output_dir", output().string()},
                {"group_mode", "每张图片一个产品"},
                {"max_refs", 1},
                {"format", "jpg"},
                {"background", "正常"},
                {"size", "1024x1024"},
                {"quality", "high"},
                {"prompt_source_mode", "手动10条提示词"},
                {"prompt_rule_entry", ""},
                {"user_prompts", Json::array({"画一个杯子", "换个角度"})}};
  }

  /// The same for the Gemini route.
  Settings gemini_settings() const {
    Settings settings = openai_settings();
    settings["provider"] = "Gemini";
    settings["base_url"] = service.url("/v1beta");
    settings["model"] = "gemini-2.5-flash-image";
    return settings;
  }

  /// The log lines so far.
  std::vector<std::string> lines() const { return host.link->lines(); }

  /// Whether some log line contains `part`.
  bool logged(std::string_view part) const {
    const std::vector<std::string> all = lines();
    return std::any_of(all.begin(), all.end(), [&](const std::string& line) {
      return line.find(part) != std::string::npos;
    });
  }

  /// A text whose key begins eight characters before the `cut`-th character: a scrub after
  /// the cut would keep "sk-batch".
  static std::string key_across(std::size_t cut) {
    return std::string(cut - 8, 'x') + std::string(KEY);
  }

  /// Fails the test when a log line holds the key's first six characters; returns how many
  /// lines show a cut after the scrubbed key ("xxx***").
  int lines_cut_after_the_scrubbed_key() const {
    int cut = 0;
    for (const std::string& line : lines()) {
      EXPECT_EQ(line.find(KEY.substr(0, 6)), std::string::npos) << line;
      cut += line.find("xxx***") != std::string::npos ? 1 : 0;
    }
    return cut;
  }

  /// Fails the test when any log line holds the key.
  void expect_key_never_logged() const {
    for (const std::string& line : lines()) {
      EXPECT_EQ(line.find(KEY), std::string::npos) << line;
    }
  }

  /// The files of the job folder, sorted by name.
  std::vector<std::string> job_folder_names() const {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(jobs(), error)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir temp;
  FakeService service;
  mutable FakeClock clock;
  BatchEnvironment environment;
  FakeHost host;
};

}  // namespace velmar::batch::test
