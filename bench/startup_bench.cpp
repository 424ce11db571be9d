// Start-up benchmark: time from starting the program to its main window being mapped
// (against the local service stand-in, so the credential fetch is included), against a bare
// Tk program of one label started the same way on the same display; where the program's
// start-up time goes (from its start-up trace); the program's peak and current memory after
// it has idled; and the time from the window's close to the process's end, at idle and after
// work: a finished image run, a finished text-to-image run, a finished video run and an update
// check that installed an entry bundle (the program driven through its window by
// bench/exit_run_driver.cpp). Runs under a private X server with a window manager, the two
// programs alternating. The main window counts as mapped once its home cards are painted
// too (the trace's "home_cards_painted" mark, when it comes after the map). The 1-minute load
// at the start is printed beside the goal lines: the 2.5x goal is judged at a load under 2,
// the 3x one at any load.
//
//   startup_bench [runs] [idle seconds]     (defaults: 5 runs of each, 3 s idle)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/startup_trace.h"
#include "bench_checks.h"
#include "launch/test_support.h"
#include "process_meters.h"
#include "testing/fake_image_service.h"

#ifndef VELMAR_PROGRAM_PATH
#error "VELMAR_PROGRAM_PATH names the VelmarAI binary"
#endif
#ifndef VELMAR_STANDIN_PATH
#error "VELMAR_STANDIN_PATH names the service stand-in"
#endif
#ifndef VELMAR_BARE_TK_PATH
#error "VELMAR_BARE_TK_PATH names the bare Tk peer"
#endif
#ifndef VELMAR_EXIT_DRIVER_PATH
#error "VELMAR_EXIT_DRIVER_PATH names the driver of the exit cases"
#endif

namespace {

using namespace velmar;
using namespace velmar::sandbox;

/// The bare Tk peer's window title (bench/bare_tk.cpp).
constexpr const char* kBareTitle = "velmar bare tk";
/// How often the window and the process's end are polled: finer than the tests' 10 ms, so
/// that the bare program's short start is not rounded away.
constexpr auto kPoll = std::chrono::milliseconds(1);

/// The goals: the map within kMapRatioGoal times the bare program's at a quiet load (below
/// kQuietLoad, the 1-minute load at the benchmark's start), within kBusyMapRatioGoal at any.
constexpr double kMapRatioGoal = 2.5;
constexpr double kBusyMapRatioGoal = 3.0;
using velmar::bench::kQuietLoad;
/// The trace's mark of the home cards all painted at the start: the window counts as mapped
/// only from then on (a start without the mark painted them before the map).
constexpr const char* kHomeCardsPaintedMark = "home_cards_painted";
constexpr double kIdleMemoryGoalMb = 70.0;
constexpr double kExitGoalMs = 300.0;

/// A phase of the program's start or end: the trace's mark that ends it (the last mark
/// present before it, or the moment the benchmark started the process or sent the close,
/// begins it) and what the line calls it.
struct Phase {
  const char* mark;
  const char* name;
};
/// The start-up phases in the order the program passes them; the first map ends when the
/// benchmark sees the window. A phase whose mark is missing reads "n/a" and the next one
/// begins at the last mark present.
constexpr Phase kStartPhases[] = {
    {"main", "process start to main"},
    {"instance", "runtime and instance lock"},
    {"tcl_init", "Tcl set-up"},
    {"tk_init", "Tk set-up"},
    {"fonts", "fonts"},
    {"tk", "rest of the interpreter"},
    {"credentials", "wait for the credential fetch"},
    {"module", "module set-up"},
    {"settings", "settings load"},
    {"styles", "styles"},
    {"window_icon", "window icon and geometry"},
    {"titlebar", "title bar"},
    {"main_controls", "main controls"},
    {"catalog", "catalog"},
    {"workspace_shell", "workspace shell"},
    {"title_writer_page", "title writer page"},
    {"home_pages", "home and entry pages"},
    {"task_page", "task page"},
    {"theme", "colour theme"},
    {"settings_to_ui", "settings to the controls"},
    {"app", "rest of the application object"},
    {"first_request", "to the first request"},
    {"first_layout", "first layout"},
    {"decorations", "no-decorations request"},
    {"shown", "to the show"},
    {"first_map", "to the map event"},
};
/// The same start in the coarse phases that earlier figures were given in; the first map
/// runs from the application object's end to the window seen mapped.
constexpr Phase kCoarseStartPhases[] = {
    {"main", "process start to main"}, {"instance", "runtime and instance lock"},
    {"tk", "Tcl/Tk set-up"},           {"credentials", "wait for the credential fetch"},
    {"module", "module set-up"},       {"app", "application object"},
};
/// The marks every start must have (the others may come later or not at all).
constexpr const char* kRequiredStartMarks[] = {"main", "credentials", "tk", "app",
                                                kHomeCardsPaintedMark};
/// The phases of the end, from the close request to the process's end.
constexpr Phase kExitPhases[] = {
    {"loop_end", "event loop ends"}, {"app_gone", "application object gone"},
    {"tk_gone", "Tcl/Tk gone"},      {"runs_waited", "text runs waited"},
    {"exit", "flush to exit call"},
};

/// Milliseconds on the monotonic clock, as the program's trace writes them.
double now_ms() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

/// A "<name>: <n> kB" line of /proc/<pid>/status, in kB; -1 when missing.
long status_kb(int pid, const std::string& name) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(name + ":", 0) == 0)
      return std::strtol(line.c_str() + name.size() + 1, nullptr, 10);
  }
  return -1;
}

