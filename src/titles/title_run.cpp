/*
 * Takes a batch of images in order, asks for a title for each, and writes rows, renamed copies,
 * workbooks and a failure list from the answers. _run builds a TitleRun, whose run() passes
 * through start(), loop() and finish() inside one try block and then calls end() even after an
 * exception. The steps share outcome_: once image n is handled, outcome_.rows holds n entries, so
 * a row's place is its image's place in the input. handle_image and fail_image keep that rule, and
 * the finishing steps rely on it. title_function builds the request callback that ask() retries.
 */
#include "titles/title_run.h"

#include <algorithm>
#include <optional>
#include <system_error>

#include "base/atomic_file.h"
#include "base/errors.h"
#include "base/path_text.h"
#include "base/time_format.h"
#include "base/values.h"
#include "records/file_names.h"
#include "titles/copies.h"
#include "titles/tables.h"
#include "titles/workbooks.h"

namespace velmar::titles {

namespace fs = std::filesystem;

namespace {

// kStopped is the reason for an image whose retry wait was cut short; kNotReached is for images
// whose turn never came.
constexpr std::string_view kStopped = "任务已停止";
constexpr std::string_view kNotReached = "任务停止，尚未处理";

/// The message of whatever a step threw.
std::string current_error_text() {
  // A bare throw needs an exception that is being handled, so call this from inside a catch block;
  // elsewhere it would terminate the program.
  try {
    throw;
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "未知错误";
  }
}

// The risk cell carries the reason for the failure, and the _failed flag is what keeps the row out
// of the success count in write_workbooks.
Json failed_record(std::string_view risk) {
  Json record = Json::object();
  record["title"] = "";
  record["highlights"] = "";
  record["search_terms"] = "";
  record["risk"] = std::string(risk);
  record["_failed"] = true;
  return record;
}

std::string record_text(const Json& record, std::string_view key) {
  const Json* value = find_member(record, key);
  if (value == nullptr || value->is_null()) return "";
  return value->is_string() ? value->get<std::string>() : text_form(*value);
}

bool is_failed(const Json& record) {
  const Json* flag = find_member(record, "_failed");
  return flag != nullptr && flag->is_boolean() && flag->get<bool>();
}

/// The run's working state and its steps.
class TitleRun {
 public:
  // Keeps references to both arguments, so they must outlive the object. The events, clock and
  // stop pointers must not be null.
  TitleRun(const TitleRunInputs& inputs, const TitleRunSeams& seams)
      : in_(inputs), seams_(seams), events_(*seams.events) {}

  TitleRunOutcome run() {
    // Whatever fails on the way, taking the stamp included, the run ends with its summary and
    // gives the page its start button back.
    try {
      outcome_.stamp = free_stamp(now_stamp(*seams_.clock, "%Y%m%d_%H%M%S"));
      renamed_ = copies_folder(outcome_.stamp);
      start();
      loop();
      finish();
    } catch (...) {
      events_.log("任务异常：" + current_error_text());
    }
    end();
    // A member is not moved implicitly on return; without std::move the rows would be copied.
    return std::move(outcome_);
  }

 private:
  fs::path copies_folder(const std::string& stamp) const {
    return in_.output / path_from_text(std::string(COPIES_FOLDER_PREFIX) + stamp);
  }
  fs::path failure_list(const std::string& stamp) const {
    return in_.output / path_from_text("写标题失败清单_" + stamp + ".txt");
  }

  /// `stamp`, or "<stamp>_2", "<stamp>_3", ... when an earlier run (in the same second) left
  /// its copies folder, failure list or workbooks under it: one run never takes another's names.
  std::string free_stamp(const std::string& stamp) const {
    for (int n = 1;; ++n) {
      const std::string candidate = n == 1 ? stamp : stamp + "_" + std::to_string(n);
      bool taken = false;
      for (const fs::path& name : {copies_folder(candidate), failure_list(candidate),
                                   complete_workbook_path(in_.output, in_.platform, candidate),
                                   low_risk_workbook_path(in_.output, in_.platform, candidate)}) {
        // symlink_status does not follow links, so a link whose target is gone still makes the
        // name taken.
        std::error_code error;
        taken = taken || fs::exists(fs::symlink_status(name, error));
      }
      if (!taken) return candidate;
    }
  }

