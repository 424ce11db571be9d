#pragma once

// The fixture of the half-price tests: a temporary input and output folder, a fake service
// on loopback, a fixed clock, the collected settings of an image-to-image run against that
// service, and the fake host and link.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "base/clock.h"
#include "base/json.h"
#include "batch_mode/environment.h"
#include "batch_mode/test_support.h"
#include "image_client/results.h"
#include "testing/fake_service.h"
#include "testing/png_writer.h"
#include "testing/temp_dir.h"

namespace velmar::batch::test {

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
