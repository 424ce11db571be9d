#pragma once

// The body of one title run: the images one at a time in the order given, each asked for
// its title (connection failures retried in place after 2, 5 and 10 s), composed with the
// prefix and suffix, recorded as exactly one row and, on request, copied under its title;
// then the unprocessed rows after a stop, the workbooks, the failure list and the moves of
// the risky sources, each finishing step guarded on its own; then the summary. It runs on
// the run's own thread and reaches the window only through TitleRunEvents; all waits go
// through the Clock and the stop event.

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "titles/model_file.h"
#include "titles/rules.h"
#include "titles/title_request.h"
#include "titles/workbooks.h"

namespace velmar::titles {

/// The output options of a run.
struct TitleRunOptions {
  /// Write the two result workbooks.
  bool excel = true;
  /// Make copies of the images named after their titles.
  bool rename = false;
  /// Placed before and after every title (trimmed by the run start).
  std::string prefix;
  std::string suffix;
};

/// The inputs of a run, as the run start hands them over.
struct TitleRunInputs {
  std::vector<std::filesystem::path> files;
  std::filesystem::path output;
  TitleModelConfig config;
  std::string platform;
  std::string instruction;
  std::string language;
  std::string product_name;
  TitleRunOptions options;
};

/// What a run tells whoever shows it; called on the run's thread, in the order made.
class TitleRunEvents {
 public:
  virtual ~TitleRunEvents() = default;
  /// One line of the page's log.
  virtual void log(std::string line) = 0;
  /// The page's status line.
  virtual void status(std::string text) = 0;
  /// The progress bar's value: the position of the image just handled.
  virtual void progress(int value) = 0;
  /// The run is over: the start button may be used again.
  virtual void finished() = 0;
};

/// One title request for one image (analyze_title with the run's fixed arguments).
using TitleFunction = std::function<TitleResult(const std::filesystem::path& image)>;

/// What the run uses besides its inputs.
struct TitleRunSeams {
  TitleFunction title;
  TitleRunEvents* events = nullptr;
  /// The stamp of the run and the waits between attempts.
  Clock* clock = nullptr;
  /// Set by the page's stop button; read before each image and during the waits.
  StopEvent* stop = nullptr;
  /// Holds "title_templates".
  std::filesystem::path program_folder;
};

/// The waits before the second, third and fourth attempt, in seconds.
inline constexpr std::array<int, 3> TITLE_RETRY_DELAYS = {2, 5, 10};

/// What a run did, for its caller and its tests.
struct TitleRunOutcome {
  std::string stamp;
  TitleRows rows;
  std::vector<TitleFailure> failed_rows;
  int successes = 0;
  /// The summary line "任务结束：成功 <n> 条，失败/未处理 <m> 条。".
  std::string summary;
};

/// The title analysis the page runs: `analyze_title` with the run's platform,
/// instruction, language, product name and model, the keys and the trusted hosts.
TitleFunction title_function(const TitleRunInputs& inputs, TitleKeys keys,
                             std::vector<std::string> trusted_hosts,
                             HttpSession session = system_session());

/// Runs the whole run on the calling thread (see the file comment). Never throws: every
/// failure ends as a row, a log line or both.
TitleRunOutcome _run(const TitleRunInputs& inputs, const TitleRunSeams& seams);

}  // namespace velmar::titles
