// Kill -9 during an image-to-image batch, then continue it: 200 tasks against the fake image
// service, of whose creation requests 20 % fail (429, 502, connection resets, content-policy
// refusals). A child runner (this program with "--child") runs the batch; the parent kills it
// with SIGKILL at five random moments and each time starts "继续未完成" again, then lets
// continuations run until every task is recorded.
//
// Checked after every child: all records parse (the index, the batch record, the output
// registry); at the end: one image per recorded task and at most one extra per kill (a kill
// between the save and the record leaves an unrecorded image, saved again under "_2"), and
// the fake service never saw a second creation for a task that was already recorded.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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
#include "platform/process.h"
#include "records/resume_identity.h"
#include "runs/image_batch_run.h"
#include "runs/resume_records.h"
#include "runs/test_support.h"
#include "testing/fake_image_service.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace velmar;

constexpr int TASKS = 200;
constexpr int KILLS = 5;
constexpr double FAILURE_SHARE = 0.20;

/// The child's events: every line into one file, for a look after a failed check.
class FileEvents : public runs::RunEvents {
 public:
  explicit FileEvents(const fs::path& file) : out_(file, std::ios::app) {}
  void log_line(const std::string& message) override { write("窗口", message); }
  void begin_run_log(std::string_view mode) override {
    write("运行", "开始运行，模式：" + std::string(mode));
  }
  void run_log_line(const std::string& message) override { write("运行", message); }
  void progress(std::optional<long long>, long long) override {}
  void background_waiting(int) override {}
  void preview_ready(const fs::path&) override {}
  void status_text(const std::string& status) override { write("状态", status); }
  void notice(runs::NoticeKind, const std::string& title, const std::string& text) override {
    write("提示", title + "：" + text);
  }
  void run_ended(bool) override { write("结束", ""); }

 private:
  void write(const char* kind, const std::string& line) {
    std::lock_guard lock(mutex_);
    out_ << "[" << kind << "] " << line << "\n";
    out_.flush();
  }
  std::mutex mutex_;
  std::ofstream out_;
};

int run_child(const fs::path& settings_file, bool resume, const fs::path& log_file) {
  runs::ImageBatchDeps deps;
  deps.control = std::make_shared<runs::RunControl>();
  deps.events = std::make_shared<FileEvents>(log_file);
  runs::ImageBatchRequest request{read_json_file(settings_file), std::make_shared<StopEvent>(), 1,
                                  resume};
  runs::run_image_batch(request, deps);
  return 0;
}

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
    const Json snapshot = get_list(record, "task_snapshot");
    for (const Json& task : snapshot) {
      prompt_of[get_text(task, "resume_key")] = get_text(task, "base_prompt");
    }
    const Json completed = get_object(record, "completed");
    for (const auto& entry : completed.items()) prompts.insert(prompt_of[entry.key()]);
    return prompts;
  }
  bool records_parse() const {
    return parses(records / "最近一次任务.json") &&
           parses(record_file().empty() ? fs::path() : record_file()) &&
           parses(input / "VelmarAI_已生成图片记录.json");
  }
};

