/*
 * Maps provider labels to the batch route that serves them and back; the relay shares the
 * OpenAI-style route, so its label converted there and back yields the OpenAI label.
 */
#include "batch_mode/batch_route.h"

#include "run_options/labels.h"

namespace velmar::batch {

std::optional<BatchRoute> batch_route_of_provider(std::string_view provider) {
  const std::optional<Provider> known = label_value<Provider>(provider);
  if (known == Provider::gemini) return BatchRoute::gemini;
  if (known == Provider::openai || known == Provider::relay) return BatchRoute::openai;
  return std::nullopt;
}

std::string_view batch_route_provider(BatchRoute route) {
  return label(route == BatchRoute::gemini ? Provider::gemini : Provider::openai);
}

}  // namespace velmar::batch
