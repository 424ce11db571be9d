#pragma once

// The Gemini half-price result query: the job's state from the batch's status resource (the
// whole answer kept beside the job record first, unless it holds no inlined responses and the
// kept one does), then the wait message, the service's error record as a failure, the job's
// failure with its error, or every inlined response's first image saved at the path the
// local manifest planned for it; diagnostics when the finished answer holds no inlined
// responses. The key goes in the "x-goog-api-key" header only. The query button is refreshed
// by a posted call at the end of every run.
//
// Worker thread (`_query_gemini_batch_result`); the readers are pure.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "batch_mode/environment.h"
#include "batch_mode/host.h"
#include "run_options/batch_run_options.h"

namespace velmar::batch {

/// What one inlined response holds.
struct InlinedResult {
  enum class Kind {
    /// A non-empty "error": `detail` is its whole JSON text.
    failed,
    /// No generation answer ("response", else "response" inside "output").
    no_response,
    /// A part with inline data: `image_base64` is its "data" (texts after it are not read).
    image,
    /// No image; `texts` holds the first 200 characters of each non-empty text part (maybe none).
    no_image,
  };
  Kind kind = Kind::no_image;
  std::string detail;
  std::string image_base64;
  std::vector<std::string> texts;
};

/// The reading of one inlined response (a record): candidates in order, in each the parts of
/// its "content" in order; a part's "inlineData" (else "inline_data") with a non-empty "data"
/// ends the walk. Values of another type than expected are passed over. `secret` (the
/// service key) is scrubbed from each text before it is cut.
InlinedResult read_inlined_response(const Json& response, std::string_view secret = {});

/// Where an inlined response's image goes: the metadata (the response's own when non-empty,
/// else the manifest entry at its position, else an empty record) and the output path. The
/// path comes from the local manifest only: the metadata's "output_path" when it equals a
/// manifest entry's path, otherwise the path of the manifest entry at `position` (empty when
/// there is none).
struct InlinedTarget {
  Json metadata = Json::object();
  std::string output_path;
};
InlinedTarget inlined_target(const Json& response, const std::vector<Json>& manifest,
                             std::size_t position);

/// The diagnostics of a finished answer without inlined responses, in order: the not-found
/// line, the snapshot's path, the request note, the hint, then one guarded group (top_keys,
/// response_keys and metadata_keys; "错误详情：" with the first 1000 characters of a non-empty
/// "error"; the first 1000 characters of the answer's JSON text) of which a failure drops the
/// rest silently. `secret` (the service key) is scrubbed from each text before it is cut.
/// When `snapshot_kept` (the snapshot still holds an earlier answer's results), the not-found
/// line does not say the snapshot was saved, the note and the hint about its fields are left
/// out, and the answer's text is named as the reply's.
std::vector<std::string> gemini_diagnostics(const Json& answer,
                                            const std::filesystem::path& snapshot,
                                            std::string_view secret = {},
                                            bool snapshot_kept = false);

/// One result query of the Gemini job recorded at `job_file`, with the options of the
/// collected record, on the calling worker thread. Never throws: every outcome is a log line
/// (the key never in it); ends by posting the query button's refresh.
void _query_gemini_batch_result(const std::filesystem::path& job_file,
                                const BatchRunOptions& options, BatchWorkerLink& link,
                                const BatchEnvironment& environment);

}  // namespace velmar::batch
