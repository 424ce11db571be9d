#pragma once

#include <string>
#include <string_view>

namespace velmar {

// The endpoints of an OpenAI-style image service derived from one configured base URL,
// which may be a bare API root ("…/v1"), a full endpoint ("…/v1/images/edits") or
// something in between. Plain text rules on the end of the URL; no network access.

/// The public OpenAI API root, used for an empty base.
inline constexpr std::string_view OPENAI_PUBLIC_API_ROOT = "https://api.openai.com/v1";

/// The API root of a base URL, without a trailing "/" (also the root of the half-price
/// batch mode's file and batch endpoints).
std::string openai_batch_root(std::string_view base_url);

/// The image edit endpoint ("…/images/edits").
std::string choose_openai_edit_endpoint(std::string_view base_url);
/// The image generation endpoint ("…/images/generations").
std::string choose_openai_generation_endpoint(std::string_view base_url);
/// The responses endpoint ("…/responses").
std::string choose_openai_responses_endpoint(std::string_view base_url);
/// The relay extension's media generation endpoint ("…/media/generate").
std::string choose_openai_media_generate_endpoint(std::string_view base_url);

}  // namespace velmar
