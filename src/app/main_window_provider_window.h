#pragma once

// The settings logic's view of the main window's service variables: provider, key,
// endpoint, model, the locked cost and generation modes and the size choice. None of
// them has a control of its own in the main window. Event-loop thread only.

#include <functional>
#include <string>
#include <string_view>

#include "main_window/main_window_variables.h"
#include "settings/provider_window.h"

namespace velmar {

/// `ProviderWindow` over the main window's bound variables.
class MainWindowProviderWindow : public ProviderWindow {
 public:
  /// `update_linked_size` is the main window's `update_linked_image_size`, run after a new
  /// size choice.
  MainWindowProviderWindow(MainWindowVariables& vars, std::function<void()> update_linked_size);

  std::string provider() const override;
  std::string api_key() const override;
  std::string base_url() const override;
  std::string model() const override;
  void set_provider(const std::string& value) override;
  void set_api_key(const std::string& value) override;
  void set_base_url(const std::string& value) override;
  void set_model(const std::string& value) override;
  void set_cost_mode(const std::string& value) override;
  void set_generation_mode(const std::string& value) override;
  /// The main window has neither a cost-mode nor a generation-mode box: nothing to do.
  void set_mode_boxes_state(std::string_view state) override;
  std::string size_text() const override;
  void set_image_size_selection(const std::string& ratio, const std::string& level) override;

 private:
  MainWindowVariables& vars_;
  std::function<void()> update_linked_size_;
};

}  // namespace velmar
