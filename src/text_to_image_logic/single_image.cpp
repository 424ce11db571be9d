#include "text_to_image_logic/single_image.h"

#include "base/atomic_file.h"
#include "base/errors.h"
#include "images/format.h"
#include "images/resize.h"
#include "prompts/canvas.h"
#include "prompts/parameters.h"
#include "records/atomic_writes.h"
#include "records/failures.h"

namespace velmar {

namespace fs = std::filesystem;

TextImageGenerator make_client_text_generator(const ImageClientSettings& settings) {
  auto client = std::make_shared<MultiProviderImageClient>(settings);
  return [client](const std::string& prompt) { return client->generate_from_text(prompt); };
}

std::string text_to_image_final_prompt(const std::string& prompt,
                                       const TextWindowRunOptions& options) {
  return apply_generation_parameter_instructions(
      apply_canvas_size_instruction(prompt, options.client.size.get()), options.parameters);
}

fs::path run_text_to_image_one(long long index, const std::string& prompt,
                               const TextToImageRun& run, const TextImageGenerator& generate,
                               const StopEvent& stop) {
  if (stop.is_set()) throw Error("任务已停止");
  const ImageClientOptions& client = run.options.client;
  const std::string final_prompt = text_to_image_final_prompt(prompt, run.options);
  std::string data = generate(final_prompt);
  const std::string format =
      effective_image_output_format(client.format.get(), client.background, data);
  data = resize_generated_image_bytes(data, client.size.get(), format);
  const auto slot = static_cast<std::size_t>(index - 1);
  const fs::path& path =
      format == "png" ? run.plan.png_output_paths.at(slot) : run.plan.output_paths.at(slot);
  // Through a temporary file, so a write cut short never leaves a torn image under the
  // planned name. A failed write is no failure of the service: it is raised as a failed save,
  // which the rounds never pay for again.
  try {
    atomic_replace(path, data);
  } catch (const std::exception& error) {
    throw GeneratedImageSaveError(std::string(GENERATED_IMAGE_SAVE_FAILED_PREFIX) + error.what(),
                                  "", std::current_exception());
  }
  return path;
}

}  // namespace velmar