/// The middle value (the upper one of an even count); 0 for none.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0.0 : values[values.size() / 2];
}

/// Polls up to `seconds` for a viewable window titled `title`; 0 when it did not appear or
/// `child` ended first.
Window wait_for_window(Display* display, Child& child, const std::string& title, double seconds) {
  const double deadline = now_ms() + seconds * 1000.0;
  while (now_ms() < deadline) {
    if (const Window window = find_viewable(display, DefaultRootWindow(display), title))
      return window;
    if (!child.running()) return 0;
    std::this_thread::sleep_for(kPoll);
  }
  return 0;
}

/// Polls up to `seconds` for `child` to end: its exit code, nullopt while it still runs.
std::optional<int> wait_for_end(Child& child, double seconds) {
  const double deadline = now_ms() + seconds * 1000.0;
  while (child.running() && now_ms() < deadline) std::this_thread::sleep_for(kPoll);
  return child.wait_for_exit(0.0);
}

/// The marks of the start-up trace at `path`: phase to milliseconds, the first of a mark
/// written more than once (the map of a window shown again); empty when unread.
std::map<std::string, double> read_trace(const fs::path& path) {
  std::map<std::string, double> marks;
  std::istringstream lines(read_or_empty(path));
  std::string phase;
  double ms = 0;
  while (lines >> phase >> ms) marks.emplace(phase, ms);
  return marks;
}

/// The spans of the start-up phases, each from the last mark present before it (or `begin`)
/// to its own mark, nullopt for a missing mark; then the last mark present before
/// `mapped` to `mapped`, the first map as the benchmark sees it.
std::vector<std::optional<double>> start_phase_spans(const std::map<std::string, double>& marks,
                                                     double begin, double mapped) {
  std::vector<std::optional<double>> spans;
  double from = begin;
  for (const Phase& phase : kStartPhases) {
    const auto found = marks.find(phase.mark);
    if (found == marks.end() || found->second > mapped) {
      spans.push_back(std::nullopt);
      continue;
    }
    spans.push_back(found->second - from);
    from = found->second;
  }
  spans.push_back(mapped - from);
  return spans;
}

/// The spans of `phases` in order, the first beginning at `begin` and each ending at its mark;
/// nullopt for a phase whose mark, or the one before, is missing.
std::vector<std::optional<double>> phase_spans(const std::map<std::string, double>& marks,
                                               double begin, const Phase* phases,
                                               std::size_t count) {
  std::vector<std::optional<double>> spans;
  std::optional<double> from = begin;
  for (std::size_t i = 0; i < count; ++i) {
    const auto found = marks.find(phases[i].mark);
    std::optional<double> to;
    if (found != marks.end()) to = found->second;
    spans.push_back(from && to ? std::optional<double>(*to - *from) : std::nullopt);
    from = to;
  }
  return spans;
}

