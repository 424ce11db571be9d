// Kill -9 during an image-to-image batch, then continue it: 200 tasks against the fake image
// service, of whose creation requests 20 % fail (429, 502, connection resets, content-policy
// refusals); every task needs three polls before it is finished. A child runner (this program
// with "--child") runs the batch on a clock 100 times faster than real time; the parent kills
// it with SIGKILL at least 24 times and each time starts "继续未完成" again, then lets
// continuations run until every task is recorded. The kill points are chosen by seams in the
// child (parked right after the n-th accepted task is on disk, or right after the n-th image
// was renamed into place and before it is recorded) and, for a third of the kills, at a
// random moment.
//
// The fake service knows a task only by its unique prompt (it never sees resume keys) and
// counts every creation it accepts (a reply carrying a task id, not a 429, 502, reset or 400)
// for a prompt it had accepted before: what users would pay twice. Checked after every child:
// all records parse (the index, the batch record, the output registry); after every kill,
// which accepted replies the record did not hold yet (sent a moment before the kill and not
// yet read or written down by the child: no program can continue those); at the end: no
// task was created again beyond those, every task has exactly one image on disk, no image is
// unrecorded, and the service saw no second creation for a task that was already recorded.
// The program exits with 1 when any of these fails.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/atomic_file.h"
#include "base/json.h"
#include "base/values.h"
#include "records/resume_identity.h"
#include "runs/batch_child.h"
#include "runs/resume_records.h"
#include "testing/fake_image_service.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace velmar;

constexpr int TASKS = 200;
constexpr int KILLS = 24;
constexpr double FAILURE_SHARE = 0.20;

/// Whether a file parses as JSON; an absent file counts as parsing.
bool parses(const fs::path& file) {
  if (!fs::exists(file)) return true;
  try {
    parse_json(read_file_bytes(file));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

struct Batch {
  fs::path input;
  fs::path output;
  fs::path records;

  fs::path record_file() const {
    const Json index = load_generation_resume_file(records / "最近一次任务.json");
    const std::string active = get_text(index, "active_file", "");
    return active.empty() ? fs::path() : records / active;
  }
  /// The base prompts of the recorded tasks.
  std::set<std::string> recorded_prompts() const {
    std::set<std::string> prompts;
    const fs::path file = record_file();
    if (file.empty()) return prompts;
    const Json record = load_generation_resume_file(file);
    std::map<std::string, std::string> prompt_of;
    for (const GenerationTask& task :
         deserialize_generation_tasks(get_value(record, "task_snapshot"))) {
      prompt_of[task.resume_key] = task.base_prompt;
    }
    const Json completed = get_object(record, "completed");
    for (const auto& entry : completed.items()) prompts.insert(prompt_of[entry.key()]);
    return prompts;
  }
  /// The base prompts of the tasks the record knows the service accepted (accepted, pending
  /// or completed).
  std::set<std::string> known_prompts() const {
    std::set<std::string> prompts = recorded_prompts();
    const fs::path file = record_file();
    if (file.empty()) return prompts;
    const Json record = load_generation_resume_file(file);
    std::map<std::string, std::string> prompt_of;
    for (const GenerationTask& task :
         deserialize_generation_tasks(get_value(record, "task_snapshot"))) {
      prompt_of[task.resume_key] = task.base_prompt;
    }
    for (const char* list : {"accepted_tasks", "pending_downloads"}) {
      for (const Json& item : get_list(record, list)) {
        if (!get_text(item, "task_id").empty())
          prompts.insert(prompt_of[get_text(item, "resume_key")]);
      }
    }
    return prompts;
  }
  /// The "output_path" of every completed entry.
  std::set<std::string> recorded_images() const {
    std::set<std::string> images;
    const fs::path file = record_file();
    if (file.empty()) return images;
    const Json completed = get_object(load_generation_resume_file(file), "completed");
    for (const auto& entry : completed.items()) {
      images.insert(get_text(entry.value(), "output_path"));
    }
    return images;
  }
  bool records_parse() const {
    return parses(records / "最近一次任务.json") &&
           parses(record_file().empty() ? fs::path() : record_file()) &&
           parses(input / "VelmarAI_已生成图片记录.json");
  }
};

std::vector<fs::path> files_ending(const fs::path& folder, const std::string& suffix) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file() && entry.path().filename().string().ends_with(suffix)) {
      files.push_back(entry.path());
    }
  }
  return files;
}

