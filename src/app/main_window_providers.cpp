#include "app/main_window_provider_window.h"
#include "app/manage_models_dialog.h"
#include "app/product_image_app.h"

// The provider side of the main window: the model options, the apply of a refreshed
// runtime configuration, the relay's model list and the model management dialog.

#include "tk/dialogs.h"

namespace velmar {

namespace {

/// The window values the runtime apply writes: the title keys of the application
/// object, the endpoint, the generation mode and the update status line.
class AppRuntimeApplyWindow : public RuntimeApplyWindow {
 public:
  AppRuntimeApplyWindow(ProductImageApp& app) : app_(app) {}

  void set_title_keys(const std::string& openai_key, const std::string& volcengine_key) override {
    app_.set_title_keys(openai_key, volcengine_key);
  }
  void set_base_url(const std::string& url) override {
    app_.main_window().vars().base_url_var.set(url);
  }
  void set_generation_mode(const std::string& mode) override {
    app_.main_window().vars().generation_mode_var.set(mode);
  }
  void set_update_status(const std::string& text) override {
    app_.main_window().vars().update_status_var.set(text);
  }

 private:
  ProductImageApp& app_;
};

tk::MessageKind message_kind(NoticeKind kind) {
  switch (kind) {
    case NoticeKind::warning:
      return tk::MessageKind::warning;
    case NoticeKind::error:
      return tk::MessageKind::error;
    case NoticeKind::information:
      break;
  }
  return tk::MessageKind::info;
}

}  // namespace

void ProductImageApp::refresh_model_options(std::string_view provider, bool keep_current) {
  MainWindowProviderWindow window(main_window_->vars(),
                                  [this] { main_window_->update_linked_image_size(); });
  velmar::refresh_model_options(provider_state, window, provider, keep_current);
}

RuntimeApplyReport ProductImageApp::_apply_runtime_configuration(RuntimeApplyTarget seams) {
  AppRuntimeApplyWindow window(*this);
  seams.providers = &provider_state;
  seams.window = &window;
  return velmar::_apply_runtime_configuration(seams);
}

void ProductImageApp::fetch_relay_models(std::string_view provider,
                                         const RelayFetchOptions& options) {
  MainWindowProviderWindow window(main_window_->vars(),
                                  [this] { main_window_->update_linked_image_size(); });
  const Notice notice = velmar::fetch_relay_models(
      provider, provider_state, window, [this] { _save_models_only(); }, options);
  tk::dialogs().message_box(this, message_kind(notice.kind), notice.title, notice.text);
}

ManageModelsDialog& ProductImageApp::manage_models_dialog() {
  drop_closed_child_windows();
  auto owned = std::make_unique<ManageModelsDialog>(*this);
  ManageModelsDialog& dialog = *owned;
  child_windows_.push_back(std::move(owned));
  return dialog;
}

}  // namespace velmar
