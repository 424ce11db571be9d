#include "app/theme_application.h"

#include <gtest/gtest.h>

#include "app/app_test_support.h"
#include "app/main_window_test_support.h"
#include "app/product_image_app.h"
#include "app/theme_styles.h"
#include "base/atomic_file.h"
#include "base/json.h"
#include "tk/style.h"

namespace velmar {
namespace {

using testing::AppFixture;

/// A widget as the parent of a new one (a Frame argument would pick the copy constructor).
tk::Widget& as_parent(tk::Widget& widget) { return widget; }

/// Every value the theme table sets, as the style engine answers it now.
std::vector<std::string> style_snapshot(tk::Interp& interp, const std::string& list_path) {
  std::vector<std::string> values;
  for (const StyleStep& step : theme_style_steps(dark_palette(), "dark")) {
    for (const auto& [option, value] : step.configure) {
      // The clam theme greys the selection of unfocused fields by a state map of its own.
      const bool selection = option == "-selectbackground" || option == "-selectforeground";
      values.push_back(step.style + " " + option + " = " +
                       tk::style_lookup(interp, step.style, option, selection ? "focus" : ""));
    }
    for (const auto& [option, states] : step.maps) {
      for (const auto& [state, value] : states) {
        values.push_back(step.style + " " + option + " [" + state +
                         "] = " + tk::style_lookup(interp, step.style, option, state));
      }
    }
  }
  for (const char* pattern : {"background", "foreground", "selectBackground"}) {
    values.push_back(std::string("list ") + pattern + " = " +
                     tk::option_get(interp, list_path, pattern, "Listbox"));
  }
  return values;
}

/// The values the table asks for in `mode`, in the order of style_snapshot.
std::vector<std::string> expected_styles(const std::string& mode) {
  const Palette p = palette_for(mode);
  std::vector<std::string> values;
  for (const StyleStep& step : theme_style_steps(p, mode)) {
    for (const auto& [option, value] : step.configure) {
      values.push_back(step.style + " " + option + " = " + value.to_text());
    }
    for (const auto& [option, states] : step.maps) {
      for (const auto& [state, value] : states) {
        values.push_back(step.style + " " + option + " [" + state + "] = " + value.to_text());
      }
    }
  }
  values.push_back("list background = " + p.field);
  values.push_back("list foreground = " + p.text);
  values.push_back("list selectBackground = " + p.select);
  return values;
}

/// Compares two snapshots entry by entry, so that a failure names the option.
void expect_same(const std::vector<std::string>& actual, const std::vector<std::string>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i)
    EXPECT_EQ(actual[i], expected[i]) << "entry " << i;
}

class ThemeApplication : public AppFixture {
 protected:
  /// Gives the window every widget the theme recolours that the build has not made.
  void add_widgets() {
    ProductImageApp& a = app();
    if (!a.header_bar) a.header_bar = std::make_unique<tk::Frame>(a);
    if (!a.header_brand) a.header_brand = std::make_unique<tk::Frame>(as_parent(*a.header_bar));
    if (!a.header_brand_inner)
      a.header_brand_inner = std::make_unique<tk::Frame>(as_parent(*a.header_brand));
    if (!a.header_icon_label)
      a.header_icon_label = std::make_unique<tk::Label>(*a.header_brand_inner);
    if (!a.header_brand_label)
      a.header_brand_label = std::make_unique<tk::Label>(*a.header_brand_inner);
    if (!a.mode_switch) a.mode_switch = std::make_unique<tk::Canvas>(*a.header_bar);
    if (!a.theme_switch) a.theme_switch = std::make_unique<tk::Canvas>(*a.header_bar);
    if (!a.main_preview_canvas) a.main_preview_canvas = std::make_unique<tk::Canvas>(a);
    if (!a.text_prompt_text) a.text_prompt_text = std::make_unique<tk::Text>(a);
    if (!a.log_text) a.log_text = std::make_unique<tk::Text>(a);
    if (!a.video_log_text) a.video_log_text = std::make_unique<tk::Text>(a);
    if (a.prompt_editor == nullptr) {
      own_prompt_editor_ = std::make_unique<tk::Frame>(a);
      a.prompt_editor = own_prompt_editor_.get();
    }
    if (!a.collector_log_box) a.collector_log_box = std::make_unique<tk::Text>(a);
  }

