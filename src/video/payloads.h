#pragma once

// The JSON bodies that create a video task, one shape per service: the 苍 Seedance 2.5
// body, the yman relay's body and the common body of every other model, with the
// replacements a retry makes (new reference addresses, a rewritten prompt) and the labels
// by which a prompt names the reference images.
// Thread rule: pure functions; any thread may call them.

#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace velmar {

/// The body of a video task creation request: a record whose keys are written in the
/// order they were set. An entry a family does not send is absent, never null.
using VideoPayload = Json;

/// The yman relay's frame size: "1080x1920"/"1920x1080" when `resolution` (trimmed,
/// lower-cased) is "1080p", else "405x720"/"720x405"; the portrait one when `aspect`
/// (trimmed) is "9:16".
std::string yman_video_size(std::string_view aspect, std::string_view resolution);

/// The yman body: "model", "prompt", "seconds" (a decimal text), "size", and when any
/// address is left after trimming and dropping blanks "reference_images" (at most
/// `video_max_references` records {"url": ...}), then "reference_mode": "asset" for
/// "seedance2.5-9图".
VideoPayload build_yman_video_payload(std::string_view model, std::string_view prompt,
                                      const Json& duration, std::string_view resolution,
                                      std::string_view aspect,
                                      const std::vector<std::string>& reference_urls = {});

/// The 苍 body: "model" (the service name), "prompt", "aspect_ratio", "duration" (an
/// integer), "resolution" (fixed by the model), "generate_audio": true, and
/// "reference_image_urls" (the first 30 cleaned addresses) when any is left.
VideoPayload build_cang_seedance25_payload(std::string_view model, std::string_view prompt,
                                           const Json& duration, std::string_view aspect,
                                           const std::vector<std::string>& reference_urls = {});

/// What the run gives the body of one job.
struct VideoBodyInputs {
  /// The run's model name, trimmed (sent as written in the common body).
  std::string model{};
  /// The job's final prompt.
  std::string prompt{};
  /// Seconds, already fitted to the model.
  long long duration = 8;
  /// The fitted resolution label ("2K" included).
  std::string resolution{};
  /// The resolution as the service takes it (`video_api_resolution`).
  std::string api_resolution{};
  /// The fitted aspect ratio.
  std::string aspect_ratio{};
  /// The job's public reference addresses in upload order; empty in text to video.
  std::vector<std::string> video_uris{};
  /// The most references the model takes.
  int max_video_refs = 0;
};

/// "2k" for "2K", every other label unchanged.
std::string video_api_resolution(std::string_view resolution);

/// The body for the family of `inputs.model`: the 苍 body, the yman body, or the common
/// body ("model", "prompt" (for sd7 every "@image<digits>" in any case written
/// "@Image<digits>"), "aspect_ratio", "duration" unless omni, "resolution" unless sd7, sd8,
/// keik or omni, "generate_audio" for sd7, sd4 and sd5 or "audio" for models of no family,
/// then the references under "images" (keik), "image_urls" (grok) or
/// "reference_image_urls", with "reference_mode": "media" for sd5).
VideoPayload build_video_payload(const VideoBodyInputs& inputs);

/// Puts the first `max_refs` of `urls` in place of the body's reference entry, by family:
/// yman "reference_images" records, keik "images", grok "image_urls", every other family
/// "reference_image_urls". No other entry changes.
void replace_payload_references(VideoPayload& payload, std::string_view model,
                                const std::vector<std::string>& urls, int max_refs);

/// The name by which a prompt for `model` refers to the reference image at the 1-based
/// `index`: "@Image<n>" for sd7, "第<n>张参考图" for grok, keik, omni and yman,
/// "@image<n>" for every other model.
std::string video_reference_label(std::string_view model, int index);

}  // namespace velmar
