#include "app/theme_application.h"

#include "app/product_image_app.h"
#include "app/theme_styles.h"
#include "base/atomic_file.h"
#include "records/settings_file.h"
#include "rounded_widgets/rounded_panel.h"
#include "tk/style.h"

namespace velmar {

void save_theme_choice(const std::string& mode, Json& in_memory) {
  if (!in_memory.is_object()) in_memory = Json::object();
  in_memory["ui_theme"] = mode;
  // Another part of the program may have written the file since start; only the theme
  // changes here, everything else stays as the file has it.
  Json record = in_memory;
  const std::filesystem::path file = _settings_file();
  std::error_code missing;
  if (std::filesystem::exists(file, missing)) {
    try {
      Json current = parse_json(read_file_bytes(file));
      if (current.is_object()) record = std::move(current);
    } catch (const std::exception&) {
      // An unreadable file is replaced by the record the window holds.
    }
  }
  record["ui_theme"] = mode;
  save_settings(record);
}

Palette ProductImageApp::_theme_palette(std::string_view mode) const {
  return palette_for(mode.empty() ? std::string_view(ui_theme) : mode);
}

void ProductImageApp::_apply_color_theme(std::string_view requested, bool save) {
  tk::Interp& in = interp();
  const std::string mode = normalize_theme_mode(requested);
  ui_theme = mode;
  const Palette p = _theme_palette(mode);
  const std::string cursor = insert_color_for(mode);

  tk::option_add(in, "*insertBackground", cursor);
  configure({{"-background", p.root}});

  _install_rounded_button_styles();
  _install_rounded_field_styles();

  apply_style_steps(in, theme_style_steps(p, mode));
  apply_combobox_list_options(in, p);

  const tk::Options text_colours{{"-background", p.field},
                                 {"-foreground", p.text},
                                 {"-insertbackground", cursor},
                                 {"-selectbackground", p.select},
                                 {"-selectforeground", std::string(SELECT_TEXT_COLOR)}};
  std::vector<tk::Widget*> views;
  if (main_window_) views = main_window_->text_views();
  if (collector_log_box && collector_log_box->alive()) views.push_back(collector_log_box.get());
  for (tk::Widget* view : views) {
    try {
      view->configure(text_colours);
    } catch (const tk::TclError&) {
      // One view that refuses a colour does not stop the theme switch.
    }
  }

  if (main_window_) {
    MainWindowPanels& w = main_window_->panels();
    w.materials().prompt_editor_panel().inner().configure({{"-background", p.field}});
    for (RoundedPanel* panel : {&w.materials().prompt_editor_panel(),
                                &w.prompt_source().log_panel(), &w.video().video_log_panel()}) {
      panel->set_palette(p.panel, p.field, p.border);
    }

    HeaderBar& header = w.header();
    for (tk::Widget* part : {static_cast<tk::Widget*>(&header.header_bar()),
                             static_cast<tk::Widget*>(&header.header_brand()),
                             static_cast<tk::Widget*>(&header.header_brand_inner())}) {
      part->configure({{"-background", p.panel}});
    }
    if (header.header_icon_label())
      header.header_icon_label()->configure({{"-background", p.panel}});
    header.header_brand_label().configure({{"-background", p.panel}, {"-foreground", p.text}});
    header.mode_switch().configure({{"-background", p.panel}});
    _draw_mode_switch();
    header.theme_switch().configure({{"-background", p.panel}});
    _draw_theme_switch();
    w.results().main_preview_canvas().configure({{"-background", p.field}});
    w.editor().set_canvas_background(p.root);
  }
  if (_workspace_theme_hook) _workspace_theme_hook();

  _apply_theme_to_child_windows(p);
  _update_custom_titlebar_colors();
  // The text views above all took the field colour; the prompt box gets back the look of
  // the current screen (a disabled box lies on the button colour).
  if (main_window_) {
    main_window_->show_prompt_editor(
        main_window_->panels().materials().text_prompt_text().cget("-state").str() != "disabled",
        _prompt_editor_colors());
  }

  if (save) {
    try {
      save_theme_choice(mode, settings);
    } catch (const std::exception& error) {
      // The look has changed; the file keeps the old choice, and the user is told.
      log(std::string("主题设置保存失败，下次启动仍用原主题：") + error.what());
    }
  }
}

void ProductImageApp::_select_theme_mode(const tk::Event& event) {
  _apply_color_theme(event.x < 56 ? "dark" : "light", true);
}

void ProductImageApp::_toggle_color_theme() {
  _apply_color_theme(ui_theme == "dark" ? "light" : "dark", true);
}

}  // namespace velmar