  /// The colours of every recoloured widget of the main window.
  std::vector<std::string> widget_snapshot() {
    ProductImageApp& a = app();
    std::vector<std::string> values{a.cget("-background").str()};
    for (tk::Widget* w :
         {static_cast<tk::Widget*>(a.text_prompt_text.get()),
          static_cast<tk::Widget*>(a.log_text.get()),
          static_cast<tk::Widget*>(a.video_log_text.get()), a.collector_log_box.get()}) {
      for (const char* option : {"-background", "-foreground", "-insertbackground",
                                 "-selectbackground", "-selectforeground"}) {
        values.push_back(w->cget(option).str());
      }
    }
    for (tk::Widget* w : {static_cast<tk::Widget*>(a.prompt_editor),
                          static_cast<tk::Widget*>(a.main_preview_canvas.get())}) {
      values.push_back(w->cget("-background").str());
    }
    for (tk::Widget* w : {static_cast<tk::Widget*>(a.header_bar.get()),
                          static_cast<tk::Widget*>(a.header_brand.get()),
                          static_cast<tk::Widget*>(a.header_brand_inner.get()),
                          static_cast<tk::Widget*>(a.header_icon_label.get()),
                          static_cast<tk::Widget*>(a.header_brand_label.get()),
                          static_cast<tk::Widget*>(a.mode_switch.get()),
                          static_cast<tk::Widget*>(a.theme_switch.get())}) {
      values.push_back(w->cget("-background").str());
    }
    values.push_back(a.header_brand_label->cget("-foreground").str());
    values.push_back(a.custom_titlebar->cget("-background").str());
    values.push_back(a.titlebar_text->cget("-foreground").str());
    values.push_back(tk::option_get(interp(), ".", "insertBackground", "Foreground"));
    return values;
  }

  std::vector<std::string> expected_widgets(const std::string& mode) {
    const Palette p = palette_for(mode);
    std::vector<std::string> values{p.root};
    for (int i = 0; i < 4; ++i) {
      // The prompt box (first) is disabled on the start screen: it lies on the button colour.
      for (const std::string& v : {i == 0 ? p.button : p.field, p.text, insert_color_for(mode),
                                   p.select, std::string("#ffffff")}) {
        values.push_back(v);
      }
    }
    values.push_back(p.field);
    values.push_back(p.field);
    for (int i = 0; i < 7; ++i) values.push_back(p.panel);
    values.push_back(p.text);
    values.push_back(p.title);
    values.push_back(p.title_text);
    values.push_back(insert_color_for(mode));
    return values;
  }

