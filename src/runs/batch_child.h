#pragma once

// Test support of the runs: an image-to-image batch in a child process that a test or a
// benchmark kills with SIGKILL at a chosen place. The child runs the batch on a clock 100
// times faster than real time; a seam parks it (writes a marker file, then sleeps until it is
// killed) right after the n-th accepted task is on disk ("accepted") or right after the n-th
// image was renamed into place and before it is recorded ("saved"). The parent starts the
// child with `spawn_batch_child`, waits for the marker or the child's end and kills it.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/atomic_file.h"
#include "base/json.h"
#include "platform/process.h"
#include "runs/image_batch_run.h"
#include "runs/test_support.h"

namespace velmar::runs::test {

/// What one child is told on its command line.
struct BatchChildArgs {
  std::filesystem::path settings_file;
  bool resume = false;
  std::filesystem::path log_file;
  /// "none", "accepted" or "saved".
  std::string seam = "none";
  /// The seam parks the child at its n-th passage (from 1).
  int nth = 1;
  std::filesystem::path marker_file;
};

/// The child's events: every line into one file, for a look after a failed check.
class FileEvents : public RunEvents {
 public:
  explicit FileEvents(const std::filesystem::path& file) : out_(file, std::ios::app) {}
  void log_line(const std::string& message) override { write("窗口", message); }
  void begin_run_log(std::string_view mode) override {
    write("运行", "开始运行，模式：" + std::string(mode));
  }
  void run_log_line(const std::string& message) override { write("运行", message); }
  void progress(std::optional<long long>, long long) override {}
  void background_waiting(int) override {}
  void preview_ready(const std::filesystem::path&) override {}
  void status_text(const std::string& status) override { write("状态", status); }
  void notice(NoticeKind, const std::string& title, const std::string& text) override {
    write("提示", title + "：" + text);
  }
  void ended_as(RunEnd how, long long unfinished, bool, long long at_service) override {
    write("结束", std::to_string(static_cast<int>(how)) + "，未完成 " + std::to_string(unfinished) +
                      "，服务端等待 " + std::to_string(at_service));
  }
  void run_ended(bool) override { write("结束", ""); }

 private:
  void write(const char* kind, const std::string& line) {
    std::lock_guard lock(mutex_);
    out_ << "[" << kind << "] " << line << "\n";
    out_.flush();
  }
  std::mutex mutex_;
  /// Guarded by `mutex_`.
  std::ofstream out_;
};

/// The arguments of a child ("--child <settings> <0|1> <log> <seam> <n> <marker>"), or none
/// when this process is no child.
inline std::optional<BatchChildArgs> batch_child_args(int argc, char** argv) {
  if (argc != 8 || std::string(argv[1]) != "--child") return std::nullopt;
  return BatchChildArgs{argv[2], std::string(argv[3]) == "1", argv[4], argv[5], std::stoi(argv[6]),
                        argv[7]};
}

/// The body of a child: one run of the batch, parked at its seam.
inline int run_batch_child(const BatchChildArgs& args) {
  static FastClock clock(100);
  auto passages = std::make_shared<std::atomic<int>>(0);
  const auto park = [args, passages] {
    if (passages->fetch_add(1) + 1 != args.nth) return;
    atomic_replace(args.marker_file, args.seam);
    for (;;) ::pause();  // until the parent's SIGKILL
  };
  ImageBatchDeps deps;
  deps.control = std::make_shared<RunControl>();
  deps.events = std::make_shared<FileEvents>(args.log_file);
  deps.clock = &clock;
  if (args.seam == "accepted") deps.seams.after_accepted = [park](const GenerationTask&) { park(); };
  if (args.seam == "saved") {
    deps.seams.after_saved = [park](const GenerationTask&, const std::filesystem::path&) { park(); };
  }
  const ImageBatchRequest request{read_json_file(args.settings_file), std::make_shared<StopEvent>(),
                                  1, args.resume};
  run_image_batch(request, deps);
  return 0;
}

/// How a child ended.
enum class ChildEnd { ended, parked_and_killed, killed };

/// Starts `program` as a child of `args`. With `kill_after` set, kills it with SIGKILL that
/// many real seconds after its start unless it parked or ended first; a parked child is
/// killed at once. Waits at most `limit` real seconds in all (then kills it).
inline ChildEnd run_batch_child_process(const std::string& program, const BatchChildArgs& args,
                                        std::optional<double> kill_after = std::nullopt,
                                        double limit = 600) {
  std::error_code ignored;
  std::filesystem::remove(args.marker_file, ignored);
  platform::SpawnOptions options;
  options.extra_environment = {{"no_proxy", "127.0.0.1,localhost"},
                               {"NO_PROXY", "127.0.0.1,localhost"}};
  const int pid = platform::spawn_process(
      {program, "--child", args.settings_file.string(), args.resume ? "1" : "0",
       args.log_file.string(), args.seam, std::to_string(args.nth), args.marker_file.string()},
      {}, options);
  const auto started = std::chrono::steady_clock::now();
  const auto seconds = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  };
  for (;;) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return ChildEnd::ended;
    const bool parked = std::filesystem::exists(args.marker_file, ignored);
    if (parked || (kill_after && seconds() >= *kill_after) || seconds() >= limit) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return parked ? ChildEnd::parked_and_killed : ChildEnd::killed;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace velmar::runs::test
