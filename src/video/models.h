#pragma once

// The video model families and the options each model accepts: which service a model
// name belongs to, the resolutions, aspect ratios, durations and reference counts it
// takes, and the model names the relays expect. Names are compared in normal form
// (trimmed, lower-cased); only these tests decide a model's family.
// Thread rule: pure functions of their arguments; any thread may call them.

#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace velmar {

/// `model` trimmed and lower-cased.
std::string video_model_key(std::string_view model);

/// The 苍 Seedance 2.5 family: a display name or a service name of
/// CANG_SEEDANCE25_MODEL_MAP.
bool is_cang_seedance25_model(std::string_view model);
/// "sd5-seedance-2.0", "sd5-seedance-2.0-fast".
bool is_sd5_video_model(std::string_view model);
/// "sd4-seedance-2.0-mini", "sd4-seedance-2.0-fast" (not the 苍 service names).
bool is_sd4_video_model(std::string_view model);
/// "grok-video", "grok-video-1.5".
bool is_grok_video_model(std::string_view model);
/// "sd7-seedance-2.0-720p", "sd7-seedance-2.0-1080p".
bool is_sd7_video_model(std::string_view model);
/// "sd8-seedance-2.0-fast".
bool is_sd8_video_model(std::string_view model);
/// A member of YMAN_VIDEO_MODELS or "seedance2.0-svip-900-720p".
bool is_yman_video_model(std::string_view model);
/// "sd2-720p-quan", "sd2-900".
bool is_keik_video_model(std::string_view model);
/// "omni-v2v-no-water".
bool is_omni_v2v_model(std::string_view model);

/// The model name for the yman relay: "seedance2.0-svip-900-720p" for
/// "seedance2.0-900-720p" in any case, otherwise `model` trimmed with its case kept.
std::string yman_api_model(std::string_view model);
/// The model name for the 苍 service: the map's value for the normal form, or the normal
/// form itself.
std::string cang_seedance25_api_model(std::string_view model);

/// The resolution labels offered for `model`, the default first ("模型固定" when the
/// service fixes the output format).
std::vector<std::string> video_resolution_options(std::string_view model);
/// `resolution` when it equals one of the options exactly (not trimmed), else the first.
std::string normalize_video_resolution(std::string_view model, std::string_view resolution);

/// The aspect ratios offered for `model`, "16:9" first.
std::vector<std::string> video_aspect_options(std::string_view model);
/// `aspect` when it equals one of the options exactly (not trimmed), else "16:9".
std::string normalize_video_aspect(std::string_view model, std::string_view aspect);

/// The whole seconds of a duration of any type: an integer as it is (true as 1), a
/// fractional number cut toward zero, a text holding an optionally signed decimal integer
/// (blanks around it allowed, a long digit run saturating); any other value counts as 8.
long long video_duration_seconds(const Json& duration);
/// The duration sent for `model`: `video_duration_seconds` clamped or rounded to the
/// values the model accepts.
long long normalize_video_duration(std::string_view model, const Json& duration);

/// The most reference images `model` takes at `resolution` (both compared in normal form).
int video_max_references(std::string_view model, std::string_view resolution = "480p");

}  // namespace velmar
