/*
 * Checks the naming of job files, their text form, the lenient manifest reader and the choice of
 * the latest job. The naming and memory tests use paths under "/o" that need not exist, because
 * those functions only compute paths. The `LatestJob` tests work on real files in a temporary
 * folder: `record` creates files of a chosen age, the tests set `memory` and `app`, and `latest`
 * runs the search with both.
 */
#include "batch_mode/job_files.h"

#include <gtest/gtest.h>

#include <chrono>

#include "base/atomic_file.h"
#include "base/path_text.h"
#include "base/time_format.h"
#include "settings/batch_options_parse.h"
#include "testing/temp_dir.h"

namespace velmar::batch {
namespace {

namespace fs = std::filesystem;

TEST(JobNames, DerivedFromTheRecordsStem) {
  struct Case {
    const char* record;
    const char* snapshot;
    const char* manifest;
    const char* output;
    const char* errors;
  };
  // The second record holds "_job" twice, which pins that every occurrence is replaced, while the
  // snapshot name keeps both.
  const Case cases[] = {
      {"X_job.json", "X_job_latest.json", "X_manifest.json", "X_output.jsonl", "X_errors.jsonl"},
      {"A_job_B_job.json", "A_job_B_job_latest.json", "A_manifest_B_manifest.json",
       "A_output_B_output.jsonl", "A_errors_B_errors.jsonl"},
      {"任务_job.json", "任务_job_latest.json", "任务_manifest.json", "任务_output.jsonl",
       "任务_errors.jsonl"},
  };
  for (const Case& c : cases) {
    const DerivedJobFiles files = derived_job_files(fs::path("/o/_batch_jobs") / c.record);
    EXPECT_EQ(files.snapshot, fs::path("/o/_batch_jobs") / c.snapshot) << c.record;
    EXPECT_EQ(files.manifest, fs::path("/o/_batch_jobs") / c.manifest) << c.record;
    EXPECT_EQ(files.output, fs::path("/o/_batch_jobs") / c.output) << c.record;
    EXPECT_EQ(files.errors, fs::path("/o/_batch_jobs") / c.errors) << c.record;
  }
  const BatchJobFiles written = batch_job_files("/o/_batch_jobs", "J");
  EXPECT_EQ(written.request_file, fs::path("/o/_batch_jobs/J_input.jsonl"));
  EXPECT_EQ(written.manifest_file, fs::path("/o/_batch_jobs/J_manifest.json"));
  EXPECT_EQ(written.job_file, fs::path("/o/_batch_jobs/J_job.json"));
  // What a submission writes is what a query derives.
  EXPECT_EQ(derived_job_files(written.job_file).manifest, written.manifest_file);
}

TEST(JobNames, ByRouteAndLocalTime) {
  const double when = 1'700'000'000.0;
  // The expected stamp comes from the same formatter, so the test holds in any time zone.
  const std::string stamp = format_time(when, "%Y%m%d_%H%M%S");
  EXPECT_EQ(batch_job_name(BatchRoute::openai, when), "Velmar_Suite_OpenAI_" + stamp);
  EXPECT_EQ(batch_job_name(BatchRoute::gemini, when), "Velmar_Suite_" + stamp);
  // Eight date digits, an underscore and six time digits make 15.
  EXPECT_EQ(stamp.size(), 15u);
  EXPECT_EQ(batch_route_of_provider("中转站"), BatchRoute::openai);
  EXPECT_EQ(batch_route_of_provider("OpenAI"), BatchRoute::openai);
  EXPECT_EQ(batch_route_of_provider("Gemini"), BatchRoute::gemini);
  EXPECT_EQ(batch_route_of_provider("火山引擎"), std::nullopt);
  // Provider names match by exact case.
  EXPECT_EQ(batch_route_of_provider("gemini"), std::nullopt);
}

TEST(JobFileText, IndentTwoWithLineFeedsAndNonAsciiKept) {
  // The empty object also pins that an empty container stays on one line.
  EXPECT_EQ(job_file_text(Json{{"a", Json::array({1, "透明背景"})}, {"b", Json::object()}}),
            "{\n  \"a\": [\n    1,\n    \"透明背景\"\n  ],\n  \"b\": {}\n}");
}

TEST(Manifest, ReadLeniently) {
  TempDir temp;
  EXPECT_TRUE(read_manifest(temp / "missing.json").empty());
  EXPECT_TRUE(read_manifest(temp.write("broken.json", "[{")).empty());
  // Valid JSON that is no list counts as an empty manifest too.
  EXPECT_TRUE(read_manifest(temp.write("record.json", "{\"a\": 1}")).empty());
  // The number and the text are dropped, and the two records keep their order.
  const std::vector<Json> entries =
      read_manifest(temp.write("m.json", R"([{"a": 1}, 2, "x", {"b": 2}])"));
  EXPECT_EQ(entries, (std::vector<Json>{{{"a", 1}}, {{"b", 2}}}));
}

class LatestJob : public ::testing::Test {
 protected:
  fs::path record(const fs::path& output, const std::string& name, int age_seconds) const {
    const fs::path path =
        temp.write(fs::relative(output / "_batch_jobs" / name, temp.path()), "{}");
    // Ages are set explicitly, so the order never depends on how fast the files are written.
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(age_seconds));
    return path;
  }
  std::optional<fs::path> latest(const fs::path& output) const {
    return _latest_batch_job_file(memory, parse_last_batch_job_file(app), output);
  }

