#pragma once

// The Gemini half-price submission: every task of the plan becomes one inline request
// (`GeminiBatchRequest`: the content request and the task's manifest entry as its metadata),
// all of them in the body of one ":batchGenerateContent" call. The key travels in the
// "x-goog-api-key" header only, never in the address. The job record and the manifest are
// written after the service has accepted the job.
//
// Worker thread (`_run_gemini_batch_submit`); the builders are pure apart from reading the
// reference images.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "batch_mode/environment.h"
#include "batch_mode/host.h"
#include "run_options/batch_run_options.h"

namespace velmar::batch {

/// The content request of one task: {"contents": [{"role": "user", "parts": [{"text":
/// prompt}, then {"inline_data": {"mime_type", "data"}} per reference image]}],
/// "generationConfig": {"responseModalities": ["TEXT", "IMAGE"]}}. Reads every image whole;
/// throws Error when one cannot be read.
Json _gemini_request_for_batch(const std::vector<std::filesystem::path>& image_paths,
                               std::string_view prompt);

/// One inline request: {"request": the content request, "metadata": the manifest entry}.
Json gemini_batch_request(Json request, Json metadata);

/// The submission body: {"batch": {"displayName": job name, "inputConfig": {"requests":
/// {"requests": the inline requests}}}}.
Json gemini_batch_body(std::string_view job_name, Json requests);

/// One whole Gemini submission of `options` on the calling worker thread. Never throws:
/// every outcome is a log line (the key never in it), and the three buttons are restored by
/// a posted call at the end in every case.
void _run_gemini_batch_submit(const BatchRunOptions& options, BatchWorkerLink& link,
                              const BatchEnvironment& environment);

}  // namespace velmar::batch
