/*
 * Turns one configured base URL into the API root and the endpoints below it. Each chooser keeps a
 * base that already ends in its own suffix and otherwise puts the suffix behind the root from
 * openai_batch_root().
 */
#include "image_client/endpoints.h"

#include <array>

#include "base/text.h"

namespace velmar {

namespace {

constexpr std::array<std::string_view, 3> ROOT_CUT_SUFFIXES = {
    "/images/edits", "/images/generations", "/images/variations"};

std::string choose_endpoint(std::string_view base_url, std::string_view suffix,
                            bool strip_slashes) {
  std::string text = strip(base_url);
  // Without this, "…/custom/media/generate/" would miss the suffix test and get
  // "/v1/media/generate" added behind it.
  if (strip_slashes) text = rstrip_chars(text, "/");
  if (ends_with(text, suffix)) return text;
  return rstrip_chars(openai_batch_root(base_url), "/") + std::string(suffix);
}

}  // namespace

std::string openai_batch_root(std::string_view base_url) {
  std::string text = rstrip_chars(strip(base_url), "/");
  for (std::string_view suffix : ROOT_CUT_SUFFIXES) {
    if (ends_with(text, suffix)) {
      text.resize(text.size() - suffix.size());
      break;
    }
  }
  if (ends_with(text, "/v1")) return text;
  // The first "/v1/" ends the root: "…/api/v1/chat/completions" gives "…/api/v1". "…/v1beta" does
  // not match and gets "/v1" added.
  const std::size_t at = text.find("/v1/");
  if (at != std::string::npos) return text.substr(0, at) + "/v1";
  // Tested after the cut, so a bare "/images/edits" counts as empty too.
  if (text.empty()) return std::string(OPENAI_PUBLIC_API_ROOT);
  return rstrip_chars(text, "/") + "/v1";
}

std::string choose_openai_edit_endpoint(std::string_view base_url) {
  return choose_endpoint(base_url, "/images/edits", false);
}

std::string choose_openai_generation_endpoint(std::string_view base_url) {
  return choose_endpoint(base_url, "/images/generations", false);
}

std::string choose_openai_responses_endpoint(std::string_view base_url) {
  return choose_endpoint(base_url, "/responses", false);
}

std::string choose_openai_media_generate_endpoint(std::string_view base_url) {
  return choose_endpoint(base_url, "/media/generate", true);
}

}  // namespace velmar
