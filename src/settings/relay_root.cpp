#include "settings/relay_root.h"

#include <array>

#include "base/text.h"

namespace velmar {

namespace {

// The interface paths cut from the end of an endpoint, in the order they are tested.
constexpr std::array<std::string_view, 4> INTERFACE_PATHS = {
    "/v1/media/generate", "/v1/images/edits", "/v1/images/generations", "/v1/responses"};

}  // namespace

std::string _relay_root(std::optional<std::string_view> base_url) {
  if (!base_url) return {};
  std::string text = strip(*base_url);
  while (!text.empty() && text.back() == '/') text.pop_back();
  for (std::string_view path : INTERFACE_PATHS) {
    if (ends_with(text, path)) return text.substr(0, text.size() - path.size());
  }
  const std::size_t version = text.find("/v1/");
  if (version != std::string::npos) return text.substr(0, version);
  return text;
}

}  // namespace velmar
