#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "run_options/labels.h"
#include "run_options/prompt_options.h"

namespace velmar {

/// The number of manual prompt slots.
inline constexpr std::size_t MAX_PROMPTS = 10;

/// The prompt sources of an image-to-image run in the order the window offers them.
inline constexpr std::array<std::string_view, 3> PROMPT_SOURCE_OPTIONS = labels<PromptSource>();
/// The reference modes in the order the window offers them; the first is the default.
inline constexpr std::array<std::string_view, 2> REFERENCE_MODE_OPTIONS = labels<ReferenceMode>();

/// The ordered base prompts of an image-to-image run for its parsed prompt sources: one
/// merged prompt for the reference-image source, the user's non-blank slots for the manual
/// source, or the one-click prompts of the built-in libraries (with product tokens,
/// language rule, framework and, for the common minimal library, canvas paragraph).
/// An empty list means that no usable prompt exists. Throws `ValueConversionError`
/// for a prompt count that is no whole number where the source takes it (the manual
/// source and the full library always, the common minimal library for carousel prompts).
std::vector<std::string> resolve_prompts(const PromptSourceOptions& options);

/// The items trimmed, without those that are then empty.
std::vector<std::string> active_prompts(const std::vector<std::string>& items);

/// Every item trimmed (empty ones kept), padded with empty texts to `MAX_PROMPTS`.
std::vector<std::string> normalize_prompt_list(const std::vector<std::string>& items);

}  // namespace velmar