/// "name 12.3 ms, name n/a, ..." for `spans` of `phases`.
std::string spans_text(const Phase* phases, const std::vector<std::optional<double>>& spans) {
  std::string text;
  char figure[64];
  for (std::size_t i = 0; i < spans.size(); ++i) {
    if (spans[i]) {
      std::snprintf(figure, sizeof figure, " %.1f ms", *spans[i]);
    } else {
      std::snprintf(figure, sizeof figure, " n/a");
    }
    text += (i == 0 ? "" : ", ") + std::string(phases[i].name) + figure;
  }
  return text;
}

/// One start of the bare peer: time to its window's map and from its close to its end.
struct BareRun {
  double mapped_ms = 0;
  double exit_ms = 0;
};

/// Starts the bare Tk peer on `display_name` the way the sandbox starts the program (through
/// a shell that hands over with exec, its error stream to a file), waits for its window, closes
/// it and waits for its end. Nullopt (with the reason printed) when the window never mapped.
std::optional<BareRun> run_bare(Display* display, const std::string& display_name) {
  TempDir dir;
  const fs::path error_file = dir / "bare.err";
  platform::SpawnOptions options;
  options.extra_environment = {{"DISPLAY", display_name}};
  const double started = now_ms();
  Child bare(platform::spawn_process(
      {"/bin/sh", "-c", "exec \"$0\" 2>\"$1\"", VELMAR_BARE_TK_PATH, error_file.string()}, {},
      options));
  const Window window = wait_for_window(display, bare, kBareTitle, 60.0);
  const double mapped = now_ms();
  if (window == 0) {
    std::fprintf(stderr, "startup_bench: the bare Tk program showed no window; stderr:\n%s\n",
                 read_or_empty(error_file).c_str());
    return std::nullopt;
  }
  const double close_sent = now_ms();
  request_close(display, window);
  const std::optional<int> code = wait_for_end(bare, 20.0);
  velmar::bench::check(code == 0, "the bare Tk program ends with code 0 after its close");
  return BareRun{mapped - started, now_ms() - close_sent};
}

/// One start of the program: the figures of its run line.
struct ProgramRun {
  /// To the window seen mapped with its home cards painted.
  double mapped_ms = 0;
  /// How long after the window was seen mapped its home cards were all painted (0 when before).
  double cards_after_map_ms = 0;
  double peak_mb = 0;
  double idle_mb = 0;
  /// The resident memory at idle by kind: anonymous (heaps, stacks, images), mapped files
  /// (the program and its libraries), and the thread count then.
  double anon_mb = 0;
  double file_mb = 0;
  long threads = 0;
  double exit_ms = 0;
  std::optional<int> code;
  std::vector<std::optional<double>> start_spans;
  std::vector<std::optional<double>> coarse_spans;
  std::vector<std::optional<double>> exit_spans;
  /// The credential fetch on its own thread, from the instance lock to its end.
  std::optional<double> fetch_ms;
};

