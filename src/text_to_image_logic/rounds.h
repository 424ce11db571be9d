#pragma once

// The round scheduler of a text-to-image window run: every prompt runs once on a pool of
// `concurrency` threads; the prompts that failed form the next round after a pause of
// min(30, max(2, 2 x round)) s on the stop event, without a limit on the rounds, until every
// prompt has its image or has ended without one, or the run is stopped. A prompt ends
// without an image, and is never sent again, when its failure says a new request would be
// paid for twice or cannot help: a task the service accepted and still keeps, a result the
// service finished but that was not downloaded, an image that was made but not saved. A
// stop submits nothing more and starts no round; running tasks are awaited and their
// results reported. The end is always reported, also after an unexpected error
// ("运行异常结束：<error>"), so a window never stays running.
// Thread rule: `run_text_to_image_rounds` blocks its (worker) thread; the tasks run on the
// pool's threads; the report is called on the worker thread only.

#include <cstddef>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"

namespace velmar {

/// What a run tells its window; called on the worker thread, in the order of the events.
struct RoundReport {
  virtual ~RoundReport() = default;
  /// A round begins with `count` prompts ("第 <round> 轮：待处理 <count> 张").
  virtual void round_started(int round_no, std::size_t count) = 0;
  /// Prompt `index` was saved at `path`; `done` images so far.
  virtual void image_saved(long long index, const std::filesystem::path& path, long long done) = 0;
  /// Prompt `index` failed in `round_no` with `error` (already cut to 100 characters).
  virtual void image_failed(int round_no, long long index, const std::string& error) = 0;
  /// Prompt `index` ended in `round_no` without an image and is not sent again: `reason`
  /// says why (naming the service's task where it is known), `error` as for a failure.
  virtual void image_left(int round_no, long long index, const std::string& reason,
                          const std::string& error) = 0;
  /// `failed` prompts wait `seconds` for round `next_round`.
  virtual void pausing(std::size_t failed, int seconds, int next_round) = 0;
  /// The end text of the run; the last call of a run.
  virtual void finished(const std::string& final_text) = 0;
};

/// One attempt at prompt `index` (from 1): the path written, or an error.
using SingleImageTask = std::function<std::filesystem::path(long long index, const std::string&)>;

/// The pause after round `round_no`: min(30, max(2, 2 x round_no)) seconds.
int text_to_image_round_pause(int round_no);

/// The failure text of an error as the status line shows it: its first 100 characters.
std::string round_failure_text(const std::string& error);

/// Why a failed attempt ends its prompt for the run instead of a retry, or nullopt for a
/// failure the next round tries again (a stop, a refused creation, the service's answer that
/// the task failed or is gone, ...). `error` is non-null.
std::optional<std::string> left_without_image_reason(const std::exception_ptr& error);

/// The status texts of the report.
std::string round_started_text(int round_no, std::size_t count);
std::string image_failed_text(int round_no, long long index, const std::string& error);
std::string image_left_text(int round_no, long long index, const std::string& reason,
                            const std::string& error);
std::string pausing_text(std::size_t failed, int seconds, int next_round);

/// The end text of a run with `done` images, `waiting` prompts put back for a retry and
/// `left` prompts ended without an image; "全部完成：<done> 张" only when none is left.
std::string rounds_end_text(long long done, std::size_t waiting, std::size_t left, bool stopped);

/// Runs `prompts` (index i at position i - 1) in rounds with max(1, min(20, `concurrency`))
/// tasks at a time; waits go through `clock` and `stop`. Never throws: an unexpected error
/// ends the run with the end text "运行异常结束：<error>".
void run_text_to_image_rounds(const std::vector<std::string>& prompts, int concurrency,
                              const SingleImageTask& run_one, StopEvent& stop, Clock& clock,
                              RoundReport& report);

}  // namespace velmar
