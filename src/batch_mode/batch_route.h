#pragma once

// The two routes of the half-price batch mode and the providers that take them.
//
// Pure; any thread.

#include <optional>
#include <string_view>

namespace velmar::batch {

/// Which asynchronous batch interface a job goes to.
enum class BatchRoute {
  /// OpenAI-style files and batches ("OpenAI" and the built-in relay "中转站").
  openai,
  /// Gemini batch generation ("Gemini").
  gemini,
};

/// The route of a provider label, compared exactly: "Gemini" the Gemini route, "OpenAI" and
/// "中转站" the OpenAI-style route; nullopt for every other label (the mode refuses them).
std::optional<BatchRoute> batch_route_of_provider(std::string_view provider);

/// The provider recorded in manifest entries and job records: "OpenAI" or "Gemini".
std::string_view batch_route_provider(BatchRoute route);

}  // namespace velmar::batch