/// Starts a child; when `kill_at` is given, kills it with SIGKILL `kill_delay` seconds after
/// the batch record first holds `kill_at` completed tasks, unless it ended first. True when
/// killed.
bool run_child_process(const std::string& self, const fs::path& settings_file, bool resume,
                       const fs::path& log_file, const Batch& batch,
                       std::optional<std::size_t> kill_at, double kill_delay) {
  platform::SpawnOptions options;
  options.extra_environment = {{"no_proxy", "127.0.0.1,localhost"},
                               {"NO_PROXY", "127.0.0.1,localhost"}};
  const int pid = platform::spawn_process(
      {self, "--child", settings_file.string(), resume ? "1" : "0", log_file.string()}, {},
      options);
  for (;;) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return false;
    if (kill_at && batch.recorded_prompts().size() >= *kill_at) {
      std::this_thread::sleep_for(std::chrono::duration<double>(kill_delay));
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::size_t count_files(const fs::path& folder, const std::string& suffix) {
  std::size_t count = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file() && entry.path().filename().string().ends_with(suffix)) ++count;
  }
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--child") {
    return run_child(argv[2], std::string(argv[3]) == "1", argv[4]);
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

  FakeImageService service({.creation_latency = 0.05, .polls_until_done = 1});
  std::mt19937 random(20260310);
  std::uniform_real_distribution<double> draw(0.0, 1.0);
  std::map<std::string, int> failures;
  service.decide_creations([&](FakeImageEndpoint, const FakeRequest&) -> std::optional<FakeReply> {
    const double r = draw(random);
    const double quarter = FAILURE_SHARE / 4;
    if (r < quarter) {
      ++failures["429"];
      return FakeReply::json(Json{{"error", {{"message", "rate limited"}}}}, 429);
    }
    if (r < 2 * quarter) {
      ++failures["502"];
      return FakeReply::text("<html>502 Bad Gateway</html>", 502, "text/html");
    }
    if (r < 3 * quarter) {
      ++failures["reset"];
      return FakeReply::connection_reset();
    }
    if (r < 4 * quarter) {
      ++failures["content"];
      return FakeReply::json(Json{{"error", {{"message", "content_policy_violation"}}}}, 400);
    }
    return std::nullopt;
  });

  Json settings =
      runs::test::batch_settings(batch.input, batch.output, service.base_url(), prompts);
  settings["prompt_mode"] = "按顺序分配提示词";
  settings["concurrency"] = 5;
  settings["size"] = "64x64";
  settings["timeout"] = 120;
  const fs::path settings_file = dir / "settings.json";
  write_json_file(settings_file, settings);
  const fs::path log_file = dir / "runs.log";

  // A kill point: some more tasks recorded (up to 40 % of what is left), then up to 50 ms
  // more, so that kills land anywhere in a task's saving and recording too.
  std::uniform_real_distribution<double> share(0.0, 0.4);
  std::uniform_real_distribution<double> delay(0.0, 0.05);
  struct Check {
    std::size_t creations;
    std::set<std::string> recorded;
  };
  std::vector<Check> checks{{0, {}}};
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
    const std::size_t done = checks.back().recorded.size();
    const std::size_t target =
        done + 1 + static_cast<std::size_t>(share(random) * static_cast<double>(TASKS - done));
    const double wait = delay(random);
    const bool killed =
        run_child_process(self, settings_file, children > 0, log_file, batch, target, wait);
    kills += killed ? 1 : 0;
    after_child();
    std::printf("child %d: %s (kill point: %zu recorded + %.0f ms), %zu tasks recorded\n", children,
                killed ? "killed" : "ended first", target, wait * 1000,
                checks.back().recorded.size());
  }
  while (checks.back().recorded.size() < TASKS && children < KILLS + 20) {
    run_child_process(self, settings_file, true, log_file, batch, std::nullopt, 0);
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
  const std::size_t images = count_files(batch.output, ".jpg") + count_files(batch.output, ".png");
  const std::size_t parts = count_files(batch.output, ".part");
  const long long extra = static_cast<long long>(images) - static_cast<long long>(recorded);

  std::printf(
      "\nkill -9 and continue: %d tasks, %.0f %% scripted failures, %d children, %d kills, %.1f "
      "s\n",
      TASKS, FAILURE_SHARE * 100, children, kills, seconds);
  std::printf("creations %zu (failed: 429 %d, 502 %d, reset %d, content %d)\n", creations.size(),
              failures["429"], failures["502"], failures["reset"], failures["content"]);
  std::printf(
      "recorded tasks %zu, images %zu, extra images %lld (allowed %d), part files left %zu\n",
      recorded, images, extra, kills, parts);
  std::printf("records parse after every child: %s\n", all_parse ? "yes" : "NO");
  std::printf("second creations for recorded tasks: %d\n", second_creations);
  const bool ok =
      recorded == TASKS && extra >= 0 && extra <= kills && all_parse && second_creations == 0;
  std::printf("result: %s\n", ok ? "as expected" : "NOT as expected (see the run log)");
  if (!ok) std::printf("run log: %s\n", log_file.c_str());
  return 0;
}