/// Starts the program in a fresh sandbox against the stand-in with its start-up trace on,
/// waits for its main window, idles `idle` seconds, reads its memory, closes the window and
/// waits for its end. Nullopt (with the reason printed) when the window never mapped.
std::optional<ProgramRun> run_program(Display* display, const std::string& display_name,
                                      double idle) {
  ProgramSandbox sandbox(VELMAR_PROGRAM_PATH, VELMAR_STANDIN_PATH);
  if (!sandbox.start_standin({"--latency", "1"}, 20.0)) {
    std::fprintf(stderr, "startup_bench: the stand-in did not start\n");
    return std::nullopt;
  }
  const fs::path trace = sandbox / "startup_trace.txt";
  const double started = now_ms();
  auto program = sandbox.start_program(display_name, sandbox / "program.err",
                                       {{STARTUP_TRACE_VARIABLE, trace.string()}});
  const Window window = wait_for_window(display, *program, kWindowTitle, 60.0);
  const double mapped = now_ms();
  if (window == 0) {
    std::fprintf(stderr, "startup_bench: no main window; stderr:\n%s\n",
                 read_or_empty(sandbox / "program.err").c_str());
    return std::nullopt;
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(idle));
  ProgramRun run;
  // The window counts as mapped once its home cards are painted too.
  const std::map<std::string, double> marks = read_trace(trace);
  const auto cards = marks.find(kHomeCardsPaintedMark);
  run.cards_after_map_ms = cards == marks.end() ? 0.0 : std::max(0.0, cards->second - mapped);
  run.mapped_ms = mapped - started + run.cards_after_map_ms;
  run.peak_mb = static_cast<double>(status_kb(program->pid(), "VmHWM")) / 1024.0;
  run.idle_mb = static_cast<double>(status_kb(program->pid(), "VmRSS")) / 1024.0;
  run.anon_mb = static_cast<double>(status_kb(program->pid(), "RssAnon")) / 1024.0;
  run.file_mb = static_cast<double>(status_kb(program->pid(), "RssFile")) / 1024.0;
  run.threads = status_kb(program->pid(), "Threads");
  const double close_sent = now_ms();
  request_close(display, window);
  run.code = wait_for_end(*program, 20.0);
  const double ended = now_ms();
  run.exit_ms = ended - close_sent;

  const std::map<std::string, double> ended_marks = read_trace(trace);
  velmar::bench::check(std::all_of(std::begin(kRequiredStartMarks), std::end(kRequiredStartMarks),
                                   [&](const char* mark) { return ended_marks.contains(mark); }),
                       "the start-up trace holds every start-up phase");
  run.start_spans = start_phase_spans(ended_marks, started, mapped);
  run.coarse_spans =
      phase_spans(ended_marks, started, kCoarseStartPhases, std::size(kCoarseStartPhases));
  const auto app = ended_marks.find("app");
  run.coarse_spans.push_back(
      app == ended_marks.end() ? std::nullopt : std::optional<double>(mapped - app->second));
  // The fetch runs on a thread of its own from the instance lock on, beside the toolkit.
  const auto instance = ended_marks.find("instance");
  const auto fetched = ended_marks.find("credentials_fetched");
  if (instance != ended_marks.end() && fetched != ended_marks.end())
    run.fetch_ms = fetched->second - instance->second;
  run.exit_spans = phase_spans(ended_marks, close_sent, kExitPhases, std::size(kExitPhases));
  const auto exit_call = ended_marks.find("exit");
  run.exit_spans.push_back(exit_call == ended_marks.end()
                               ? std::nullopt
                               : std::optional<double>(ended - exit_call->second));
  velmar::bench::check(run.code == 0, "the program ends with code 0 after its window's close");
  return run;
}

/// The median of the present values at `index` of each run's spans; nullopt when none.
std::optional<double> median_span(const std::vector<std::vector<std::optional<double>>>& runs,
                                  std::size_t index) {
  std::vector<double> values;
  for (const auto& spans : runs) {
    if (index < spans.size() && spans[index]) values.push_back(*spans[index]);
  }
  return values.empty() ? std::nullopt : std::optional<double>(median(values));
}

// ---- The end after work: a finished run of each kind and an installed update ----

/// One case of the end after work: what the driver (bench/exit_run_driver.cpp) does before
/// the close, the stand-in's further flags, and what the lines call it.
struct ExitCase {
  const char* driver_case;
  std::vector<std::string> standin_flags;
  const char* name;
};
const ExitCase kExitCases[] = {
    {"image", {}, "a finished image run"},
    {"text", {}, "a finished text-to-image run"},
    {"video", {}, "a finished video run"},
    {"update", {"--offer-entry-bundle"}, "an update check that installed a bundle"},
};
/// The product photos of the image run (two images each: the driver's two prompts).
constexpr int kExitRunProducts = 6;
/// The longest wait for the driver to report its case ready.
constexpr double kExitCaseReadySeconds = 300;

/// One end after work: from the close to the process's end, and its phases.
struct ExitRun {
  /// What the driver saw before the close ("4 files saved").
  std::string outcome;
  /// The resident memory at the close, in MB.
  double resident_mb = 0;
  double exit_ms = 0;
  std::vector<std::optional<double>> spans;
};

/// The figures of one case over its runs.
struct ExitCaseFigures {
  const ExitCase* exit_case;
  std::vector<double> exit_ms;
  std::vector<std::vector<std::optional<double>>> spans;
};

