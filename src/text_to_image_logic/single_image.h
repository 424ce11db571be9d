#pragma once

// One attempt at one prompt of a text-to-image window run: the prompt with the canvas and
// parameter paragraphs, one request to the image service, the image brought to the run's
// pixel size in its effective format and written whole at the path planned for its index
// (the PNG name when the effective format is "png").
// Thread rule: runs on a pool thread; shares only the read-only run and the generator.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "base/clock.h"
#include "image_client/image_client.h"
#include "run_options/image_run_options.h"
#include "text_to_image_logic/output_plan.h"

namespace velmar {

/// The fixed state of one run: its options (parsed from the window's record of nine
/// members), prompts and planned paths.
struct TextToImageRun {
  TextWindowRunOptions options;
  std::vector<std::string> prompts;
  TextToImagePlan plan;
};

/// The image service as one run sees it: the bytes of one image made from a prompt.
using TextImageGenerator = std::function<std::string(const std::string& prompt)>;

/// A generator on one `MultiProviderImageClient` made from `settings`, shared by the run.
TextImageGenerator make_client_text_generator(const ImageClientSettings& settings);

/// The text sent for `prompt`: the canvas paragraph of the run's size, then the parameter
/// paragraphs of the run (the transparent rule for a transparent background).
std::string text_to_image_final_prompt(const std::string& prompt,
                                       const TextWindowRunOptions& options);

/// `run_one`: when `stop` is set fails with "任务已停止" and sends nothing; otherwise one
/// request, then the resize and the write. Returns the path written. A failed write is
/// raised as GeneratedImageSaveError (its text after GENERATED_IMAGE_SAVE_FAILED_PREFIX);
/// every other failure is raised unchanged.
std::filesystem::path run_text_to_image_one(long long index, const std::string& prompt,
                                            const TextToImageRun& run,
                                            const TextImageGenerator& generate,
                                            const StopEvent& stop);

}  // namespace velmar
