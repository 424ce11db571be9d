#pragma once

// The window variables of the image service that the settings logic reads and writes:
// provider, key, endpoint and model, the locked cost and generation modes and the image
// size choice. The main window implements it over its bound variables (none of them has a
// control of its own); tests use RecordingProviderWindow (settings/test_support.h).
//
// Event-loop thread only, like the variables behind it.

#include <string>
#include <string_view>

namespace velmar {

/// The provider-related variables of a window.
class ProviderWindow {
 public:
  virtual ~ProviderWindow() = default;

  /// `provider_var`, `api_key_var`, `base_url_var`, `model_var` as they hold now.
  virtual std::string provider() const = 0;
  virtual std::string api_key() const = 0;
  virtual std::string base_url() const = 0;
  virtual std::string model() const = 0;
  virtual void set_provider(const std::string& value) = 0;
  virtual void set_api_key(const std::string& value) = 0;
  virtual void set_base_url(const std::string& value) = 0;
  virtual void set_model(const std::string& value) = 0;

  /// `cost_mode_var` and `generation_mode_var`.
  virtual void set_cost_mode(const std::string& value) = 0;
  virtual void set_generation_mode(const std::string& value) = 0;
  /// Puts each of the cost-mode and generation-mode boxes that the window has into
  /// `state` ("disabled" or "readonly"); a window without them does nothing.
  virtual void set_mode_boxes_state(std::string_view state) = 0;

  /// `size_var` as it holds now.
  virtual std::string size_text() const = 0;
  /// Sets `image_ratio_var` and `image_size_level_var` and updates the linked size text.
  virtual void set_image_size_selection(const std::string& ratio, const std::string& level) = 0;
};

}  // namespace velmar
