#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/clock.h"
#include "image_client/results.h"

namespace velmar {

// Volcano Engine Ark image generation for an image client whose provider is
// "火山引擎": one JSON request to the complete endpoint URL, the image as Base64 or
// as an address that is fetched.

/// The client fields the Ark call reads.
struct ArkSettings {
  /// The complete endpoint URL (path "/api/v3/images/generations"), used unchanged.
  std::string base_url{};
  std::string api_key{};
  std::string model{};
  /// Sent as configured ("2048x2048").
  std::string size{};
  std::string quality{};
  /// Seconds for connecting and for reading.
  int timeout = 0;
  /// Extra attempts (each call makes retries + 1; negative: none, fails at once).
  int retries = 0;
};

/// Asks Ark for one image of `prompt` (reference images are accepted but not sent) and
/// returns its bytes: the first "data" element's "b64_json", else its "url" fetched
/// without headers (a body that is not an image fails the attempt). Attempts:
/// retries + 1 with pauses of 2 × n seconds on `clock`; every attempt sends the
/// generation request again; the last attempt's failure reaches the caller. `send`
/// defaults to `send_system_request`. The key never appears in a failure text.
std::string call_volcengine(const ArkSettings& settings,
                            const std::vector<std::filesystem::path>& image_paths,
                            const std::string& prompt, Clock& clock, const HttpSender& send = {});

}  // namespace velmar