/// Starts the driver in a fresh sandbox against the stand-in (its image tasks done at the first
/// poll), waits for it to report `exit_case` ready, closes the window as a window manager's close
/// button does and waits for the process's end. Nullopt (with the reason printed) when the case
/// did not get ready or the window was not found.
std::optional<ExitRun> run_exit_case(Display* display, const std::string& display_name,
                                     const ExitCase& exit_case) {
  ProgramSandbox sandbox(VELMAR_EXIT_DRIVER_PATH, VELMAR_STANDIN_PATH,
                         fs::path(VELMAR_PROGRAM_PATH).parent_path());
  std::vector<std::string> flags = {"--latency", "0"};
  flags.insert(flags.end(), exit_case.standin_flags.begin(), exit_case.standin_flags.end());
  if (!sandbox.start_standin(flags, 20.0)) {
    std::fprintf(stderr, "startup_bench: the stand-in did not start\n");
    return std::nullopt;
  }
  const fs::path input = sandbox / "in";
  fs::create_directories(input);
  for (int i = 0; i < kExitRunProducts; ++i) {
    write_file_bytes(input / ("product_" + std::to_string(i + 1) + ".png"),
                     fake_png_bytes(64 + i, 64));
  }
  const fs::path trace = sandbox / "startup_trace.txt";
  const fs::path ready = sandbox / "ready.txt";
  auto program = sandbox.start_program(display_name, sandbox / "program.err",
                                       {{STARTUP_TRACE_VARIABLE, trace.string()},
                                        {"VELMAR_EXIT_CASE", exit_case.driver_case},
                                        {"VELMAR_EXIT_READY_FILE", ready.string()},
                                        {"VELMAR_EXIT_INPUT_DIR", input.string()},
                                        {"VELMAR_EXIT_OUTPUT_DIR", (sandbox / "out").string()}});
  wait_until([&] { return fs::exists(ready) || !program->running(); }, kExitCaseReadySeconds);
  const std::string outcome = strip(read_or_empty(ready));
  const bool is_ready = outcome.rfind("ready: ", 0) == 0;
  const Window window = is_ready ? wait_for_window(display, *program, kWindowTitle, 10.0) : 0;
  if (window == 0) {
    std::fprintf(stderr, "startup_bench: %s did not get ready (%s); stderr:\n%s\n", exit_case.name,
                 outcome.empty() ? "no report" : outcome.c_str(),
                 read_or_empty(sandbox / "program.err").c_str());
    return std::nullopt;
  }
  const double resident_mb = static_cast<double>(status_kb(program->pid(), "VmRSS")) / 1024.0;
  const double close_sent = now_ms();
  request_close(display, window);
  const std::optional<int> code = wait_for_end(*program, 20.0);
  const double ended = now_ms();
  velmar::bench::check(code == 0, "the program ends with code 0 after its window's close");

  ExitRun run;
  run.outcome = outcome.substr(std::string_view("ready: ").size());
  run.exit_ms = ended - close_sent;
  run.resident_mb = resident_mb;
  const std::map<std::string, double> marks = read_trace(trace);
  run.spans = phase_spans(marks, close_sent, kExitPhases, std::size(kExitPhases));
  const auto exit_call = marks.find("exit");
  run.spans.push_back(exit_call == marks.end() ? std::nullopt
                                               : std::optional<double>(ended - exit_call->second));
  return run;
}

/// Runs every exit case `runs` times (the cases alternating) and prints one line a run;
/// nullopt when a case failed.
std::optional<std::vector<ExitCaseFigures>> run_exit_cases(Display* display,
                                                           const std::string& display_name,
                                                           int runs,
                                                           const std::vector<Phase>& exit_phases) {
  std::vector<ExitCaseFigures> figures;
  for (const ExitCase& exit_case : kExitCases) figures.push_back({&exit_case, {}, {}});
  for (int run = 1; run <= runs; ++run) {
    for (ExitCaseFigures& figure : figures) {
      const std::optional<ExitRun> ended = run_exit_case(display, display_name, *figure.exit_case);
      if (!ended) return std::nullopt;
      figure.exit_ms.push_back(ended->exit_ms);
      figure.spans.push_back(ended->spans);
      std::printf(
          "run %d: exit after close, after %s (%s; resident %.1f MB): %.1f ms\n  exit: %s\n", run,
          figure.exit_case->name, ended->outcome.c_str(), ended->resident_mb, ended->exit_ms,
          spans_text(exit_phases.data(), ended->spans).c_str());
    }
  }
  return figures;
}

