/*
 * Adapts the image client to the interface that runs call. The constructor turns the size setting
 * into a request size before the client is built, and after that each override hands its arguments
 * straight to the client and lets its exceptions through. The base class defaults serve generators
 * that have no asynchronous tasks.
 */
#include "runs/image_generator.h"

#include <utility>

#include "images/request_size.h"
#include "images/size_presets.h"

namespace velmar::runs {

namespace {
// Works on its own copy, because the size must be replaced before `client_` is constructed in the
// initializer list.
ImageClientSettings with_request_size(ImageClientSettings settings) {
  settings.size = request_size_of(settings.size);
  return settings;
}
}  // namespace

std::string request_size_of(std::string_view size_text) {
  return normalize_openai_image_size(normalize_size_text(size_text));
}

ClientImageGenerator::ClientImageGenerator(ImageClientSettings settings)
    : client_(with_request_size(std::move(settings))) {}

// Default that throws on each call, so a caller has to handle ContinuedTaskGone and never gets
// empty bytes.
std::string ImageGenerator::continue_task(const StoredTask& stored, const ImageCallHooks&) {
  throw ContinuedTaskGone(GoneReason::not_this_route,
                          "当前线路不能继续查询已付费任务，task_id=" + stored.task_id);
}

std::string ClientImageGenerator::generate_from_images(
    const std::vector<std::filesystem::path>& image_paths, const std::string& prompt,
    const ImageCallHooks& hooks) {
  return client_.generate_from_images(image_paths, prompt, hooks);
}

std::string ClientImageGenerator::continue_task(const StoredTask& stored,
                                                const ImageCallHooks& hooks) {
  return client_.continue_task(stored, hooks);
}

// Forwards to the virtual overload without hooks, so `hooks.accepted` hears nothing unless a
// subclass overrides this one too.
std::string ImageGenerator::generate_from_text(const std::string& prompt, const ImageCallHooks&) {
  return generate_from_text(prompt);
}

std::string ClientImageGenerator::generate_from_text(const std::string& prompt) {
  return client_.generate_from_text(prompt);
}

std::string ClientImageGenerator::generate_from_text(const std::string& prompt,
                                                     const ImageCallHooks& hooks) {
  return client_.generate_from_text(prompt, hooks);
}

std::string ClientImageGenerator::size() const { return client_.size(); }

std::unique_ptr<ImageGenerator> make_client_image_generator(const ImageClientSettings& settings) {
  return std::make_unique<ClientImageGenerator>(settings);
}

}  // namespace velmar::runs
