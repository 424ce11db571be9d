#pragma once

// The OpenAI-style half-price result query: the job's status from the batches interface
// (the answer kept beside the job record first), then by status either the wait message, the
// failure with its error file, or the output file downloaded and every line's image saved at
// the path the manifest planned for its custom id (a line of an id the manifest does not plan
// is none of the job's, and its image is never fetched); a summary ends the run. The query
// button is refreshed by a posted call at the end of every run.
//
// Worker thread (`_query_openai_batch_result`).

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "batch_mode/environment.h"
#include "batch_mode/host.h"
#include "run_options/batch_run_options.h"

namespace velmar::batch {

/// The prefix of the line that ends a failed result query.
inline constexpr std::string_view QUERY_FAILED_PREFIX = "查询结果失败：";
/// The wait message of a job that has not finished.
inline constexpr std::string_view NOT_FINISHED_TEXT =
    "任务还没完成，请稍后再查询。软件会继续保持打开，可稍后再次点击“查询结果”。";

/// One result query of the OpenAI-style job recorded at `job_file`, with the options of the
/// collected record, on the calling worker thread. Never throws: every outcome is a log line
/// (the key never in it); ends by posting the query button's refresh.
void _query_openai_batch_result(const std::filesystem::path& job_file,
                                const BatchRunOptions& options, BatchWorkerLink& link,
                                const BatchEnvironment& environment);

/// Characters of the error-file preview's entries and of a failed sub-task's detail.
inline constexpr std::size_t ERROR_PREVIEW_CHARS = 1000;
/// Lines of the error file that the preview looks at.
inline constexpr int ERROR_PREVIEW_LINES = 8;

/// The error-file preview of `body`: lines 1 to 8 only, each trimmed, blank ones skipped, a
/// JSON line as the first 1000 characters of its JSON text, any other line its own first 1000
/// characters; `secret` (the service key) is scrubbed from each before it is cut.
std::vector<std::string> error_file_preview(std::string_view body, std::string_view secret = {});

}  // namespace velmar::batch
