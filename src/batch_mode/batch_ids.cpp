/*
 * Checks identifiers by their characters and builds request addresses from them. The address
 * builders do not call the checks, so a caller has to run the matching check before it sends
 * anything.
 */
#include "batch_mode/batch_ids.h"

#include <algorithm>

#include "base/http.h"
#include "base/text.h"

namespace velmar::batch {

namespace {

bool is_id_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

constexpr std::string_view GEMINI_JOB_NAME_PREFIX = "batches/";

}  // namespace

bool is_valid_openai_id(std::string_view id) {
  return !id.empty() && std::all_of(id.begin(), id.end(), is_id_char);
}

bool is_valid_gemini_job_name(std::string_view name) {
  // The prefix test must come first: substr throws when the name is shorter than the prefix.
  // "batches/" alone leaves an empty rest and is refused, as is "batches/a/b", since "/" is no id
  // character.
  return starts_with(name, GEMINI_JOB_NAME_PREFIX) &&
         is_valid_openai_id(name.substr(GEMINI_JOB_NAME_PREFIX.size()));
}

std::string openai_batch_url(std::string_view root, std::string_view batch_id) {
  return std::string(root) + "/batches/" + encode_path_segment(batch_id);
}

std::string openai_file_content_url(std::string_view root, std::string_view file_id) {
  return std::string(root) + "/files/" + encode_path_segment(file_id) + "/content";
}

std::string gemini_batch_status_url(std::string_view base_url, std::string_view job_name) {
  std::string url = rstrip_chars(base_url, "/");
  // Encoding the name as a whole would treat its "/" as data, not as a separator.
  for (const std::string& segment : split(job_name, "/")) url += "/" + encode_path_segment(segment);
  return url;
}

std::string gemini_batch_submit_url(std::string_view base_url, std::string_view model) {
  return rstrip_chars(base_url, "/") + "/models/" +
         encode_path_segment(replace_all(model, "models/", "")) + ":batchGenerateContent";
}

}  // namespace velmar::batch
