/*
 * Schedules the prompts of a run from one thread and turns each outcome into a report call. The
 * prompts wait in `pending_`; a round moves them to `current_`, `fill()` submits them up to the
 * concurrency, and `collect()` sorts each completion into saved, left or back into `pending_`,
 * then refills. Pool threads write their result slot and touch none of the counters or queues, so
 * those need no lock. The free functions below supply the pause, the texts and the choice between
 * retrying and giving up.
 */
#include "text_to_image_logic/rounds.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>

#include "base/errors.h"
#include "base/task_pool.h"
#include "base/text.h"
#include "records/failures.h"
#include "separate_window_logic/run_end_text.h"

namespace velmar {

namespace fs = std::filesystem;

namespace {

using Pair = std::pair<long long, std::string>;

/// The scheduler state of one run, owned by the worker thread.
class Rounds {
 public:
  // Clamping turns a concurrency of 0 into 1 and 50 into 20. `concurrency_` is declared before
  // `pool_`, so it is set when the pool is built from it.
  Rounds(const std::vector<std::string>& prompts, int concurrency, const SingleImageTask& run_one,
         StopEvent& stop, Clock& clock, RoundReport& report)
      : concurrency_(std::clamp(concurrency, 1, 20)),
        run_one_(run_one),
        stop_(stop),
        clock_(clock),
        report_(report),
        pool_(concurrency_, "TextToImageTask") {
    for (std::size_t i = 0; i < prompts.size(); ++i)
      pending_.emplace_back(static_cast<long long>(i) + 1, prompts[i]);
  }

  // Also reached when a report callback throws in mid-round, with tasks still queued or running.
  ~Rounds() {
    pool_.cancel_pending();
    pool_.shutdown();
  }

  /// The round loop; returns the end text.
  std::string run() {
    while (!pending_.empty() && !stop_.is_set()) {
      ++round_no_;
      current_ = std::move(pending_);
      // A moved-from vector has no guaranteed content, and `collect()` appends this round's
      // failures here.
      pending_.clear();
      next_pos_ = 0;
      report_.round_started(round_no_, current_.size());
      fill();
      while (!active_.empty()) collect();
      // Leaves before the pause is announced, since no further round will follow.
      if (stop_.is_set()) break;
      if (!pending_.empty()) {
        const int delay = text_to_image_round_pause(round_no_);
        report_.pausing(pending_.size(), delay, round_no_ + 1);
        // A stop during this wait ends the loop at its condition, with the failed prompts still in
        // `pending_` and so counted as waiting.
        clock_.sleep(delay, &stop_);
      }
    }
    return rounds_end_text(done_, pending_.size(), left_, stop_.is_set());
  }

 private:
  // A submitted prompt and the slot its task writes the path to. The slot is shared with the
  // task's closure, so it stays valid whichever side lets go first.
  struct Active {
    Pair pair;
    std::shared_ptr<fs::path> saved;
  };

  // Tops up the running tasks from `current_`. After a stop it submits nothing, so `active_`
  // drains and the round ends.
  void fill() {
    while (next_pos_ < current_.size() && static_cast<int>(active_.size()) < concurrency_ &&
           !stop_.is_set()) {
      Pair pair = current_[next_pos_++];
      auto saved = std::make_shared<fs::path>();
      const SingleImageTask& task = run_one_;
      // The closure takes its own copies of index and prompt, because `pair` is moved into
      // `active_` below.
      const std::uint64_t ticket =
          pool_.submit([&task, saved, index = pair.first, prompt = pair.second] {
            *saved = task(index, prompt);
          });
      active_.emplace(ticket, Active{std::move(pair), std::move(saved)});
    }
  }

  // Handles what has finished, or returns after 0.2 s with nothing so that the round loop calls
  // again.
  void collect() {
    std::optional<PoolCompletion> first = pool_.wait_first(clock_, 0.2);
    if (!first) return;
    std::vector<PoolCompletion> finished{*first};
    // A zero wait gathers completions that are already there, so the free places are refilled
    // together.
    while (std::optional<PoolCompletion> more = pool_.wait_first(clock_, 0))
      finished.push_back(*more);
    for (const PoolCompletion& completion : finished) {
      const auto found = active_.find(completion.ticket);
      if (found == active_.end()) continue;
      Active entry = std::move(found->second);
      active_.erase(found);
      if (completion.ran && !completion.error) {
        ++done_;
        report_.image_saved(entry.pair.first, *entry.saved, done_);
        continue;
      }
      // A task that did not run carries no error; it gets the cancelled text and counts as an
      // ordinary failure.
      const std::string text =
          completion.error ? exception_message(completion.error) : std::string("任务已取消");
      const std::optional<std::string> left =
          completion.error ? left_without_image_reason(completion.error) : std::nullopt;
      if (left) {
        ++left_;
        report_.image_left(round_no_, entry.pair.first, *left, round_failure_text(text));
        continue;
      }
      // After a stop the failure is still reported but not put back, so the end text does not
      // count it as waiting.
      if (!stop_.is_set()) pending_.push_back(entry.pair);
      report_.image_failed(round_no_, entry.pair.first, round_failure_text(text));
    }
    fill();
  }

