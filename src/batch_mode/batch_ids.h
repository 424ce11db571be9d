#pragma once

// The identifiers the result queries read from job records and status answers, and the
// addresses made from them. A job record is a file that anyone may edit and a status answer
// comes from a service, so an identifier must have the service's own shape before it goes
// into a keyed request, and each path segment is percent-encoded on its own: an edited record
// can never turn a request into another one.
//
// Pure; any thread.

#include <string>
#include <string_view>

namespace velmar::batch {

/// Whether `id` is an OpenAI-style batch or file id: one or more of A-Z, a-z, 0-9, "_", "-".
bool is_valid_openai_id(std::string_view id);

/// Whether `name` is a Gemini batch job name: "batches/" and one or more of A-Z, a-z, 0-9,
/// "_", "-".
bool is_valid_gemini_job_name(std::string_view name);

/// "<root>/batches/<id>".
std::string openai_batch_url(std::string_view root, std::string_view batch_id);
/// "<root>/files/<id>/content".
std::string openai_file_content_url(std::string_view root, std::string_view file_id);

/// "<base>/<name>" with every trailing "/" of the base removed and each "/"-separated segment
/// of the job name encoded on its own ("batches/b1" stays two segments). No key.
std::string gemini_batch_status_url(std::string_view base_url, std::string_view job_name);

/// "<base>/models/<model>:batchGenerateContent" with every trailing "/" of the base removed,
/// every "models/" removed from the model and the model encoded as one segment. No key.
std::string gemini_batch_submit_url(std::string_view base_url, std::string_view model);

}  // namespace velmar::batch
