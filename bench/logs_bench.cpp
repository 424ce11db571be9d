// Benchmark of the window log and the run logs under load: eight threads each write 20,000
// lines to a run log and to the window log while an event-loop thread runs a pass of the
// queue pump every 150 ms (counted from the end of the previous pass). Prints the time until
// everything is written and shown, the longest single pass, the passes, the longest queue,
// the bytes the log view would hold and the peak resident set. The first two rounds show the
// lines in a plain string (the cost of the logic alone); under a display two more show them
// in a real Tk text widget, once with one insert and one scroll a line, once with the pass's
// lines inserted at once.

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "logs/log_queue.h"
#include "logs/queue_pump.h"
#include "logs/run_log.h"
#include "runtime/credential_store.h"
#include "testing/temp_dir.h"
#include "tk/interp.h"
#include "tk/widget.h"
#include "bench_checks.h"

namespace fs = std::filesystem;
using namespace velmar;
using namespace velmar::logs;

namespace {

constexpr int THREADS = 8;
constexpr int LINES_PER_THREAD = 20'000;
constexpr int PUMP_INTERVAL_MS = 150;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The log view as a growing text, like the window's log view that nothing trims.
class StringLogView : public PumpWindow {
 public:
  std::string text;
  std::int64_t waiting = 0;
  bool alive() const override { return true; }
  void append_log(const std::string& line) override { text += line; }
  void change_background_waiting(std::optional<std::int64_t> delta,
                                 std::optional<std::int64_t> absolute) override {
    if (delta) waiting = std::max<std::int64_t>(0, waiting + *delta);
    if (absolute) waiting = *absolute;
  }
};

// The window's real log view: a Tk text widget, one insert and one scroll to the end a line.
class TkLogView : public PumpWindow {
 public:
  explicit TkLogView(tk::Interp& interp) : root_(interp), text_(root_) { text_.pack(); }
  bool alive() const override { return true; }
  void append_log(const std::string& line) override {
    text_.insert("end", line);
    text_.see("end");
  }
  void change_background_waiting(std::optional<std::int64_t>,
                                 std::optional<std::int64_t>) override {}
  std::size_t bytes() { return text_.get("1.0", "end").size(); }

 private:
  tk::Root root_;
  tk::Text text_;
};

// The same view fed once a pass: the pass's lines collected, then one insert and one scroll.
class BatchedTkLogView : public PumpWindow {
 public:
  explicit BatchedTkLogView(tk::Interp& interp) : root_(interp), text_(root_) { text_.pack(); }
  bool alive() const override { return true; }
  void append_log(const std::string& line) override { pending_ += line; }
  void change_background_waiting(std::optional<std::int64_t>,
                                 std::optional<std::int64_t>) override {}
  void pass_done() override {
    if (pending_.empty()) return;
    text_.insert("end", pending_);
    text_.see("end");
    pending_.clear();
  }
  std::size_t bytes() { return text_.get("1.0", "end").size(); }