  std::unique_ptr<tk::Frame> own_prompt_editor_;
};

tk::Event click_at(int x) {
  tk::Event e;
  e.x = x;
  return e;
}

TEST_F(ThemeApplication, StartAppliesTheStoredThemeWithoutWriting) {
  const std::string stored = "{\r\n  \"ui_theme\": \"Light\",\r\n  \"other\": 1\r\n}";
  write_file_bytes(folders_.settings_file(), stored);
  ProductImageApp& a = make_app();
  EXPECT_EQ(a.ui_theme, "light");
  EXPECT_EQ(a.cget("-background").str(), "#ececec");
  EXPECT_EQ(read_file_bytes(folders_.settings_file()), stored);
}

TEST_F(ThemeApplication, LightToDarkAndBackRestoresEveryStyleAndWidget) {
  write_file_bytes(folders_.settings_file(), R"({"ui_theme": "light"})");
  ProductImageApp& a = make_app();
  a.cancel_timers();
  add_widgets();
  std::vector<std::string> workspace_modes;
  a._workspace_theme_hook = [&] { workspace_modes.push_back(a.ui_theme); };
  // A list inside a combo box, as the drop-down lists are, for the option database.
  tk::Combobox box(a);
  tk::GenericWidget list(box, "listbox");
  const std::string lp = list.path();

  a._apply_color_theme("light", false);
  const std::vector<std::string> light_styles = style_snapshot(interp(), lp);
  expect_same(light_styles, expected_styles("light"));
  expect_same(widget_snapshot(), expected_widgets("light"));

  a._apply_color_theme("dark", false);
  expect_same(style_snapshot(interp(), lp), expected_styles("dark"));
  expect_same(widget_snapshot(), expected_widgets("dark"));

  a._apply_color_theme("LIGHT", false);
  expect_same(style_snapshot(interp(), lp), light_styles);
  expect_same(widget_snapshot(), expected_widgets("light"));
  EXPECT_EQ(workspace_modes, (std::vector<std::string>{"light", "dark", "light"}));
}

TEST_F(ThemeApplication, StateMapsOfFieldsAndButtons) {
  ProductImageApp& a = make_app();
  a.cancel_timers();
  a._apply_color_theme("light", false);
  const Palette p = light_palette();
  EXPECT_EQ(tk::style_lookup(interp(), "TCombobox", "-fieldbackground", "readonly"), p.field);
  EXPECT_EQ(tk::style_lookup(interp(), "TCombobox", "-foreground", "readonly"), p.text);
  EXPECT_EQ(tk::style_lookup(interp(), "TCombobox", "-fieldbackground", "disabled"), p.button);
  EXPECT_EQ(tk::style_lookup(interp(), "TCombobox", "-foreground", "disabled"), p.disabled);
  EXPECT_EQ(tk::style_lookup(interp(), "TButton", "-background", "disabled"), p.panel);
  const std::string workspace_map =
      interp().call({"ttk::style", "map", "Workspace.TButton", "-background"}).str();
  EXPECT_EQ(workspace_map.find("disabled"), std::string::npos) << workspace_map;
  EXPECT_NE(workspace_map.find("active"), std::string::npos) << workspace_map;
}

TEST_F(ThemeApplication, OddModesApplyTheDarkTheme) {
  ProductImageApp& a = make_app();
  a.cancel_timers();
  for (const char* mode : {"Light ", "", "blue", "Dark"}) {
    a._apply_color_theme("light", false);
    a._apply_color_theme(mode, false);
    EXPECT_EQ(a.ui_theme, "dark") << mode;
    EXPECT_EQ(a.cget("-background").str(), "#1e1e1e") << mode;
  }
}

TEST_F(ThemeApplication, PaletteOfTheCurrentThemeOrAnExactMode) {
  ProductImageApp& a = make_app();
  a.cancel_timers();
  a._apply_color_theme("light", false);
  EXPECT_EQ(a._theme_palette(), light_palette());
  EXPECT_EQ(a._theme_palette(""), light_palette());
  EXPECT_EQ(a._theme_palette("Light"), dark_palette());
}

TEST_F(ThemeApplication, ThemeClickKeepsWhatOthersWroteSinceStart) {
  write_file_bytes(folders_.settings_file(), R"({"ui_theme": "dark", "work_mode": "图生图"})");
  ProductImageApp& a = make_app();
  a.cancel_timers();
  // Saved by another part of the program after start.
  write_file_bytes(folders_.settings_file(),
                   R"({"ui_theme": "dark", "work_mode": "文生图", "output_dir": "/x"})");

  a._select_theme_mode(click_at(56));
  Json file = read_json_file(folders_.settings_file());
  EXPECT_EQ(file,
            Json::parse(R"({"ui_theme": "light", "work_mode": "文生图", "output_dir": "/x"})"));
  EXPECT_EQ(a.settings["ui_theme"], "light");

  a._select_theme_mode(click_at(55));
  EXPECT_EQ(a.ui_theme, "dark");
  EXPECT_EQ(read_json_file(folders_.settings_file())["ui_theme"], "dark");
  // A click on the active half saves it again.
  std::filesystem::remove(folders_.settings_file());
  a._select_theme_mode(click_at(0));
  EXPECT_EQ(read_json_file(folders_.settings_file())["ui_theme"], "dark");
}

TEST(ThemeApplicationOnTheScreen, ThePromptBoxKeepsTheLookOfItsScreen) {
  testing::MainWindowFixture f;
  ProductImageApp& app = *f.app;
  struct Case {
    const char* name;
    int click_x;         // the mode switch segment
    const char* source;  // the prompt source of "图生图"
    bool template_on;    // the template of "图生视频"
    bool editable;
  };
  const Case cases[] = {
      {"image to image, one-click source", 100, "一键出图", false, false},
      {"image to image, reference source", 100, "参考图出图", false, true},
      {"text to image", 200, "一键出图", false, true},
      {"image to video with its template", 300, "一键出图", true, false},
      {"image to video without it", 300, "一键出图", false, true},
  };
  for (const Case& c : cases) {
    app.prompt_source_mode_var->set(c.source);
    f.click_mode(c.click_x);
    app.video_gpt_enabled_var->set(c.template_on);
    app._apply_work_mode_ui();
    for (const char* theme : {"light", "dark"}) {
      app._apply_color_theme(theme, false);
      const Palette p = app._theme_palette();
      EXPECT_EQ(f.state(app.text_prompt_text.get()), c.editable ? "normal" : "disabled")
          << c.name << " " << theme;
      EXPECT_EQ(app.text_prompt_text->cget("-background").str(), c.editable ? p.field : p.button)
          << c.name << " " << theme;
      EXPECT_EQ(app.text_prompt_text->cget("-insertbackground").str(), insert_color_for(theme))
          << c.name << " " << theme;
    }
  }
}

TEST_F(ThemeApplication, WithoutSavingTheFileIsUntouched) {
  ProductImageApp& a = make_app();
  a.cancel_timers();
  a._apply_color_theme("light", false);
  EXPECT_FALSE(std::filesystem::exists(folders_.settings_file()));
}

TEST_F(ThemeApplication, UnwritableSettingsStillRestyleFully) {
  ProductImageApp& a = make_app();
  a.cancel_timers();
  add_widgets();
  // A folder in the file's place: the replace cannot succeed (also for root).
  std::filesystem::create_directory(folders_.settings_file());
  EXPECT_NO_THROW(a._select_theme_mode(click_at(80)));
  EXPECT_EQ(a.ui_theme, "light");
  // One line in the run log says that the choice was not saved.
  const std::string log = a.log_text->get();
  EXPECT_NE(log.find("主题设置保存失败"), std::string::npos) << log;
  EXPECT_EQ(log.find("主题设置保存失败"), log.rfind("主题设置保存失败")) << log;
  EXPECT_EQ(a.settings["ui_theme"], "light");
  expect_same(widget_snapshot(), expected_widgets("light"));
  EXPECT_TRUE(std::filesystem::is_directory(folders_.settings_file()));
}

TEST_F(ThemeApplication, SwitchesAreDrawnOnceBeforeTheWorkspaceRestyles) {
  ProductImageApp& a = make_app();
  a.cancel_timers();
  add_widgets();
  std::string seen_by_workspace;
  a._workspace_theme_hook = [&] {
    seen_by_workspace = a.theme_switch->call({"find", "all"}).str();
  };
  a._apply_color_theme("light", false);
  EXPECT_EQ(a.theme_switch->call({"find", "all"}).str(), seen_by_workspace);
  EXPECT_EQ(a.theme_switch->call({"find", "all"}).as_strings().size(), 4u);
}

TEST_F(ThemeApplication, MissingWidgetsAreSkipped) {
  ProductImageApp& a = make_app();
  a.cancel_timers();
  add_widgets();
  a.header_icon_label.reset();
  // A view that has gone in the meantime is passed over.
  {
    tk::Text gone(a);
    a.collector_log_box = tk::Widget::reference(interp(), gone.path());
  }
  EXPECT_NO_THROW(a._apply_color_theme("light", false));
  EXPECT_EQ(a.header_brand_label->cget("-foreground").str(), "#252525");
  EXPECT_EQ(a.header_brand_inner->cget("-background").str(), "#f5f5f5");
}

}  // namespace
}  // namespace velmar
