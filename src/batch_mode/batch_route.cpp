#include "batch_mode/batch_route.h"

namespace velmar::batch {

std::optional<BatchRoute> batch_route_of_provider(std::string_view provider) {
  if (provider == "Gemini") return BatchRoute::gemini;
  if (provider == "OpenAI" || provider == "中转站") return BatchRoute::openai;
  return std::nullopt;
}

std::string_view batch_route_provider(BatchRoute route) {
  return route == BatchRoute::gemini ? "Gemini" : "OpenAI";
}

}  // namespace velmar::batch