  const int concurrency_;
  const SingleImageTask& run_one_;
  StopEvent& stop_;
  Clock& clock_;
  RoundReport& report_;
  std::vector<Pair> pending_;
  std::vector<Pair> current_;
  std::size_t next_pos_ = 0;
  std::map<std::uint64_t, Active> active_;
  long long done_ = 0;
  /// Prompts ended without an image, never sent again.
  std::size_t left_ = 0;
  int round_no_ = 0;
  // Last, so that it ends first: its threads still reach the members above.
  TaskPool pool_;
};

}  // namespace

// Round 1 waits 2 s, round 14 waits 28 s, and from round 15 on it is 30 s.
int text_to_image_round_pause(int round_no) { return std::min(30, std::max(2, 2 * round_no)); }

std::string round_failure_text(const std::string& error) { return utf8_substr(error, 0, 100); }

std::string round_started_text(int round_no, std::size_t count) {
  return "第 " + std::to_string(round_no) + " 轮：待处理 " + std::to_string(count) + " 张";
}

std::string image_failed_text(int round_no, long long index, const std::string& error) {
  return "第 " + std::to_string(round_no) + " 轮：第 " + std::to_string(index) +
         " 张失败，已加入重试队列 · " + error;
}

// Rethrows the error to sort it by type, so classes derived from the caught ones get the same
// reason. Other types, even non-exceptions, fall through to nullopt.
std::optional<std::string> left_without_image_reason(const std::exception_ptr& error) {
  const auto named = [](std::string text, const std::string& task_id) {
    return task_id.empty() ? text : text + "，task_id=" + task_id;
  };
  try {
    std::rethrow_exception(error);
  } catch (const TaskKeptAtService& kept) {
    if (kept.task_id().empty()) return "任务可能已被服务端受理，不再重新提交";
    return named("已受理的任务不再重新提交", kept.task_id());
  } catch (const CompletedResultPending& pending) {
    return named("服务端已生成但未能下载，不再重新提交", pending.task_id());
  } catch (const GeneratedImageSaveError&) {
    return "本地保存失败，不再重新提交";
  } catch (...) {
  }
  return std::nullopt;
}

std::string image_left_text(int round_no, long long index, const std::string& reason,
                            const std::string& error) {
  return "第 " + std::to_string(round_no) + " 轮：第 " + std::to_string(index) + " 张未出图，" +
         reason + " · " + error;
}

std::string pausing_text(std::size_t failed, int seconds, int next_round) {
  return std::to_string(failed) + " 张失败，" + std::to_string(seconds) + " 秒后开始第 " +
         std::to_string(next_round) + " 轮重试";
}

// With 2 done and 1 left, a run that was not stopped reads "已结束：完成 2 张，未出图 1 张"; the waiting count
// appears only after a stop.
std::string rounds_end_text(long long done, std::size_t waiting, std::size_t left, bool stopped) {
  const std::string left_text = "未出图 " + std::to_string(left) + " 张";
  if (stopped) {
    std::string text =
        "已停止：完成 " + std::to_string(done) + " 张，待重试 " + std::to_string(waiting) + " 张";
    return left == 0 ? text : text + "，" + left_text;
  }
  if (left == 0) return "全部完成：" + std::to_string(done) + " 张";
  return "已结束：完成 " + std::to_string(done) + " 张，" + left_text;
}

void run_text_to_image_rounds(const std::vector<std::string>& prompts, int concurrency,
                              const SingleImageTask& run_one, StopEvent& stop, Clock& clock,
                              RoundReport& report) {
  // The scheduler is a temporary inside the lambda, so its pool is shut down before `finished` is
  // called.
  report.finished(run_end_text(
      [&] { return Rounds(prompts, concurrency, run_one, stop, clock, report).run(); }));
}

}  // namespace velmar
