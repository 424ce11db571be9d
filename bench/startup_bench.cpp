// Start-up benchmark: time from starting the program to its main window being mapped
// (against the local service stand-in, so the credential fetch is included), and the
// program's peak and current memory after it has idled. Runs under a private X server
// with a window manager.
//
//   startup_bench [runs] [idle seconds]     (defaults: 5 runs, 3 s idle)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_checks.h"
#include "launch/test_support.h"

#ifndef VELMAR_PROGRAM_PATH
#error "VELMAR_PROGRAM_PATH names the VelmarAI binary"
#endif
#ifndef VELMAR_STANDIN_PATH
#error "VELMAR_STANDIN_PATH names the service stand-in"
#endif

namespace {

using namespace velmar;
using namespace velmar::sandbox;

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

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0.0 : values[values.size() / 2];
}

}  // namespace

int run_benchmark(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const double idle = argc > 2 ? std::max(0.0, std::atof(argv[2])) : 3.0;

  XvfbServer xvfb;
  OpenboxWm wm(xvfb.display_name());
  Display* display = XOpenDisplay(xvfb.display_name().c_str());
  if (display == nullptr) {
    std::fprintf(stderr, "startup_bench: cannot open %s\n", xvfb.display_name().c_str());
    return 1;
  }

  std::vector<double> mapped_ms;
  std::vector<double> peak_mb;
  std::vector<double> idle_mb;
  for (int run = 1; run <= runs; ++run) {
    ProgramSandbox sandbox(VELMAR_PROGRAM_PATH, VELMAR_STANDIN_PATH);
    if (!sandbox.start_standin({"--latency", "1"}, 20.0)) {
      std::fprintf(stderr, "startup_bench: the stand-in did not start\n");
      return 1;
    }
    const auto started = std::chrono::steady_clock::now();
    auto program = sandbox.start_program(xvfb.display_name(), sandbox / "program.err");
    const Window window = wait_for_main_window(display, *program, 60.0);
    const auto mapped = std::chrono::steady_clock::now();
    if (window == 0) {
      std::fprintf(stderr, "startup_bench: no main window; stderr:\n%s\n",
                   read_or_empty(sandbox / "program.err").c_str());
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(idle));
    const long peak = status_kb(program->pid(), "VmHWM");
    const long resident = status_kb(program->pid(), "VmRSS");
    request_close(display, window);
    const auto code = program->wait_for_exit(20.0);

    mapped_ms.push_back(std::chrono::duration<double, std::milli>(mapped - started).count());
    peak_mb.push_back(peak / 1024.0);
    idle_mb.push_back(resident / 1024.0);
    std::printf(
        "run %d: window mapped after %.1f ms; peak memory %.1f MB, resident after %.1f s idle %.1f "
        "MB; exit %s\n",
        run, mapped_ms.back(), peak_mb.back(), idle, idle_mb.back(),
        code ? std::to_string(*code).c_str() : "none (still running)");
  }
  std::printf("start to main window mapped: median %.1f ms, best %.1f ms (%d runs)\n",
              median(mapped_ms), *std::min_element(mapped_ms.begin(), mapped_ms.end()), runs);
  std::printf("peak memory (VmHWM) at idle: median %.1f MB; resident (VmRSS): median %.1f MB\n",
              median(peak_mb), median(idle_mb));
  XCloseDisplay(display);
  return 0;
}

int main(int argc, char** argv) {
  return velmar::bench::finish([&] { return run_benchmark(argc, argv); });
}