  // Must stay declared before `a` and `b`, whose initialisers use it.
  TempDir temp;
  fs::path a = temp / "A";
  fs::path b = temp / "B";
  BatchJobMemory memory;
  Settings app = Json::object();
};

TEST_F(LatestJob, TheMemoryComesBeforeTheFolder) {
  const fs::path in_a = record(a, "old_job.json", 100);
  // This record is the newer one, 1 second old against 100, so getting `in_a` for output folder B
  // proves that the folder was not consulted.
  const fs::path in_b = record(b, "new_job.json", 1);
  memory.current_batch_job_file = in_a;
  EXPECT_EQ(latest(b), in_a);
  memory.current_batch_job_file.reset();
  // With the memory empty, the saved setting takes over, and it too may point outside the output
  // folder asked about.
  app["last_batch_job_file"] = path_text(in_a);
  EXPECT_EQ(latest(b), in_a);
  // A recorded file that is gone is passed over: first the current, then the saved one.
  memory.current_batch_job_file = temp / "gone_job.json";
  EXPECT_EQ(latest(b), in_a);
  // Now both remembered files are gone, which leaves the search in B's job folder.
  fs::remove(in_a);
  EXPECT_EQ(latest(b), in_b);
}

TEST_F(LatestJob, TheNewestJobRecordOfTheFolder) {
  record(a, "first_job.json", 300);
  // The newest record is neither the first nor the last one written, so the result must come from
  // the file times.
  const fs::path newest = record(a, "second_job.json", 10);
  record(a, "third_job.json", 200);
  // These two files are newer than any record but lack the "_job.json" ending, so they must not
  // win.
  record(a, "fourth_job_latest.json", 0);
  record(a, "fourth_manifest.json", 0);
  EXPECT_EQ(latest(a), newest);
  fs::create_directories(a / "_batch_jobs" / "sub");
  // `record` adds its own "_batch_jobs", so this file lies two folders below the searched one; the
  // search does not descend.
  record(a / "_batch_jobs" / "sub", "deeper_job.json", 0);
  EXPECT_EQ(latest(a), newest);
}

TEST_F(LatestJob, NothingWithoutMemoryOrRecords) {
  // Nothing has created the job folder yet, so this covers the search in a missing folder.
  EXPECT_EQ(latest(a), std::nullopt);
  record(a, "J_job_latest.json", 0);
  record(a, "J_manifest.json", 0);
  record(a, "J_input.jsonl", 0);
  EXPECT_EQ(latest(a), std::nullopt);
  app["last_batch_job_file"] = "";
  EXPECT_EQ(latest(a), std::nullopt);
}

TEST(JobMemory, ASubmissionSetsTheCurrentJobAndTheThreeKeys) {
  BatchJobMemory memory;
  Settings app{{"provider", "中转站"}};
  remember_batch_job(memory, app, batch_job_files("/o/_batch_jobs", "J"), "/o");
  EXPECT_EQ(memory.current_batch_job_file, fs::path("/o/_batch_jobs/J_job.json"));
  // Comparing the whole record shows that the provider is kept and that no key beyond the three is
  // added.
  EXPECT_EQ(app, (Json{{"provider", "中转站"},
                       {"last_batch_job_file", "/o/_batch_jobs/J_job.json"},
                       {"last_batch_manifest_file", "/o/_batch_jobs/J_manifest.json"},
                       {"last_batch_output_dir", "/o"}}));
}

}  // namespace
}  // namespace velmar::batch