  // An exception here skips loop() and finish(), so there are no rows, workbooks or failure list;
  // end() then reports zero successes and the full number of files as failed or unprocessed.
  void start() {
    make_folder(in_.output);
    if (in_.options.rename) make_folder(renamed_);
    // The template is checked before the first paid request.
    if (in_.options.excel) check_title_template(seams_.program_folder, in_.platform);
  }

  void loop() {
    const int total = static_cast<int>(in_.files.size());
    for (int index = 1; index <= total; ++index) {
      // Read between images only: an image already begun still gets its titled or failed row
      // before the stop takes effect.
      if (seams_.stop->is_set()) return;
      const fs::path& image = in_.files[static_cast<std::size_t>(index - 1)];
      const std::string name = path_text(image.filename());
      events_.status("正在分析 " + std::to_string(index) + "/" + std::to_string(total) + "：" +
                     display_name_text(name));
      try {
        handle_image(index, image, name);
      } catch (...) {
        fail_image(index, name, current_failure_reason());
      }
      events_.progress(index);
    }
  }

  /// The reason a failed image step records.
  static std::string current_failure_reason() {
    try {
      throw;
    } catch (const std::exception& error) {
      return _friendly_title_error(error);
    } catch (...) {
      return "接口处理失败";
    }
  }

  /// The title of one image after at most four attempts; throws the failure to record.
  TitleResult ask(const fs::path& image, const std::string& name) {
    for (std::size_t attempt = 1;; ++attempt) {
      try {
        return seams_.title(image);
      } catch (const std::exception& error) {
        // With three delays, attempts 1 to 3 are followed by waits of 2, 5 and 10 seconds; attempt
        // 4 exceeds the array's size and rethrows. An error that is not a connection error is
        // rethrown at once.
        if (!_is_retryable_connection_error(error) || attempt > TITLE_RETRY_DELAYS.size()) throw;
        const int delay = TITLE_RETRY_DELAYS[attempt - 1];
        events_.log("连接失败，保留原顺序重试：" + display_name_text(name) + " · 第 " +
                    std::to_string(attempt) + "/3 次，" + std::to_string(delay) + " 秒后继续");
        // A stop during the wait becomes this image's failure through the catch in loop(), which
        // then ends at its next check.
        if (seams_.clock->sleep(delay, seams_.stop)) throw Error(std::string(kStopped));
      }
    }
  }

  void handle_image(int index, const fs::path& image, const std::string& name) {
    TitleResult data = ask(image, name);
    std::string title =
        compose_title(in_.options.prefix, record_text(data, "title"), in_.options.suffix);
    // Done after composing, so the prefix and suffix count towards the limit.
    if (in_.platform == PLATFORM_AMAZON) title = cut_amazon_title(title);
    data["title"] = title;
    const std::string level = _risk_level(record_text(data, "risk"));
    // The row goes in before the copy is made; if the copy throws, fail_image finds this row and
    // replaces it.
    outcome_.rows.emplace_back(name, data);
    if (in_.options.excel) events_.log("已分析：" + display_name_text(name) + " → " + title);
    if (in_.options.rename) {
      make_renamed_copy(image, copy_folder_for(renamed_, level), title);
      renamed_success_.push_back(index);
      ++outcome_.successes;
      events_.log("完成：" + display_name_text(name) + " → " + title);
    }
    // Reached only when a requested copy succeeded, so a source whose copy failed stays where it
    // is.
    if (level == RISK_MEDIUM || level == RISK_HIGH) classified_.emplace_back(image, level);
  }

  void fail_image(int index, const std::string& name, const std::string& reason) {
    const std::size_t position = static_cast<std::size_t>(index - 1);
    TitleRow row{name, failed_record("生成失败：" + reason)};
    // If image 2 fails while being copied, rows already holds 2 entries and position 1 is
    // overwritten. If its request fails, rows holds 1 entry and the failed row is appended. Either
    // way it ends up second.
    if (outcome_.rows.size() > position) {
      outcome_.rows[position] = std::move(row);
    } else {
      outcome_.rows.push_back(std::move(row));
    }
    // The failure list is a text for people: names in it are shown, not kept byte for byte.
    outcome_.failed_rows.push_back({index, display_name_text(name), reason});
    events_.log("失败（已保留第 " + std::to_string(index) + " 行）：" + display_name_text(name) +
                " · " + reason);
  }

