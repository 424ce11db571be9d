#pragma once

// Test support of the text-to-image logic: a run of the window's record against the fake
// image service, with its output names planned in a test folder.
// Thread rule: any thread.

#include <filesystem>
#include <string>
#include <vector>

#include "settings/run_options_parse.h"
#include "text_to_image_logic/single_image.h"

namespace velmar::testing {

/// A run of `prompts` on the "中转站" service at `base_url` (size "1024x1024"), its names
/// planned in `folder` through `lease`.
inline TextToImageRun fake_service_text_run(const std::string& base_url,
                                            const std::filesystem::path& folder,
                                            std::vector<std::string> prompts,
                                            const std::string& format,
                                            const std::string& background, int concurrency,
                                            OutputNameLease& lease) {
  TextToImageRun run;
  run.options = parse_text_window_run_options({{"provider", "中转站"},
                                               {"api_key", "sk-test"},
                                               {"base_url", base_url},
                                               {"model", "gpt-image-2"},
                                               {"size", "1024x1024"},
                                               {"quality", "high"},
                                               {"format", format},
                                               {"background", background},
                                               {"concurrency", concurrency}});
  run.prompts = std::move(prompts);
  run.plan = plan_text_to_image_outputs(folder, static_cast<long long>(run.prompts.size()), format,
                                        background, lease);
  return run;
}

}  // namespace velmar::testing
