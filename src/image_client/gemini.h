#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/json.h"
#include "image_client/results.h"

namespace velmar {

// Google Gemini image generation for an image client whose provider is "Gemini":
// content generation with reference images ("generateContent") and text-to-image
// through the interactions interface. The key always travels in the
// "x-goog-api-key" header, never in the URL, and never appears in a failure text.

/// The client fields the Gemini calls read.
struct GeminiSettings {
  /// The API base (its path normally ends in "/v1beta").
  std::string base_url{};
  std::string model{};
  std::string api_key{};
  /// Pixel size such as "1024x1024"; only the text-to-image call reads it.
  std::string size{};
  /// Seconds for connecting and for reading.
  int timeout = 0;
  /// Extra attempts (each call makes retries + 1; negative: none, fails at once).
  int retries = 0;
};

/// "{base}/models/{model}:generateContent": base without trailing "/", the model
/// percent-encoded as one path segment.
std::string gemini_generate_content_url(std::string_view base_url, std::string_view model);

/// The interactions endpoint: base without trailing "/"; used as it is when it ends in
/// "/interactions", "/interactions" appended when it ends in "/v1beta", else
/// "/v1beta/interactions" appended.
std::string gemini_interactions_url(std::string_view base_url);

/// ("aspect_ratio", "image_size") for a pixel size: the matching size preset's ratio
/// ("16:9") and level ("2K"); ("1:1", "1K") when none matches.
std::pair<std::string, std::string> gemini_aspect_ratio_and_size(std::string_view size);

/// The image of an interactions reply: depth-first, an object with "type" "image" and a
/// text "data", or an "output_image" / "outputImage" object with a text "data"; nullopt
/// when none (an empty decoding ends its object's search). Values nested deeper than
/// REPLY_WALK_MAX_DEPTH are not searched. Throws Error for bad Base64.
std::optional<std::string> gemini_extract_image(const Json& obj);

/// Sends the prompt and the reference images (each file read and Base64-encoded
/// anew per attempt) to content generation and returns the first image of the reply.
/// Attempts: retries + 1, pauses of 2 × n seconds on `clock`; the last attempt's
/// failure reaches the caller. `send` defaults to `send_system_request` (a plain
/// request that honours the environment's proxy settings).
std::string call_gemini(const GeminiSettings& settings,
                        const std::vector<std::filesystem::path>& image_paths,
                        const std::string& prompt, Clock& clock, const HttpSender& send = {});

/// Sends the prompt alone to the interactions interface asking for an image of the
/// settings' ratio and level, and returns it. Attempts as `call_gemini`. `send_stable`
/// defaults to `send_stable_request` (the direct route of the image client).
std::string call_gemini_text(const GeminiSettings& settings, const std::string& prompt,
                             Clock& clock, const HttpSender& send_stable = {});

}  // namespace velmar
