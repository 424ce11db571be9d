#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmar {

/// The video models the main window offers, in the order it offers them (before the
/// administrator's default model, which the set-up may put in front).
inline constexpr std::array<std::string_view, 24> BUILTIN_VIDEO_MODELS = {
    "seedance-2.0-mini",     "sd4-seedance-2.0-mini", "seedance-2.0-fast",
    "sd4-seedance-2.0-fast", "sd5-seedance-2.0-fast", "seedance-2.0",
    "sd5-seedance-2.0",      "minimax-h3-2k",         "grok-video",
    "grok-video-1.5",        "sd7-seedance-2.0-720p", "sd7-seedance-2.0-1080p",
    "sd8-seedance-2.0-fast", "seedance2.0-900-3",     "seedance2.0-900-720p",
    "seedance2.0-fast720p",  "seedance2.0-me",        "seedance2.5-9图",
    "seedance2.5-kl",        "sd2-720p-quan",         "sd2-900",
    "omni-v2v-no-water",     "苍seedance-2.5-480p",   "苍seedance-2.5-720p"};

/// The yman relay's models, all of them also in BUILTIN_VIDEO_MODELS.
inline constexpr std::array<std::string_view, 6> YMAN_VIDEO_MODELS = {
    "seedance2.0-900-3", "seedance2.0-900-720p", "seedance2.0-fast720p",
    "seedance2.0-me",    "seedance2.5-9图",      "seedance2.5-kl"};

/// The 苍 relay's models: name shown in the window to the name sent to the service.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 2>
    CANG_SEEDANCE25_MODEL_MAP = {{
        {"苍seedance-2.5-480p", "sd4-seedance-2.5-480p"},
        {"苍seedance-2.5-720p", "sd4-seedance-2.5-720p"},
    }};

/// The video model list: the built-in names, with `admin_model` first when it is not
/// empty and not already one of them (exact comparison).
std::vector<std::string> build_video_models(std::string_view admin_model);

}  // namespace velmar