  void finish() {
    // Fills in the images a stop left over, before the steps that read the rows. With 3 files and
    // 2 rows, p starts at 2 and the failure gets number 3.
    for (std::size_t p = outcome_.rows.size(); p < in_.files.size(); ++p) {
      const std::string name = path_text(in_.files[p].filename());
      outcome_.rows.emplace_back(name, failed_record("未处理：" + std::string(kNotReached)));
      outcome_.failed_rows.push_back(
          {static_cast<int>(p) + 1, display_name_text(name), std::string(kNotReached)});
    }
    guarded([this] { write_workbooks(); });
    guarded([this] { write_failure_list(); });
    guarded([this] {
      if (!classified_.empty()) {
        _move_risk_sources(classified_, [this](std::string line) { events_.log(std::move(line)); });
      }
    });
  }

  /// Runs one finishing step; its failure is logged and the next step still runs.
  template <typename Step>
  void guarded(Step step) {
    try {
      step();
    } catch (...) {
      events_.log("任务异常：" + current_error_text());
    }
  }

  void write_workbooks() {
    if (!in_.options.excel || outcome_.rows.empty()) return;
    _write_excel(in_.output, in_.platform, outcome_.rows, outcome_.stamp, seams_.program_folder,
                 [this](std::string line) { events_.log(std::move(line)); });
    // Counting waits until _write_excel has returned, so a failed save adds no successes. Images
    // with a copy were already counted in handle_image, hence the search by 1-based position.
    for (std::size_t p = 0; p < outcome_.rows.size(); ++p) {
      const bool copied = std::find(renamed_success_.begin(), renamed_success_.end(),
                                    static_cast<int>(p) + 1) != renamed_success_.end();
      if (!copied && !is_failed(outcome_.rows[p].second)) ++outcome_.successes;
    }
  }

  void write_failure_list() {
    if (outcome_.failed_rows.empty()) return;
    const fs::path planned = failure_list(outcome_.stamp);
    // Never over another run's list: the next free name when one appeared meanwhile.
    const fs::path file =
        atomic_create_new(planned, failure_list_text(outcome_.failed_rows),
                          [&](const fs::path&) { return next_available_output_path(planned); });
    events_.log("失败清单已保存：" + display_path_text(file));
  }

  void end() {
    const int total = static_cast<int>(in_.files.size());
    outcome_.summary = "任务结束：成功 " + std::to_string(outcome_.successes) +
                       " 条，失败/未处理 " + std::to_string(total - outcome_.successes) + " 条。";
    events_.log(outcome_.summary);
    events_.status(outcome_.summary);
    events_.finished();
  }

  const TitleRunInputs& in_;
  const TitleRunSeams& seams_;
  TitleRunEvents& events_;
  TitleRunOutcome outcome_;
  fs::path renamed_;
  std::vector<int> renamed_success_;
  std::vector<ClassifiedSource> classified_;
};

}  // namespace

TitleFunction title_function(const TitleRunInputs& inputs, TitleKeys keys,
                             std::vector<std::string> trusted_hosts, HttpSession session) {
  TitleRequest request;
  request.platform = inputs.platform;
  request.instruction = inputs.instruction;
  request.language = inputs.language;
  request.product_name = inputs.product_name;
  request.model_config = inputs.config;
  request.api_keys = std::move(keys);
  request.trusted_hosts = std::move(trusted_hosts);
  return [request = std::move(request), session](const fs::path& image) {
    // Captures are const inside the lambda, so each call sets the image path on its own copy of
    // the request.
    TitleRequest one = request;
    one.image_path = image;
    return analyze_title(one, session);
  };
}

TitleRunOutcome _run(const TitleRunInputs& inputs, const TitleRunSeams& seams) {
  return TitleRun(inputs, seams).run();
}

}  // namespace velmar::titles
