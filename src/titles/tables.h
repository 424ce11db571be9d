#pragma once

// The title writer's constant tables: the image suffixes a run takes, the general
// instruction of a title request, the two built-in platform prompts with the map from
// platform label to prompt, and the title languages offered on the page. They are set once
// and never change, so every thread may read them.

#include <array>
#include <filesystem>
#include <string_view>
#include <utility>

namespace velmar::titles {

/// The platform label of Amazon listings; every other label gets the TEMU rules.
inline constexpr std::string_view PLATFORM_AMAZON = "亚马逊";
/// The platform label of TEMU listings.
inline constexpr std::string_view PLATFORM_TEMU = "TEMU";

/// The file suffixes (lower case, dot included) of the images a run takes. ".avif" stays a
/// member even where the image codec cannot read AVIF: such a file then fails in its run.
inline constexpr std::array<std::string_view, 8> SUPPORTED_IMAGES = {
    ".jpg", ".jpeg", ".png", ".webp", ".bmp", ".tif", ".tiff", ".avif"};

/// Whether the file's suffix, lower-cased, is one of SUPPORTED_IMAGES ("a.png.txt" and
/// ".png" are not: only a last suffix after a non-empty stem counts).
bool is_supported_image(const std::filesystem::path& path);

/// Whether the image codec can decode AVIF here (its HEIF loader is present). Reported
/// only; SUPPORTED_IMAGES does not depend on it.
bool avif_decoding_available();

/// The instruction of a title request whose own instruction is empty after trimming.
extern const std::string_view DEFAULT_INSTRUCTION;
/// The built-in prompt of the platform "亚马逊": seven lines, no line end at its end.
extern const std::string_view AMAZON_BUILTIN_INSTRUCTION;
/// The built-in prompt of the platform "TEMU": one line.
extern const std::string_view TEMU_BUILTIN_INSTRUCTION;

/// The built-in prompts by platform label, "亚马逊" then "TEMU".
inline constexpr std::size_t BUILTIN_PROMPT_COUNT = 2;
extern const std::array<std::pair<std::string_view, std::string_view>, BUILTIN_PROMPT_COUNT>
    BUILTIN_TITLE_PROMPTS;

/// The title languages as the user sees them, "English" first; the chosen name travels
/// unchanged into the title request.
inline constexpr std::array<std::string_view, 9> TITLE_LANGUAGES = {
    "English",  "中文",      "Deutsch", "Français", "Español",
    "Italiano", "Português", "日本語",  "한국어"};

}  // namespace velmar::titles
