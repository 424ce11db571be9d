#include "base/startup_trace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "base/text.h"
#include "testing/temp_dir.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;

/// The monotonic clock in milliseconds, as the trace writes it.
double monotonic_ms() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

/// Sets or unsets the trace's variable for its life and then puts the old value back.
class TraceVariable {
 public:
  explicit TraceVariable(const std::optional<std::string>& value) {
    if (const char* old = std::getenv(STARTUP_TRACE_VARIABLE)) old_ = old;
    set(value);
  }
  ~TraceVariable() { set(old_); }
  TraceVariable(const TraceVariable&) = delete;
  TraceVariable& operator=(const TraceVariable&) = delete;

 private:
  static void set(const std::optional<std::string>& value) {
    if (value) {
      ::setenv(STARTUP_TRACE_VARIABLE, value->c_str(), 1);
    } else {
      ::unsetenv(STARTUP_TRACE_VARIABLE);
    }
  }

  std::optional<std::string> old_;
};

/// One parsed trace line.
struct Mark {
  std::string phase;
  double ms = 0;
};

/// The lines of the trace at `path`, each parsed as "<phase> <milliseconds>"; a line of
/// another shape fails the test.
std::vector<Mark> read_marks(const fs::path& path) {
  std::vector<Mark> marks;
  for (const std::string& line : splitlines(read_file_bytes(path))) {
    std::istringstream words(line);
    Mark mark;
    std::string rest;
    EXPECT_TRUE(words >> mark.phase >> mark.ms) << line;
    EXPECT_FALSE(words >> rest) << line;
    marks.push_back(mark);
  }
  return marks;
}

/// Every test leaves the trace off for the next.
class StartupTrace : public ::testing::Test {
 protected:
  ~StartupTrace() override { close_startup_trace(); }
  TempDir dir;
};

TEST_F(StartupTrace, WritesEachPhaseInOrderWithTheMonotonicClockWhenItEnded) {
  const fs::path trace = dir / "trace.txt";
  write_file_bytes(trace, "left from an earlier start\n");
  open_startup_trace(trace.string());
  const double before = monotonic_ms();
  mark_startup_phase("main");
  mark_startup_phase("tk");
  const double after = monotonic_ms();

  const std::vector<Mark> marks = read_marks(trace);
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(marks[0].phase, "main");
  EXPECT_EQ(marks[1].phase, "tk");
  // The readings lie on the clock the benchmark reads: within the span of the two calls.
  EXPECT_GE(marks[0].ms, before - 0.001);
  EXPECT_LE(marks[0].ms, marks[1].ms);
  EXPECT_LE(marks[1].ms, after + 0.001);
}

TEST_F(StartupTrace, StaysOffWithoutAUsablePath) {
  struct Case {
    const char* name;
    std::optional<std::string> variable;  // nullopt: unset
  };
  const Case cases[] = {
      {"unset variable", std::nullopt},
      {"empty variable", ""},
      {"folder that does not exist", (dir / "missing" / "trace.txt").string()},
      {"a folder, not a file", dir.path().string()},
  };
  for (const Case& c : cases) {
    TraceVariable variable(c.variable);
    open_startup_trace_from_environment();
    mark_startup_phase("main");
    close_startup_trace();
  }
  // No case wrote a file into the folder.
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST_F(StartupTrace, TheVariableNamesTheFileAndClosingStopsTheLines) {
  const fs::path trace = dir / "from_environment.txt";
  {
    TraceVariable variable(trace.string());
    open_startup_trace_from_environment();
  }
  // Read once: the variable's later change does not move the trace.
  mark_startup_phase("app");
  close_startup_trace();
  mark_startup_phase("loop_end");

  const std::vector<Mark> marks = read_marks(trace);
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0].phase, "app");
  struct stat file_status {};
  ASSERT_EQ(::stat(trace.c_str(), &file_status), 0);
  EXPECT_EQ(file_status.st_mode & 0777, 0600u) << "a new trace file is the user's alone";
}

}  // namespace
}  // namespace velmar
