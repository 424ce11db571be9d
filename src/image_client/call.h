#pragma once

// Inside the image client only: the values of one OpenAI-style request (`_call_openai`)
// that its attempts, the synchronous fallback chain and the result readers share.

#include <filesystem>
#include <string>
#include <vector>

#include "base/http.h"
#include "image_client/image_client.h"
#include "image_client/results.h"

namespace velmar {

/// Values fixed once per call, before the first attempt.
struct OpenAiCall {
  std::vector<std::filesystem::path> image_paths{};
  /// The user's original reference files (public-URL lookup); the upload copies when
  /// the caller gave none.
  std::vector<std::filesystem::path> public_url_sources{};
  std::string prompt{};
  /// "output_format" of the fallback bodies ("jpeg", "png", "webp" or the label).
  std::string api_format{};
  std::string request_api_key{};
  std::string request_model{};
  std::string route_base_url{};
  /// One note per failed fallback endpoint, kept over all attempts of the call.
  std::vector<std::string> attempt_notes{};
  int total_attempts = 1;
  ResultDownload download{};
};

/// Values computed afresh at the start of every attempt.
struct OpenAiAttempt {
  /// The single entry "Authorization: Bearer <key>".
  HttpHeaders headers{};
  std::string edit_url{};
  std::string gen_url{};
  std::string resp_url{};
  std::string media_url{};
  std::string model_lower{};
  std::string normalized_size{};
  std::string base_lower{};
  bool is_image_model = false;
  bool allow_responses = false;
  bool allow_media_generate = false;
};

/// One pass of the synchronous fallback chain (media generation, multipart edit, JSON
/// edit, generation, responses) for a model that is not an image model. Returns the
/// first image found; otherwise throws Error with the last five notes joined by "；".
std::string run_openai_fallback_chain(MultiProviderImageClient& client, OpenAiCall& call,
                                      const OpenAiAttempt& attempt);

/// "接口返回中没有图片数据: " with the shortened reply (`key` scrubbed before the cut);
/// never returns.
[[noreturn]] void raise_result_missing(const Json& payload, std::string_view key = {});

}  // namespace velmar