/// The summary of each exit case: median and worst, its phases' medians.
void print_exit_case_summaries(const std::vector<ExitCaseFigures>& figures,
                               const std::vector<Phase>& exit_phases) {
  for (const ExitCaseFigures& figure : figures) {
    std::vector<std::optional<double>> medians;
    for (std::size_t i = 0; i < exit_phases.size(); ++i)
      medians.push_back(median_span(figure.spans, i));
    std::printf("window close to process end after %s: median %.1f ms, worst %.1f ms\n",
                figure.exit_case->name, median(figure.exit_ms),
                *std::max_element(figure.exit_ms.begin(), figure.exit_ms.end()));
    std::printf("  exit phases (medians): %s\n", spans_text(exit_phases.data(), medians).c_str());
  }
}

/// One goal line a case: the median end at most kExitGoalMs.
void print_exit_case_goals(const std::vector<ExitCaseFigures>& figures) {
  for (const ExitCaseFigures& figure : figures) {
    const double exit_median = median(figure.exit_ms);
    std::printf("goal: exit within %g ms after %s: %s (%.1f ms)\n", kExitGoalMs,
                figure.exit_case->name, exit_median <= kExitGoalMs ? "met" : "missed", exit_median);
  }
}

}  // namespace

int run_benchmark(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const double idle = argc > 2 ? std::max(0.0, std::atof(argv[2])) : 3.0;
  const double load = velmar::bench::one_minute_load();
  std::printf("load at start (1-minute average): %.2f\n", load);

  XvfbServer xvfb;
  OpenboxWm wm(xvfb.display_name());
  Display* display = XOpenDisplay(xvfb.display_name().c_str());
  if (display == nullptr) {
    std::fprintf(stderr, "startup_bench: cannot open %s\n", xvfb.display_name().c_str());
    return 1;
  }

  // The phase names of the lines, the first map and the process's end after the named ones.
  std::vector<Phase> start_phases(std::begin(kStartPhases), std::end(kStartPhases));
  start_phases.push_back({"mapped", "to the window seen mapped"});
  std::vector<Phase> coarse_phases(std::begin(kCoarseStartPhases), std::end(kCoarseStartPhases));
  coarse_phases.push_back({"mapped", "first map"});
  std::vector<Phase> exit_phases(std::begin(kExitPhases), std::end(kExitPhases));
  exit_phases.push_back({"ended", "process end"});

  std::vector<double> bare_mapped_ms, bare_exit_ms;
  std::vector<double> mapped_ms, peak_mb, idle_mb, anon_mb, file_mb, exit_ms;
  std::vector<std::vector<std::optional<double>>> start_spans, coarse_spans, exit_spans;
  std::vector<double> fetch_ms;
  for (int run = 1; run <= runs; ++run) {
    const std::optional<BareRun> bare = run_bare(display, xvfb.display_name());
    if (!bare) return 1;
    bare_mapped_ms.push_back(bare->mapped_ms);
    bare_exit_ms.push_back(bare->exit_ms);
    std::printf("run %d: bare Tk window mapped after %.1f ms; exit after close %.1f ms\n", run,
                bare->mapped_ms, bare->exit_ms);

    const std::optional<ProgramRun> program = run_program(display, xvfb.display_name(), idle);
    if (!program) return 1;
    mapped_ms.push_back(program->mapped_ms);
    peak_mb.push_back(program->peak_mb);
    idle_mb.push_back(program->idle_mb);
    anon_mb.push_back(program->anon_mb);
    file_mb.push_back(program->file_mb);
    exit_ms.push_back(program->exit_ms);
    start_spans.push_back(program->start_spans);
    coarse_spans.push_back(program->coarse_spans);
    exit_spans.push_back(program->exit_spans);
    if (program->fetch_ms) fetch_ms.push_back(*program->fetch_ms);
    std::printf(
        "run %d: window mapped with its home cards painted after %.1f ms (cards %.1f ms after the "
        "map); peak memory %.1f MB, resident after %.1f s idle %.1f MB; exit after close %.1f ms, "
        "code %s\n",
        run, program->mapped_ms, program->cards_after_map_ms, program->peak_mb, idle,
        program->idle_mb, program->exit_ms,
        program->code ? std::to_string(*program->code).c_str() : "none (still running)");
    std::printf("  resident at idle: anonymous %.1f MB, mapped files %.1f MB; %ld threads\n",
                program->anon_mb, program->file_mb, program->threads);
    std::printf("  start: %s\n", spans_text(start_phases.data(), program->start_spans).c_str());
    std::printf("  exit: %s\n", spans_text(exit_phases.data(), program->exit_spans).c_str());
  }
  const std::optional<std::vector<ExitCaseFigures>> exit_cases =
      run_exit_cases(display, xvfb.display_name(), runs, exit_phases);
  if (!exit_cases) return 1;
  XCloseDisplay(display);

  const double bare_median = median(bare_mapped_ms);
  const double program_median = median(mapped_ms);
  const double ratio = bare_median > 0 ? program_median / bare_median : 0.0;
  std::printf("bare Tk program to its window mapped: median %.1f ms, best %.1f ms (%d runs)\n",
              bare_median, *std::min_element(bare_mapped_ms.begin(), bare_mapped_ms.end()), runs);
  std::printf(
      "start to main window mapped (counted once its home cards are painted): median %.1f ms, "
      "best %.1f ms (%d runs)\n",
      program_median, *std::min_element(mapped_ms.begin(), mapped_ms.end()), runs);
  std::printf("main window against the bare Tk program: %.2fx (medians)\n", ratio);
  std::vector<std::optional<double>> start_medians, coarse_medians, exit_medians;
  for (std::size_t i = 0; i < start_phases.size(); ++i)
    start_medians.push_back(median_span(start_spans, i));
  for (std::size_t i = 0; i < coarse_phases.size(); ++i)
    coarse_medians.push_back(median_span(coarse_spans, i));
  for (std::size_t i = 0; i < exit_phases.size(); ++i)
    exit_medians.push_back(median_span(exit_spans, i));
  std::printf("start-up phases (medians): %s\n",
              spans_text(start_phases.data(), start_medians).c_str());
  std::printf("start-up phases, coarse (medians): %s\n",
              spans_text(coarse_phases.data(), coarse_medians).c_str());
  if (!fetch_ms.empty()) {
    std::printf("credential fetch beside the Tcl/Tk set-up (its own thread): median %.1f ms\n",
                median(fetch_ms));
  }
  std::printf("peak memory (VmHWM) at idle: median %.1f MB; resident (VmRSS): median %.1f MB\n",
              median(peak_mb), median(idle_mb));
  std::printf("resident at idle by kind (medians): anonymous %.1f MB, mapped files %.1f MB\n",
              median(anon_mb), median(file_mb));
  const double exit_median = median(exit_ms);
  std::printf(
      "window close to process end: median %.1f ms, worst %.1f ms; bare Tk median %.1f ms\n",
      exit_median, *std::max_element(exit_ms.begin(), exit_ms.end()), median(bare_exit_ms));
  std::printf("exit phases (medians): %s\n", spans_text(exit_phases.data(), exit_medians).c_str());
  print_exit_case_summaries(*exit_cases, exit_phases);

  const char* quiet_verdict = load >= kQuietLoad       ? "not judged, load too high"
                              : ratio <= kMapRatioGoal ? "met"
                                                       : "missed";
  std::printf(
      "goal: main window (its home cards painted) maps within %gx the bare Tk program at a load "
      "under %g (bare median %.1f ms; load at start %.2f): %s (%.2fx)\n",
      kMapRatioGoal, kQuietLoad, bare_median, load, quiet_verdict, ratio);
  std::printf(
      "goal: main window (its home cards painted) maps within %gx the bare Tk program at any "
      "load (load at start %.2f): %s (%.2fx)\n",
      kBusyMapRatioGoal, load, ratio <= kBusyMapRatioGoal ? "met" : "missed", ratio);
  std::printf("goal: idle memory at most %g MB: %s (%.1f MB)\n", kIdleMemoryGoalMb,
              median(idle_mb) <= kIdleMemoryGoalMb ? "met" : "missed", median(idle_mb));
  std::printf("goal: exit within %g ms with nothing running: %s (%.1f ms)\n", kExitGoalMs,
              exit_median <= kExitGoalMs ? "met" : "missed", exit_median);
  print_exit_case_goals(*exit_cases);
  return 0;
}

int main(int argc, char** argv) {
  return velmar::bench::finish([&] { return run_benchmark(argc, argv); });
}
