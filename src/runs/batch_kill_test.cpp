// A batch killed with SIGKILL at the places where paid work can be lost, then continued: the
// service is asked to create every task once, and every image is on disk once and recorded.

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "base/atomic_file.h"
#include "base/path_text.h"
#include "base/time_format.h"
#include "base/values.h"
#include "records/output_registry.h"
#include "runs/batch_child.h"
#include "testing/fake_image_service.h"
#include "testing/temp_dir.h"

namespace velmar::runs {
namespace {

namespace fs = std::filesystem;

// Copies the whole stream buffer at once; a file that cannot be opened gives empty text, not an
// exception.
std::string file_text(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

/// Three products, one prompt each, one task at a time, on the fake service (tasks finish
/// at their `polls_until_done`-th poll).
class KilledBatch {
 public:
  /// `photos`: the input photos by the bytes of their names, in plan order.
  KilledBatch(const std::string& storage_mode, const std::vector<std::string>& photos,
              int polls_until_done = 3)
      : service({.polls_until_done = polls_until_done}) {
    for (const std::string& name : photos) {
      // On POSIX the name's bytes go into the path unchanged, so a photo named in GBK lands on
      // disk exactly as given.
      dir.write(fs::path("in") / fs::path(name), fake_png_bytes(16, 16));
      inputs.insert(name);
    }
    Json settings = test::batch_settings(dir / "in", dir / "out", service.base_url(), {"主图"});
    // With one task at a time the n-th acceptance belongs to the n-th planned task: when the
    // second is accepted, the first is already finished and recorded.
    settings["concurrency"] = 1;
    settings["size"] = "64x64";
    // 30 minutes in seconds; the 31-minute case of the age test (1860 seconds) lies just past it.
    settings["timeout"] = 1800;
    settings["storage_mode"] = storage_mode;
    write_json_file(dir / "settings.json", settings);
    // In the mode without a folder the records lie beside the inputs, so `record` and
    // `age_acceptances` have to start from there.
    records_root = storage_mode == "无文件夹" ? dir / "in" : dir / "out";
  }

  // No kill time is passed, so the child is killed only on the marker file or after 120 real
  // seconds; the second way returns `killed`, which the tests' checks refuse. Both runs of a batch
  // append to the same runs.log.
  test::ChildEnd run(bool resume, const std::string& seam, int nth) {
    const test::BatchChildArgs args{dir / "settings.json", resume, dir / "runs.log", seam, nth,
                                    dir / "parked"};
    return test::run_batch_child_process(VELMAR_RUNS_BATCH_CHILD, args, std::nullopt, 120);
  }

  // Counts since the service was built, so the number after a continuation includes the requests
  // of the killed run.
  std::size_t creations() const {
    return service.api().requests("POST", "/v1/images/edits").size();
  }
  // Follows the index file to the record it names as active. The files are read afresh on each
  // call; a `Json` taken before a continuation keeps the older state.
  Json record() const {
    const fs::path folder = records_root / "VelmarAI任务记录";
    const Json index = read_json_file(folder / "最近一次任务.json");
    return read_json_file(folder / index["active_file"].get<std::string>());
  }
  /// Moves every acceptance in the batch record to `seconds` before the child clock's first
  /// moment (each child's clock starts at the same wall time), as if the user came back that
  /// much later.
  void age_acceptances(double seconds) {
    const fs::path folder = records_root / "VelmarAI任务记录";
    const fs::path file =
        folder / read_json_file(folder / "最近一次任务.json")["active_file"].get<std::string>();
    Json stored = read_json_file(file);
    // An age of 600 gives 1'699'999'400. The number and its text form are both rewritten so that
    // they agree. Call this only between two runs, since the file is written back whole.
    const double accepted = 1'700'000'000.0 - seconds;
    for (Json& item : stored["accepted_tasks"]) {
      item["accepted_time"] = accepted;
      item["accepted_at"] = format_time(accepted, "%Y-%m-%d %H:%M:%S");
    }
    write_json_file(file, stored);
  }
  std::size_t polls_of(const std::string& task_id) const {
    return service.api().requests("GET", "/v1/images/edits/" + task_id).size();
  }
  /// The generated images on disk (the inputs left out).
  std::vector<fs::path> images() const {
    std::vector<fs::path> found;
    for (const fs::path& root : {dir / "in", dir / "out"}) {
      // Iterating a folder that does not exist would throw.
      if (!fs::exists(root)) continue;
      for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = entry.path().filename().string();
        // Searching both roots means that a second copy saved beside the inputs is counted too.
        if (entry.is_regular_file() && name.ends_with(".jpg") && inputs.count(name) == 0) {
          found.push_back(entry.path());
        }
      }
    }
    return found;
  }

  TempDir dir;
  FakeImageService service;
  std::set<std::string> inputs;
  fs::path records_root;
};

// Each case stops the first run at the second passage of its seam, checks what that run left on
// disk, then continues the batch with no seam and checks the totals of both runs.
TEST(ImageBatchKills, AKilledBatchContinuesWithoutCreatingAcceptedOrSavedTasksAgain) {
  struct Case {
    const char* name;
    const char* seam;
    const char* storage_mode;
    const char* continuation_line;
    std::vector<std::string> photos;
  };
  const std::vector<std::string> plain = {"cup.png", "mug.png", "pot.png"};
  // "杯子.png" and "裤子.png" named in GBK, planned after "cup.png": the second task is the
  // first of them.
  const std::vector<std::string> gbk = {"cup.png", "\xB1\xAD\xD7\xD3.png", "\xBF\xE3\xD7\xD3.png"};
  const Case cases[] = {
      {"killed while the second task polls", "accepted", "总文件夹",
       "断点续跑：继续查询已付费任务 task_id=", plain},
      {"killed between the rename and the record", "saved", "总文件夹",
       "断点续跑：找回上次已保存但未记录的图片", plain},
      {"the same beside the inputs", "saved", "无文件夹", "断点续跑：找回上次已保存但未记录的图片",
       plain},
      {"a photo named in GBK, killed while it polls", "accepted", "单独文件夹",
       "断点续跑：继续查询已付费任务 task_id=", gbk},
      {"a photo named in GBK, killed before its record", "saved", "无文件夹",
       "断点续跑：找回上次已保存但未记录的图片", gbk},
  };
  for (const Case& c : cases) {
    KilledBatch batch(c.storage_mode, c.photos);
    // The counts below hold only for a child stopped exactly at the seam, so any other end leaves
    // the test at once.
    ASSERT_EQ(batch.run(false, c.seam, 2), test::ChildEnd::parked_and_killed) << c.name;
    EXPECT_EQ(batch.creations(), 2u) << c.name;
    const Json killed = batch.record();
    EXPECT_EQ(killed["completed"].size(), 1u) << c.name;
    // The finished first task keeps its entry among the accepted ones: two entries stand beside
    // one completed image.
    ASSERT_EQ(get_list(killed, "accepted_tasks").size(), 2u) << c.name;
    if (std::string(c.seam) == "saved") {
      // Entry 1 is the second task, whose image is on disk but not yet under "completed"; its name
      // can only come from the acceptance.
      const std::string named = get_text(killed["accepted_tasks"][1], "output_path");
      EXPECT_TRUE(fs::is_regular_file(path_from_text(named)))
          << c.name << ": the name was kept before the rename";
      if (std::string(c.storage_mode) == "无文件夹") {
        EXPECT_EQ(load_generated_output_registry(batch.dir / "in").size(), 2u)
            << c.name << ": the unrecorded image is known as an output, not taken as an input";
      }
    }

    // `ended` says only that the child exited by itself; what it did is read from the log, the
    // service's counts and the record.
    ASSERT_EQ(batch.run(true, "none", 1), test::ChildEnd::ended) << c.name;
    const std::string log = file_text(batch.dir / "runs.log");
    EXPECT_NE(log.find(c.continuation_line), std::string::npos) << c.name << "\n" << log;
    // Two creations come from the killed run and one from the third task; creating the second task
    // again would make four.
    EXPECT_EQ(batch.creations(), 3u) << c.name << ": each task was created once\n" << log;
    const Json record = batch.record();
    EXPECT_EQ(record["completed"].size(), 3u) << c.name;
    const std::vector<fs::path> images = batch.images();
    EXPECT_EQ(images.size(), 3u) << c.name << ": one image per task, no second copy";
    std::set<std::string> recorded;
    for (const auto& entry : record["completed"].items()) {
      recorded.insert(get_text(entry.value(), "output_path"));
    }
    for (const fs::path& image : images) {
      // The path found on disk is made canonical and turned into text so that it can equal the
      // recorded one.
      EXPECT_EQ(recorded.count(path_text(fs::canonical(image))), 1u) << c.name << ": " << image;
    }
  }
}

// The second task is accepted but never polled before the kill; its acceptance is then moved into
// the past. Whatever its age, the continued run must ask for it once and fetch it, not create it
// anew.
TEST(ImageBatchKills, APaidTaskIsPolledHoweverLongAfterItsAcceptanceTheBatchIsContinued) {
  struct Case {
    const char* name;
    double age;
  };
  const Case cases[] = {
      {"ten minutes later", 600},
      {"31 minutes later, past the generation limit", 31 * 60},
      {"the next day", 24 * 3600},
  };
  for (const Case& c : cases) {
    // The service answers the task finished at its first poll.
    KilledBatch batch("总文件夹", {"cup.png", "mug.png", "pot.png"}, 1);
    ASSERT_EQ(batch.run(false, "accepted", 2), test::ChildEnd::parked_and_killed) << c.name;
    ASSERT_EQ(batch.creations(), 2u) << c.name;
    ASSERT_EQ(batch.polls_of("task_2"), 0u) << c.name << ": killed before its first poll";
    batch.age_acceptances(c.age);

    ASSERT_EQ(batch.run(true, "none", 1), test::ChildEnd::ended) << c.name;
    const std::string log = file_text(batch.dir / "runs.log");
    // One poll is enough because this service reports a task finished at its first poll.
    EXPECT_EQ(batch.polls_of("task_2"), 1u) << c.name << "\n" << log;
    EXPECT_EQ(batch.creations(), 3u) << c.name << ": only the third task was created\n" << log;
    EXPECT_EQ(log.find("已失效，重新提交"), std::string::npos) << c.name << "\n" << log;
    EXPECT_EQ(batch.record()["completed"].size(), 3u) << c.name;
    EXPECT_EQ(batch.images().size(), 3u) << c.name;
  }
}

TEST(ImageBatchKills, AStoredTaskWhoseStatusWasToldIsGivenUpOnlyOnThreeGoneAnswersInARow) {
  struct Case {
    const char* name;
    /// The continued task's first poll replies, before the service's own (finished at once).
    int gone_answers;
    // Creations in both runs together.
    std::size_t creations;
    // Polls of the first task in the continued run alone.
    std::size_t continued_polls;
  };
  // One 404 and the finished answer make two polls, and the three tasks are created once each.
  // Three 404s make three polls, and the replacement of the first task brings the creations to
  // four.
  const Case cases[] = {
      {"one 404, then finished: asked again and fetched", 1, 3, 2},
      {"three 404s in a row: given up and created once more", 3, 4, 3},
  };
  for (const Case& c : cases) {
    KilledBatch batch("总文件夹", {"cup.png", "mug.png", "pot.png"}, 1);
    // The first task is told "in_progress"; the run is killed once the service has said so.
    batch.service.keep_tasks_unfinished(true);
    FakeReply told = FakeReply::json(Json{{"id", "task_1"}, {"status", "in_progress"}});
    const fs::path marker = batch.dir / "parked";
    // The service writes the marker here, not the child: the parent's loop sees the file and kills
    // the child, which is why a run with seam "none" still returns `parked_and_killed`.
    told.before = [marker] { atomic_replace(marker, "status told"); };
    batch.service.script(FakeImageEndpoint::poll, {told});
    ASSERT_EQ(batch.run(false, "none", 1), test::ChildEnd::parked_and_killed) << c.name;
    ASSERT_EQ(batch.creations(), 1u) << c.name;
    ASSERT_EQ(get_list(batch.record(), "accepted_tasks").size(), 1u) << c.name;
    // How often the first run polls depends on when the kill lands, so only the difference is
    // compared later.
    const std::size_t polls_before = batch.polls_of("task_1");

    batch.service.keep_tasks_unfinished(false);
    batch.service.script(
        FakeImageEndpoint::poll,
        std::vector<FakeReply>(c.gone_answers,
                               FakeReply::json(Json{{"error", "task not found"}}, 404)));
    ASSERT_EQ(batch.run(true, "none", 1), test::ChildEnd::ended) << c.name;
    const std::string log = file_text(batch.dir / "runs.log");
    EXPECT_EQ(batch.polls_of("task_1") - polls_before, c.continued_polls) << c.name << "\n" << log;
    EXPECT_EQ(batch.creations(), c.creations) << c.name << "\n" << log;
    EXPECT_EQ(batch.record()["completed"].size(), 3u) << c.name;
    EXPECT_EQ(batch.images().size(), 3u) << c.name;
    // Four creations mark the case that gives the task up; the checks below work both ways, asking
    // for the log lines in that case and for their absence in the other.
    const bool given_up = c.creations == 4;
    EXPECT_EQ(batch.service.files().count("GET", "/results/task_1.png"), given_up ? 0u : 1u)
        << c.name << ": the image comes from the stored task";
    EXPECT_EQ(
        log.find("[窗口] 断点续跑：cup 第 1 张的已付费任务 task_id=task_1 已失效，重新提交。") !=
            std::string::npos,
        given_up)
        << c.name << "\n"
        << log;
    EXPECT_EQ(
        log.find("已不存在 HTTP 404、404、404（连续3次），task_id=task_1") != std::string::npos,
        given_up)
        << c.name << "\n"
        << log;
    // Entry 0 is still the stored first task, even after a replacement was created.
    EXPECT_EQ(batch.record()["accepted_tasks"][0].contains("gone_at"), given_up) << c.name;
  }
}

}  // namespace
}  // namespace velmar::runs
