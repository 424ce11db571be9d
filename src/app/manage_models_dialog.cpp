/*
 * Builds the model dialog's widgets and carries out its button actions on the app's
 * custom_model_options, a JSON object keyed by provider name. The JSON array is the source and the
 * list box a view of it: adding and deleting change the array first, then refresh_custom_list
 * redraws the box, updates the main window's choices and saves. A position in the custom list box
 * is used directly as an array index, so both must keep the same order. Taking a built-in model
 * touches neither array nor settings file; it sets the main window's model variable and closes the
 * dialog.
 */
#include "app/manage_models_dialog.h"

#include <algorithm>

#include "app/product_image_app.h"
#include "base/text.h"
#include "base/values.h"
#include "image_client/errors.h"
#include "main_window/main_window_widgets.h"
#include "records/builtin_services.h"
#include "records/provider_tables.h"
#include "settings/provider_state.h"
#include "settings/record_values.h"
#include "tk/dialogs.h"

namespace velmar {

namespace {

std::string dialog_provider(ProductImageApp& app) {
  const std::string provider = strip(app.main_window().vars().provider_var.get());
  return provider.empty() ? std::string(BUILTIN_PROVIDER) : provider;
}

std::string intro_text(const std::string& display) {
  return "当前接口：" + display +
         "。可新增你自己的模型名称，也可删除自己新增的模型。当前兼容接口还支持一键读取远端模型列表"
         "。";
}

// With Tk's default of exporting the selection, selecting in one list box would clear the other.
// Switched off, the delete and use buttons can each rely on their own list's selection.
const tk::Options LIST_OPTIONS = {{"-selectmode", "single"}, {"-exportselection", false}};

// Gives `button` its action and makes it usable.
void give(ActionButton& button, std::function<void()> action) {
  button.set_action(std::move(action));
  button.configure({{"-state", "normal"}});
}

}  // namespace

// Members are initialised in the order the class declares them, not in the order written here.
// That order makes provider_ ready for the intro text, new_model_var_ ready for the entry's
// "-textvariable", and each frame ready before the widgets inside it; keep it when adding a
// member.
ManageModelsDialog::ManageModelsDialog(ProductImageApp& app)
    : tk::Toplevel(app),
      app_(app),
      provider_(dialog_provider(app)),
      new_model_var_(app.interp(), strip(app.main_window().vars().model_var.get())),
      intro_label(*this, {{"-text", intro_text(public_display_text(provider_))},
                          {"-foreground", std::string(UI_TEXT_MUTED)}}),
      lists_frame(*this),
      builtin_caption(lists_frame, {{"-text", "系统内置模型"}}),
      custom_caption(lists_frame, {{"-text", "你新增的模型"}}),
      builtin_list(lists_frame, "listbox", LIST_OPTIONS),
      custom_list(lists_frame, "listbox", LIST_OPTIONS),
      bottom_frame(*this),
      new_model_caption(bottom_frame, {{"-text", "新增模型"}}),
      new_model_entry(bottom_frame, {{"-textvariable", new_model_var_.name()}}),
      button_row(bottom_frame, {}),
      add_btn(button_row, {{"-text", "新增到列表"}}),
      delete_btn(button_row, {{"-text", "删除选中自定义模型"}}),
      use_builtin_btn(button_row, {{"-text", "使用选中的内置模型"}}),
      close_btn(button_row, {{"-text", "关闭"}}) {
  title("管理模型 - " + public_display_text(provider_));
  geometry("720x520");
  transient(app);
  grid_columnconfigure(0, {{"-weight", 1}});
  grid_rowconfigure(1, {{"-weight", 1}});

  intro_label.grid(
      {{"-row", 0}, {"-column", 0}, {"-sticky", "w"}, {"-padx", 12}, {"-pady", pad_pair(12, 8)}});
  lists_frame.grid({{"-row", 1}, {"-column", 0}, {"-sticky", "nsew"}, {"-padx", 12}, {"-pady", 6}});
  // The shared "uniform" group keeps both columns equally wide, however long the names in either
  // list are.
  lists_frame.grid_columnconfigure(0, {{"-weight", 1}, {"-uniform", "lists"}});
  lists_frame.grid_columnconfigure(1, {{"-weight", 1}, {"-uniform", "lists"}});
  lists_frame.grid_rowconfigure(1, {{"-weight", 1}});
  builtin_caption.grid({{"-row", 0}, {"-column", 0}, {"-sticky", "w"}});
  custom_caption.grid({{"-row", 0}, {"-column", 1}, {"-sticky", "w"}});
  builtin_list.grid({{"-row", 1}, {"-column", 0}, {"-sticky", "nsew"}, {"-padx", pad_pair(0, 6)}});
  custom_list.grid({{"-row", 1}, {"-column", 1}, {"-sticky", "nsew"}, {"-padx", pad_pair(6, 0)}});

  bottom_frame.grid(
      {{"-row", 2}, {"-column", 0}, {"-sticky", "ew"}, {"-padx", 12}, {"-pady", pad_pair(6, 12)}});
  bottom_frame.grid_columnconfigure(1, {{"-weight", 1}});
  new_model_caption.grid({{"-row", 0}, {"-column", 0}, {"-sticky", "w"}});
  new_model_entry.grid({{"-row", 0}, {"-column", 1}, {"-sticky", "ew"}, {"-padx", 8}});
  button_row.grid({{"-row", 1},
                   {"-column", 0},
                   {"-columnspan", 2},
                   {"-sticky", "w"},
                   {"-pady", pad_pair(10, 0)}});

  give(add_btn, [this] { add_model(); });
  give(delete_btn, [this] { delete_selected(); });
  give(use_builtin_btn, [this] { use_builtin(); });
  // The stored provider name is compared, not the display text used in the title, which can differ
  // from it.
  if (provider_ == BUILTIN_PROVIDER) {
    relay_btn.emplace(button_row, tk::Options{{"-text", "从接口读取模型"}});
    give(*relay_btn, [this] { read_relay_models(); });
  }
  give(close_btn, [this] { destroy(); });
  // The vector fixes the order from left to right: the optional relay button comes fourth and the
  // close button stays last.
  std::vector<ActionButton*> buttons = {&add_btn, &delete_btn, &use_builtin_btn};
  if (relay_btn) buttons.push_back(&*relay_btn);
  buttons.push_back(&close_btn);
  for (ActionButton* button : buttons) button->pack({{"-side", "left"}, {"-padx", pad_pair(0, 8)}});

  for (std::string_view name : builtin_model_options_for(provider_))
    builtin_list.call({"insert", "end", std::string(name)});
  // A lookup that creates nothing: opening the dialog for a provider without own models leaves the
  // app's lists as they were, whereas personal_models() would add an empty array.
  const Json* personal = find_member(app_.providers().custom_model_options, provider_);
  if (personal != nullptr && personal->is_array()) {
    for (const Json& name : *personal) custom_list.call({"insert", "end", stored_text(name)});
  }
}

// Anything of the wrong JSON type on the way is replaced by an empty object or array. The returned
// reference points into the app's own data, so changes through it need no writing back, but it
// must not be kept once those containers are replaced.
Json& ManageModelsDialog::personal_models() {
  Json& models = app_.providers().custom_model_options;
  if (!models.is_object()) models = Json::object();
  Json& list = models[provider_];
  if (!list.is_array()) list = Json::array();
  return list;
}

std::optional<int> ManageModelsDialog::selected(tk::Widget& list) {
  const std::vector<tk::Result> chosen = list.call({"curselection"}).as_list();
  if (chosen.empty()) return std::nullopt;
  return static_cast<int>(chosen.front().as_int());
}

void ManageModelsDialog::refresh_custom_list() {
  custom_list.call({"delete", 0, "end"});
  for (const Json& name : personal_models()) custom_list.call({"insert", "end", stored_text(name)});
  app_.refresh_model_options(provider_, true);
  // Saving comes last, so when it fails the list box and the main window's choices already show
  // the new state.
  app_._save_models_only();
}

void ManageModelsDialog::add_model() {
  const std::string name = strip(new_model_var_.get());
  if (name.empty()) {
    tk::dialogs().message_box(this, tk::MessageKind::warning, "提示",
                              std::string(MODEL_NAME_MISSING_TEXT));
    return;
  }
  Json& personal = personal_models();
  const std::vector<std::string_view> builtin = builtin_model_options_for(provider_);
  // Names are compared exactly, including upper and lower case, against the built-in names and the
  // user's own.
  const bool known = std::find(builtin.begin(), builtin.end(), name) != builtin.end() ||
                     std::find(personal.begin(), personal.end(), Json(name)) != personal.end();
  if (known) {
    tk::dialogs().message_box(this, tk::MessageKind::info, "提示", std::string(MODEL_EXISTS_TEXT));
    return;
  }
  personal.push_back(name);
  // Set before the refresh, because the refresh keeps whichever model is current at that moment.
  app_.main_window().vars().model_var.set(name);
  refresh_custom_list();
}

void ManageModelsDialog::delete_selected() {
  const std::optional<int> position = selected(custom_list);
  if (!position) {
    tk::dialogs().message_box(this, tk::MessageKind::warning, "提示",
                              std::string(MODEL_NOT_SELECTED_TEXT));
    return;
  }
  Json& personal = personal_models();
  // The box can be older than the array, for example after a second dialog on the same provider
  // deleted a name. With one row still shown and an empty array, position 0 is not below size 0,
  // so nothing is erased or saved.
  if (*position < 0 || static_cast<std::size_t>(*position) >= personal.size()) return;
  // Copied before the erase, since the comparison with the current model below still needs the
  // name.
  const std::string removed = stored_text(personal[static_cast<std::size_t>(*position)]);
  personal.erase(personal.begin() + *position);
  if (strip(app_.main_window().vars().model_var.get()) == removed)
    app_.main_window().vars().model_var.set(provider_default_model(provider_));
  refresh_custom_list();
}

void ManageModelsDialog::use_builtin() {
  const std::optional<int> position = selected(builtin_list);
  if (!position) return;
  app_.main_window().vars().model_var.set(builtin_list.call({"get", *position}).str());
  // Closing comes last: the name has to be read while the list box still exists.
  destroy();
}

void ManageModelsDialog::read_relay_models() {
  // The names that were read arrive through the app's list, not as a return value, so the refresh
  // below has to read that list again to show them.
  app_.fetch_relay_models(provider_);
  refresh_custom_list();
}

}  // namespace velmar
