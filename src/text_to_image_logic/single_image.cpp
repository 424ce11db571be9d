#include "text_to_image_logic/single_image.h"

#include "base/atomic_file.h"
#include "base/errors.h"
#include "images/format.h"
#include "images/resize.h"
#include "prompts/canvas.h"
#include "prompts/parameters.h"

namespace velmar {

namespace fs = std::filesystem;

namespace {

std::string member_text(const Json& record, const char* name) {
  const auto found = record.find(name);
  if (found == record.end() || found->is_null()) return "";
  return found->is_string() ? found->get<std::string>() : found->dump();
}

}  // namespace

ImageClientSettings text_to_image_client_settings(const Json& settings) {
  ImageClientSettings client;
  client.provider = member_text(settings, "provider");
  client.api_key = member_text(settings, "api_key");
  client.base_url = member_text(settings, "base_url");
  client.model = member_text(settings, "model");
  client.size = member_text(settings, "size");
  client.quality = member_text(settings, "quality");
  client.output_format = image_request_output_format(member_text(settings, "format"),
                                                     member_text(settings, "background"));
  client.timeout = 180;
  client.retries = 0;
  client.background = member_text(settings, "background");
  return client;
}

TextImageGenerator make_client_text_generator(const ImageClientSettings& settings) {
  auto client = std::make_shared<MultiProviderImageClient>(settings);
  return [client](const std::string& prompt) { return client->generate_from_text(prompt); };
}

std::string text_to_image_final_prompt(const std::string& prompt, const Json& settings) {
  return apply_generation_parameter_instructions(
      apply_canvas_size_instruction(prompt, member_text(settings, "size")), settings);
}

fs::path run_text_to_image_one(long long index, const std::string& prompt,
                               const TextToImageRun& run, const TextImageGenerator& generate,
                               const StopEvent& stop) {
  if (stop.is_set()) throw Error("任务已停止");
  const std::string final_prompt = text_to_image_final_prompt(prompt, run.settings);
  std::string data = generate(final_prompt);
  const std::string format = effective_image_output_format(
      member_text(run.settings, "format"), member_text(run.settings, "background"), data);
  data = resize_generated_image_bytes(data, member_text(run.settings, "size"), format);
  const auto slot = static_cast<std::size_t>(index - 1);
  const fs::path& path =
      format == "png" ? run.plan.png_output_paths.at(slot) : run.plan.output_paths.at(slot);
  // Written directly: a later attempt at this index writes the same name again.
  write_file_bytes(path, data);
  return path;
}

}  // namespace velmar
