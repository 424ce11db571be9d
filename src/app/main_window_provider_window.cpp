/*
 * Passes the settings logic's reads and writes straight to the main window's variables and keeps
 * no copy of them, so a change on either side is seen by the other at once. The variables are held
 * by reference and must outlive this object.
 */
#include "app/main_window_provider_window.h"

#include <utility>

namespace velmar {

MainWindowProviderWindow::MainWindowProviderWindow(MainWindowVariables& vars,
                                                   std::function<void()> update_linked_size)
    : vars_(vars), update_linked_size_(std::move(update_linked_size)) {}

std::string MainWindowProviderWindow::provider() const { return vars_.provider_var.get(); }
// The key is a plain string, not a toolkit variable, so it is read and written without get() and
// set().
std::string MainWindowProviderWindow::api_key() const { return vars_.api_key_var; }
std::string MainWindowProviderWindow::base_url() const { return vars_.base_url_var.get(); }
std::string MainWindowProviderWindow::model() const { return vars_.model_var.get(); }

void MainWindowProviderWindow::set_provider(const std::string& value) {
  vars_.provider_var.set(value);
}
void MainWindowProviderWindow::set_api_key(const std::string& value) { vars_.api_key_var = value; }
void MainWindowProviderWindow::set_base_url(const std::string& value) {
  vars_.base_url_var.set(value);
}
void MainWindowProviderWindow::set_model(const std::string& value) { vars_.model_var.set(value); }
void MainWindowProviderWindow::set_cost_mode(const std::string& value) {
  vars_.cost_mode_var.set(value);
}
void MainWindowProviderWindow::set_generation_mode(const std::string& value) {
  vars_.generation_mode_var.set(value);
}
void MainWindowProviderWindow::set_mode_boxes_state(std::string_view) {}

std::string MainWindowProviderWindow::size_text() const { return vars_.size_var.get(); }

void MainWindowProviderWindow::set_image_size_selection(const std::string& ratio,
                                                        const std::string& level) {
  vars_.image_ratio_var.set(ratio);
  vars_.image_size_level_var.set(level);
  // Runs after both values are set, so the update sees the new pair and not a mix of old and new;
  // an empty function is skipped.
  if (update_linked_size_) update_linked_size_();
}

}  // namespace velmar