 private:
  tk::Root root_;
  tk::Text text_;
  std::string pending_;
};

struct Figures {
  double total_seconds = 0;
  double producers_seconds = 0;
  double longest_pass_ms = 0;
  std::size_t passes = 0;
  std::size_t longest_queue = 0;
  std::size_t lines_shown = 0;
  std::size_t view_bytes = 0;
  std::uintmax_t run_log_bytes = 0;
};

// One round: every thread writes to its own run log (`shared_file` false) or all to one.
Figures run_round(const fs::path& folder, bool shared_file, PumpWindow* tk_view = nullptr,
                  tk::Interp* interp = nullptr) {
  CredentialStore credentials(CredentialSnapshot{{"VELM_IMAGE_API_KEY", "sk-bench-key-0123456789"},
                                                 {"VELM_CHAT_API_KEY", "sk-bench-chat-key"}});
  RunLogWriter writer(folder, real_clock(), &credentials);
  LogQueue queue;
  const WindowLog log(queue, real_clock(), &credentials);
  StringLogView view;
  Figures figures;

  const fs::path shared = writer._new_run_log_file("压力测试");
  std::atomic<int> producers_left{THREADS};
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> producers;
  for (int t = 0; t < THREADS; ++t) {
    producers.emplace_back([&, t] {
      const fs::path own =
          shared_file ? shared : writer._new_run_log_file("线程" + std::to_string(t));
      for (int i = 0; i < LINES_PER_THREAD; ++i) {
        const std::string line = "发送任务：产品_" + std::to_string(t) + "_" + std::to_string(i) +
                                 "  第 " + std::to_string(i % 10 + 1) + " 张，接口 中转站 返回 200";
        writer._write_run_log(own, line);
        log.log(line);
        if (i % 1000 == 0) log.change_background_waiting(1);
      }
      producers_left.fetch_sub(1);
    });
  }

  std::thread producers_timer([&] {
    for (std::thread& producer : producers) producer.join();
    figures.producers_seconds = seconds_since(start);
  });

  // The event loop: a pass, then 150 ms, until the producers are done and the queue is empty.
  const TakeUiCalls no_calls = [] { return std::vector<UiQueueItem>{}; };
  while (true) {
    const bool finished = producers_left.load() == 0;
    figures.longest_queue = std::max(figures.longest_queue, queue.size());
    const auto pass_start = std::chrono::steady_clock::now();
    const PumpPass pass =
        drain_window_queues(no_calls, queue, tk_view != nullptr ? *tk_view : view, log);
    if (interp != nullptr) interp->update();
    figures.longest_pass_ms = std::max(figures.longest_pass_ms, seconds_since(pass_start) * 1000);
    figures.lines_shown += pass.lines_shown;
    ++figures.passes;
    if (finished && queue.size() == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(PUMP_INTERVAL_MS));
  }
  figures.total_seconds = seconds_since(start);
  producers_timer.join();
  figures.view_bytes = view.text.size();
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    figures.run_log_bytes += entry.file_size();
  }
  return figures;
}

void print(const char* what, const Figures& f) {
  std::printf("%s\n", what);
  std::printf("  producers done           %8.3f s (%d threads x %d lines)\n", f.producers_seconds,
              THREADS, LINES_PER_THREAD);
  std::printf("  written and shown        %8.3f s\n", f.total_seconds);
  std::printf("  longest pump pass        %8.2f ms over %zu passes\n", f.longest_pass_ms, f.passes);
  std::printf("  longest log queue        %8zu items\n", f.longest_queue);
  std::printf("  lines shown              %8zu\n", f.lines_shown);
  if (f.view_bytes > 0) {
    std::printf("  log view would hold      %8.1f MiB\n", f.view_bytes / 1048576.0);
  }
  std::printf("  run-log files            %8.1f MiB\n", f.run_log_bytes / 1048576.0);
  std::printf("  peak RSS                 %8ld KiB\n", peak_rss_kib());
}

}  // namespace

int run_benchmark() {
  TempDir own_files;
  TempDir one_file;
  const Figures separate = run_round(own_files / "日志", false);
  print("each thread its own run log", separate);
  const Figures shared = run_round(one_file / "日志", true);
  print("all threads one run log", shared);
  if (std::getenv("DISPLAY") == nullptr) {
    std::printf(
        "(no DISPLAY: the rounds with a real Tk text widget are skipped; run under xvfb-run)\n");
    return 0;
  }
  TempDir per_line_files;
  TempDir batched_files;
  double per_line_ms = 0;
  double batched_ms = 0;
  {
    tk::Interp interp;
    TkLogView view(interp);
    const Figures f = run_round(per_line_files / "日志", false, &view, &interp);
    print("each thread its own run log, shown in a Tk text widget, one insert a line", f);
    std::printf("  text widget holds        %8.1f MiB\n", view.bytes() / 1048576.0);
    per_line_ms = f.longest_pass_ms;
  }
  {
    tk::Interp interp;
    BatchedTkLogView view(interp);
    const Figures f = run_round(batched_files / "日志", false, &view, &interp);
    print("the same, the pass's lines inserted at once (one insert and one scroll a pass)", f);
    std::printf("  text widget holds        %8.1f MiB\n", view.bytes() / 1048576.0);
    batched_ms = f.longest_pass_ms;
  }
  std::printf(
      "verdict: the longest pass holds the event loop %.0f ms with one insert a line and %.0f ms "
      "with one insert a pass; the view grows by %.1f MiB per %d lines and nothing trims it, so "
      "it needs a cap (and the window should insert a pass's lines at once)\n",
      per_line_ms, batched_ms, separate.view_bytes / 1048576.0, THREADS * LINES_PER_THREAD);
  return 0;
}

int main() { return velmar::bench::finish([] { return run_benchmark(); }); }
