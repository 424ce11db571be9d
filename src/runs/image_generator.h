#pragma once

// The image service as a run sees it: one generator per run, shared by all its task threads.
// The real one, `ClientImageGenerator`, is the run's one `MultiProviderImageClient`; tests
// hand in scripted generators.
//
// Thread rule: `generate_from_images` and `generate_from_text` are called from many task
// threads at once; `size` is fixed when the generator is made.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "image_client/image_client.h"

namespace velmar::runs {

/// See the file comment.
class ImageGenerator {
 public:
  virtual ~ImageGenerator() = default;
  /// The encoded bytes of one image made from the reference images and the prompt. Raises
  /// the failure types of the runs (ContentSafetyRejected, PrimaryRouteFailureLimitReached,
  /// CompletedResultPending, TaskKeptAtService and its ChargedConnectionReset), a
  /// ContinuedTaskGone for an accepted task the service says is gone, or a general Error
  /// (with a TaskFailedAtService in its chain when the service says the task failed).
  /// `hooks.accepted` hears of every task the service accepts during the call.
  virtual std::string generate_from_images(const std::vector<std::filesystem::path>& image_paths,
                                           const std::string& prompt,
                                           const ImageCallHooks& hooks) = 0;
  /// Polls and downloads a task accepted in an earlier run (`MultiProviderImageClient::
  /// continue_task`). Throws ContinuedTaskGone when it cannot be continued; a generator
  /// without asynchronous tasks continues none.
  virtual std::string continue_task(const StoredTask& stored, const ImageCallHooks& hooks);
  /// The same from the prompt alone.
  virtual std::string generate_from_text(const std::string& prompt) = 0;
  /// The same, with `hooks.accepted` hearing of the task the service accepts; a generator
  /// without asynchronous tasks makes the image without them.
  virtual std::string generate_from_text(const std::string& prompt, const ImageCallHooks& hooks);
  /// The request size every call uses ("1024x1024").
  virtual std::string size() const = 0;
};

/// The run's image client. Its size is set once, at creation, to
/// `normalize_openai_image_size(normalize_size_text(settings.size))`.
class ClientImageGenerator : public ImageGenerator {
 public:
  /// Throws Error when the client cannot be made (a time-out that is no whole number).
  explicit ClientImageGenerator(ImageClientSettings settings);
  std::string generate_from_images(const std::vector<std::filesystem::path>& image_paths,
                                   const std::string& prompt, const ImageCallHooks& hooks) override;
  std::string continue_task(const StoredTask& stored, const ImageCallHooks& hooks) override;
  std::string generate_from_text(const std::string& prompt) override;
  std::string generate_from_text(const std::string& prompt, const ImageCallHooks& hooks) override;
  std::string size() const override;

 private:
  MultiProviderImageClient client_;
};

/// Makes a run's generator from the client arguments the run chose.
using ImageGeneratorFactory =
    std::function<std::unique_ptr<ImageGenerator>(const ImageClientSettings& settings)>;

/// The factory of the real generator.
std::unique_ptr<ImageGenerator> make_client_image_generator(const ImageClientSettings& settings);

/// The request size of a size text: `normalize_openai_image_size(normalize_size_text(text))`.
std::string request_size_of(std::string_view size_text);

}  // namespace velmar::runs