/// The task marker inside a request's prompt ("#007"), or "".
std::string task_of(const FakeRequest& request) {
  const FakePart* prompt = request.part("prompt");
  if (prompt == nullptr) return "";
  const std::size_t at = prompt->content.find("#");
  return at == std::string::npos ? "" : prompt->content.substr(at, 4);
}

/// What the fake service saw of every task, by its prompt.
struct Ledger {
  std::mutex mutex;
  std::set<std::string> accepted;
  int created_again = 0;
  /// The prompts of those creations.
  std::vector<std::string> again;
  /// Acceptances per prompt not yet compared with the record at a kill.
  std::map<std::string, int> unchecked;
  std::map<std::string, int> failures;
};

}  // namespace

int main(int argc, char** argv) {
  if (const auto args = runs::test::batch_child_args(argc, argv)) {
    return runs::test::run_batch_child(*args);
  }
  const std::string self = fs::canonical("/proc/self/exe").string();
  TempDir dir;
  Batch batch{dir / "in", dir / "out", dir / "out" / "VelmarAI任务记录"};
  fs::create_directories(batch.input);
  std::vector<std::string> prompts;
  for (int i = 0; i < TASKS; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "p%03d.png", i);
    dir.write(fs::path("in") / name, fake_png_bytes(16, 16, static_cast<std::uint8_t>(i), 80, 80));
    char prompt[64];
    std::snprintf(prompt, sizeof prompt, "商品图 #%03d 号", i);
    prompts.emplace_back(prompt);
  }

  FakeImageService service({.creation_latency = 0, .polls_until_done = 3});
  std::mt19937 random(20260310);
  std::uniform_real_distribution<double> draw(0.0, 1.0);
  Ledger ledger;
  service.decide_creations(
      [&](FakeImageEndpoint, const FakeRequest& request) -> std::optional<FakeReply> {
        std::lock_guard lock(ledger.mutex);
        const double r = draw(random);
        const double quarter = FAILURE_SHARE / 4;
        if (r < quarter) {
          ++ledger.failures["429"];
          return FakeReply::json(Json{{"error", {{"message", "rate limited"}}}}, 429);
        }
        if (r < 2 * quarter) {
          ++ledger.failures["502"];
          return FakeReply::text("<html>502 Bad Gateway</html>", 502, "text/html");
        }
        if (r < 3 * quarter) {
          ++ledger.failures["reset"];
          return FakeReply::connection_reset();
        }
        if (r < 4 * quarter) {
          ++ledger.failures["content"];
          return FakeReply::json(Json{{"error", {{"message", "content_policy_violation"}}}}, 400);
        }
        // Accepted: the reply carries a task id.
        ++ledger.unchecked[task_of(request)];
        if (!ledger.accepted.insert(task_of(request)).second) {
          ++ledger.created_again;
          ledger.again.push_back(task_of(request));
        }
        return std::nullopt;
      });

  Json settings =
      runs::test::batch_settings(batch.input, batch.output, service.base_url(), prompts);
  settings["prompt_mode"] = "按顺序分配提示词";
  settings["concurrency"] = 5;
  settings["size"] = "64x64";
  settings["timeout"] = 1800;
  const fs::path settings_file = dir / "settings.json";
  write_json_file(settings_file, settings);
  const fs::path log_file = dir / "runs.log";
  const fs::path marker = dir / "parked";

  // A kill point: a seam at one of the next passages, or a random moment of the child's run.
  std::uniform_int_distribution<int> passage(1, 6);
  std::uniform_real_distribution<double> moment(0.1, 0.5);
  struct Check {
    std::size_t creations;
    std::set<std::string> recorded;
  };
  std::vector<Check> checks{{0, {}}};
  std::map<std::string, int> kills_by;
  int in_flight_at_kills = 0;
  int kills = 0;
  int children = 0;
  bool all_parse = true;
  const auto started = std::chrono::steady_clock::now();
  const auto after_child = [&] {
    ++children;
    all_parse = all_parse && batch.records_parse();
    checks.push_back(
        {service.api().requests("POST", "/v1/images/edits").size(), batch.recorded_prompts()});
  };
  while (kills < KILLS && checks.back().recorded.size() < TASKS) {
    const char* seams[] = {"accepted", "saved", "random"};
    const std::string seam = seams[kills % 3];
    runs::test::BatchChildArgs args{settings_file,   children > 0,
                                    log_file,        seam == "random" ? "none" : seam,
                                    passage(random), marker};
    std::optional<double> at;
    if (seam == "random") at = moment(random);
    const runs::test::ChildEnd end = runs::test::run_batch_child_process(self, args, at);
    const bool killed = end != runs::test::ChildEnd::ended;
    if (killed) {
      ++kills;
      ++kills_by[seam];
      // Accepted replies that the child had not yet written down when it died: no client can
      // know of them afterwards.
      const std::set<std::string> known = batch.known_prompts();
      std::lock_guard lock(ledger.mutex);
      for (auto& [task, count] : ledger.unchecked) {
        const bool noted = std::any_of(known.begin(), known.end(), [&](const std::string& p) {
          return p.find(task) != std::string::npos;
        });
        if (!noted) in_flight_at_kills += count;
        count = 0;
      }
    }
    after_child();
    std::printf("child %d: %s (%s%s), %zu tasks recorded\n", children,
                killed ? "killed" : "ended first", seam.c_str(),
                seam == "random" ? "" : (" #" + std::to_string(args.nth)).c_str(),
                checks.back().recorded.size());
  }
  while (checks.back().recorded.size() < TASKS && children < KILLS + 20) {
    runs::test::BatchChildArgs args{settings_file, true, log_file, "none", 1, marker};
    runs::test::run_batch_child_process(self, args);
    after_child();
    std::printf("child %d: continued to its end, %zu tasks recorded\n", children,
                checks.back().recorded.size());
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  // A creation for a task that an earlier check found recorded is a second payment.
  const std::vector<FakeRequest> creations = service.api().requests("POST", "/v1/images/edits");
  int second_creations = 0;
  for (const Check& check : checks) {
    for (std::size_t c = check.creations; c < creations.size(); ++c) {
      const FakePart* prompt = creations[c].part("prompt");
      if (prompt == nullptr) continue;
      for (const std::string& recorded : check.recorded) {
        if (prompt->content.find(recorded) != std::string::npos) ++second_creations;
      }
    }
  }
  const std::size_t recorded = checks.back().recorded.size();
  std::vector<fs::path> images = files_ending(batch.output, ".jpg");
  for (const fs::path& png : files_ending(batch.output, ".png")) images.push_back(png);
  const std::set<std::string> recorded_images = batch.recorded_images();
  std::size_t unrecorded = 0;
  for (const fs::path& image : images) {
    unrecorded += recorded_images.count(fs::canonical(image).string()) == 0 ? 1 : 0;
  }
  const std::size_t parts = files_ending(batch.output, ".part").size();
  int created_again = 0;
  {
    std::lock_guard lock(ledger.mutex);
    created_again = ledger.created_again;
  }

  std::printf(
      "\nkill -9 and continue: %d tasks, %.0f %% scripted failures, %d children, %d kills "
      "(%d after an acceptance, %d between rename and record, %d at random), %.1f s\n",
      TASKS, FAILURE_SHARE * 100, children, kills, kills_by["accepted"], kills_by["saved"],
      kills_by["random"], seconds);
  std::printf("creations %zu (failed: 429 %d, 502 %d, reset %d, content %d), polls %d\n",
              creations.size(), ledger.failures["429"], ledger.failures["502"],
              ledger.failures["reset"], ledger.failures["content"], service.polls());
  std::printf("recorded tasks %zu, images %zu, unrecorded images %zu, part files left %zu\n",
              recorded, images.size(), unrecorded, parts);
  std::printf("records parse after every child: %s\n", all_parse ? "yes" : "NO");
  std::printf("second creations for recorded tasks: %d\n", second_creations);
  std::printf("tasks created again after the service accepted them: %d\n", created_again);
  std::printf(
      "  of these, accepted replies the child had not yet written down when it was killed: %d\n",
      in_flight_at_kills);
  std::printf("  tasks created again although the record held their acceptance: %d\n",
              created_again - in_flight_at_kills);
  // A reply that the service sent a moment before the kill, and that the child had not yet
  // read or written down, is known to no one afterwards: nothing can continue it. Every other
  // second creation is the program's fault.
  const bool ok = created_again == in_flight_at_kills && recorded == TASKS &&
                  images.size() == TASKS && recorded_images.size() == TASKS && unrecorded == 0 &&
                  all_parse && second_creations == 0;
  std::printf("result: %s\n", ok ? "as expected" : "NOT as expected (see the run log)");
  if (!ok) {
    // The working folder goes with this process: the run log is kept beside it.
    const fs::path kept = fs::temp_directory_path() / "runs_resume_bench_run.log";
    fs::copy_file(log_file, kept, fs::copy_options::overwrite_existing);
    std::printf("run log: %s; tasks created again:", kept.c_str());
    for (const std::string& task : ledger.again) std::printf(" %s", task.c_str());
    std::printf("\n");
  }
  return ok ? 0 : 1;
}
