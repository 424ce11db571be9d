/*
 * Switches the theme of a built application window and compares what Tk then answers with colours
 * that are mostly written out here, so a slip in the palettes shows up. A test usually builds the
 * window with make_app(), stops its timers, applies a mode with _apply_color_theme() or a
 * simulated click, and then reads styles, widget options, the settings file or the run log.
 * kStyleValues covers the style engine and the option database; widget_snapshot() and
 * expected_widgets() cover single widgets. Those two lists are compared as ordered sequences, so a
 * change to one needs the same change at the same place in the other.
 */
#include "app/theme_application.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/app_test_support.h"
#include "app/main_window_test_support.h"
#include "app/product_image_app.h"
#include "app/theme_styles.h"
#include "base/atomic_file.h"
#include "base/json.h"
#include "tk/font.h"
#include "tk/style.h"

namespace velmar {
namespace {

using testing::AppFixture;

/// One value the style engine or the option database answers after a theme application,
/// in the dark and in the light theme. The values are those of the look, written out.
struct StyleValue {
  const char* style;  // a style, or "list" for the drop-down lists' option entries
  const char* option;
  const char* state;  // "" for the configured value
  const char* dark;
  const char* light;
};

// Rows whose two colour columns agree pin values that must come through a switch untouched; the
// others have to change with it. Since expect_styles() walks the whole table after an application,
// a row also catches a value left over from the theme before. A state asks for the mapped value:
// TButton "active" is #464646 in dark and #d7d7d7 in light.
const StyleValue kStyleValues[] = {
    // The base look that no theme application changes.
    {".", "-font", "", "{Microsoft YaHei UI} 10", "{Microsoft YaHei UI} 10"},
    {"TLabelframe.Label", "-font", "", "{Microsoft YaHei UI} 11 bold",
     "{Microsoft YaHei UI} 11 bold"},
    {"TButton", "-padding", "", "9 5", "9 5"},
    {"TButton", "-focusthickness", "", "1", "1"},
    {"TButton", "-focuscolor", "", "#31a8ff", "#31a8ff"},
    {"Accent.TButton", "-darkcolor", "", "#1068aa", "#1068aa"},
    {"TCheckbutton", "-indicatorcolor", "selected", "#1684d8", "#1684d8"},
    {"TRadiobutton", "-foreground", "disabled", "#707070", "#707070"},
    {"TScrollbar", "-width", "", "14", "14"},
    {"TScrollbar", "-arrowsize", "", "11", "11"},
    {"TScrollbar", "-gripcount", "", "0", "0"},
    {"Treeview", "-rowheight", "", "25", "25"},
    {"Treeview", "-background", "selected", "#145d91", "#145d91"},
    {"list", "font", "", "{Microsoft YaHei UI} 13", "{Microsoft YaHei UI} 13"},
    {"list", "selectForeground", "", "#ffffff", "#ffffff"},
    // The colours of the theme.
    {".", "-background", "", "#2b2b2b", "#f5f5f5"},
    {".", "-foreground", "", "#d6d6d6", "#252525"},
    {"TLabelframe", "-bordercolor", "", "#2b2b2b", "#f5f5f5"},
    {"TButton", "-background", "", "#383838", "#e3e3e3"},
    {"TButton", "-background", "active", "#464646", "#d7d7d7"},
    {"TButton", "-background", "pressed", "#464646", "#d7d7d7"},
    {"TButton", "-background", "disabled", "#2b2b2b", "#f5f5f5"},
    {"TButton", "-foreground", "disabled", "#707070", "#9a9a9a"},
    {"TButton", "-bordercolor", "", "#343434", "#d2d2d2"},
    {"Workspace.TButton", "-background", "disabled", "#383838", "#e3e3e3"},
    {"Accent.TButton", "-background", "", "#1684d8", "#1684d8"},
    {"Accent.TButton", "-background", "active", "#31a8ff", "#31a8ff"},
    {"Accent.TButton", "-background", "pressed", "#0f6fb8", "#0f6fb8"},
    {"Accent.TButton", "-background", "disabled", "#2b2b2b", "#f5f5f5"},
    {"TEntry", "-fieldbackground", "", "#1f1f1f", "#ffffff"},
    {"TSpinbox", "-insertcolor", "", "#ffffff", "#20252b"},
    {"TCombobox", "-fieldbackground", "readonly", "#1f1f1f", "#ffffff"},
    {"TCombobox", "-fieldbackground", "disabled", "#383838", "#e3e3e3"},
    {"TCombobox", "-foreground", "disabled", "#707070", "#9a9a9a"},
    {"TCombobox", "-arrowcolor", "", "#c8d0d8", "#59636d"},
    {"TCombobox", "-arrowsize", "", "14", "14"},
    {"TCheckbutton", "-indicatorcolor", "", "#1f1f1f", "#ffffff"},
    {"TScrollbar", "-background", "", "#686868", "#a8a8a8"},
    {"TScrollbar", "-background", "pressed", "#7d7d7d", "#8e8e8e"},
    {"TScrollbar", "-troughcolor", "", "#232323", "#eeeeee"},
    {"Horizontal.TProgressbar", "-background", "", "#31a8ff", "#31a8ff"},
    {"Horizontal.TProgressbar", "-troughcolor", "", "#232323", "#eeeeee"},
    {"Treeview.Heading", "-background", "", "#383838", "#e3e3e3"},
    {"list", "background", "", "#1f1f1f", "#ffffff"},
    {"list", "foreground", "", "#d6d6d6", "#252525"},
    {"list", "selectBackground", "", "#145d91", "#3478b8"},
};

/// Checks every row of kStyleValues for `mode` ("dark" or "light"); `list_path` is a
/// list inside a combo box, as the drop-down lists are, for the option database.
void expect_styles(tk::Interp& interp, const std::string& list_path, const std::string& mode) {
  for (const StyleValue& row : kStyleValues) {
    // A mode other than exactly "dark" reads the light column, so callers pass the applied name:
    // after applying "LIGHT" the test hands over "light". Font rows are found by "font" in the
    // option name, which matches "-font" and "font" but not "-foreground".
    std::string want = mode == "dark" ? row.dark : row.light;
    // Fonts asked for by their Windows names are drawn with the installed stand-in.
    if (std::string_view(row.option).find("font") != std::string_view::npos)
      want = tk::map_font_spec(tk::Value(want)).to_text();
    // "list" is no style of the engine. Drop-down lists are classic listboxes that take their look
    // from the option database, so these rows are asked for by window path, option name and the
    // class Listbox.
    const std::string got = std::string(row.style) == "list"
                                ? tk::option_get(interp, list_path, row.option, "Listbox")
                                : tk::style_lookup(interp, row.style, row.option, row.state);
    EXPECT_EQ(got, want) << mode << ": " << row.style << " " << row.option << " [" << row.state
                         << "]";
  }
}

// Pairs a list of colours read from the live widgets with the same list written out for a mode,
// and supplies a collector log view for the theme to recolour. Comparing whole lists of names and
// colours lets a failure name the widget that was missed.
class ThemeApplication : public AppFixture {
 protected:
  /// The colours of every recoloured widget of the main window, by name.
  std::vector<std::pair<std::string, std::string>> widget_snapshot() {
    // The result has 37 entries: the root, 4 text views with 5 options, 13 backgrounds and 3
    // single values. expected_widgets() builds the same 37 in the same order. Call
    // add_collector_log() first, because the collector view is read through its pointer like the
    // other views.
    ProductImageApp& a = app();
    MainWindowPanels& w = a.main_window().panels();
    std::vector<std::pair<std::string, std::string>> values{{"root", a.cget("-background").str()}};
    const std::pair<const char*, tk::Widget*> views[] = {
        {"prompt box", &w.materials().text_prompt_text()},
        {"log", &w.prompt_source().log_text()},
        {"video log", &w.video().video_log_text()},
        {"collector log", a.collector_log_view()}};
    for (const auto& [name, view] : views) {
      for (const char* option : {"-background", "-foreground", "-insertbackground",
                                 "-selectbackground", "-selectforeground"}) {
        values.emplace_back(std::string(name) + " " + option, view->cget(option).str());
      }
    }
    const std::pair<const char*, tk::Widget*> backgrounds[] = {
        {"prompt editor", &a.main_window().panels().materials().prompt_editor_panel().inner()},
        {"prompt panel", &w.materials().prompt_editor_panel()},
        {"log panel", &w.prompt_source().log_panel()},
        {"video log panel", &w.video().video_log_panel()},
        {"preview canvas", &w.results().main_preview_canvas()},
        {"settings canvas", &w.editor().canvas()},
        {"header", &w.header().header_bar()},
        {"brand", &w.header().header_brand()},
        {"brand inner", &w.header().header_brand_inner()},
        {"brand label", &w.header().header_brand_label()},
        {"mode switch", &w.header().mode_switch()},
        {"theme switch", &w.header().theme_switch()},
        {"title bar", a.titlebar_frame()}};
    for (const auto& [name, widget] : backgrounds)
      values.emplace_back(name, widget->cget("-background").str());
    values.emplace_back("brand label text",
                        w.header().header_brand_label().cget("-foreground").str());
    values.emplace_back("title text", a.titlebar_title()->cget("-foreground").str());
    // Widgets created after a switch take their cursor colour from the option database, so this
    // entry is checked apart from the existing views. "Foreground" is the class Tk gives the
    // insertBackground option.
    values.emplace_back("new cursors",
                        tk::option_get(interp(), ".", "insertBackground", "Foreground"));
    return values;
  }

  /// The same colours as the look of `mode` has them, written out.
  static std::vector<std::pair<std::string, std::string>> expected_widgets(
      const std::string& mode) {
    // Any mode but exactly "dark" yields the light colours, so this needs the applied name and not
    // a raw one such as "LIGHT".
    const bool dark = mode == "dark";
    const std::string field = dark ? "#1f1f1f" : "#ffffff";
    const std::string button = dark ? "#383838" : "#e3e3e3";
    const std::string text = dark ? "#d6d6d6" : "#252525";
    const std::string cursor = dark ? "#ffffff" : "#20252b";
    const std::string select = dark ? "#145d91" : "#3478b8";
    const std::string panel = dark ? "#2b2b2b" : "#f5f5f5";
    std::vector<std::pair<std::string, std::string>> values{{"root", dark ? "#1e1e1e" : "#ececec"}};
    for (const char* name : {"prompt box", "log", "video log", "collector log"}) {
      // The prompt box is disabled on the start screen: it lies on the button colour.
      const std::string background = std::string(name) == "prompt box" ? button : field;
      for (const auto& [option, value] :
           std::vector<std::pair<std::string, std::string>>{{"-background", background},
                                                            {"-foreground", text},
                                                            {"-insertbackground", cursor},
                                                            {"-selectbackground", select},
                                                            {"-selectforeground", "#ffffff"}}) {
        // The key must be spelled as widget_snapshot() spells it, for example "log -background",
        // since the names are compared along with the colours.
        values.emplace_back(std::string(name) + " " + option, value);
      }
    }
    values.emplace_back("prompt editor", field);
    for (const char* name : {"prompt panel", "log panel", "video log panel"})
      values.emplace_back(name, panel);
    values.emplace_back("preview canvas", field);
    // This canvas lies on the root colour, unlike the preview canvas, which takes the field
    // colour.
    values.emplace_back("settings canvas", dark ? "#1e1e1e" : "#ececec");
    for (const char* name :
         {"header", "brand", "brand inner", "brand label", "mode switch", "theme switch"}) {
      values.emplace_back(name, panel);
    }
    values.emplace_back("title bar", dark ? "#252525" : "#e2e2e2");
    values.emplace_back("brand label text", text);
    values.emplace_back("title text", dark ? "#e6e6e6" : "#202020");
    values.emplace_back("new cursors", cursor);
    return values;
  }

  /// A collector log view, which the theme recolours with the main window's text views.
  void add_collector_log() {
    // The fixture owns the text widget and the application gets a reference made from its path.
    // The widget therefore has to stay alive as long as a test switches themes, which is why it is
    // a member and not a local.
    collector_log_ = std::make_unique<tk::Text>(app());
    app().set_collector_log_box(tk::Widget::reference(interp(), collector_log_->path()));
  }

  // As a member of the derived fixture it is destroyed before the members of AppFixture. It stays
  // null in tests that do not call add_collector_log().
  std::unique_ptr<tk::Text> collector_log_;
};

// Makes an event with just the horizontal position filled in; the other fields keep their
// defaults. The theme switch goes by x: the tests below get dark from 0 and 55, and light from 56
// and 80.
tk::Event click_at(int x) {
  tk::Event e;
  e.x = x;
  return e;
}

TEST_F(ThemeApplication, StartAppliesTheStoredThemeWithoutWriting) {
  // The CRLF line ends, the capital in "Light" and the extra key are there to expose a rewrite.
  // The start must lower-case the mode for its own use and still leave these bytes alone.
  const std::string stored = "{\r\n  \"ui_theme\": \"Light\",\r\n  \"other\": 1\r\n}";
  write_file_bytes(folders_.settings_file(), stored);
  ProductImageApp& a = make_app();
  EXPECT_EQ(a.current_theme(), "light");
  EXPECT_EQ(a.cget("-background").str(), "#ececec");
  EXPECT_EQ(read_file_bytes(folders_.settings_file()), stored);
}

TEST_F(ThemeApplication, EveryStyleAndWidgetFollowsTheThemeAndComesBack) {
  ProductImageApp& a = make_app();
  a.cancel_timers();
  add_collector_log();
  std::vector<std::string> workspace_modes;
  // The hook notes the mode in force at the moment it runs. The final comparison thus shows that
  // it runs once per application, after current_theme() has changed, and that it sees "light" for
  // "LIGHT".
  a.set_workspace_theme_hook([&] { workspace_modes.push_back(a.current_theme()); });
  // The listbox is created beneath a combo box because option database entries are matched along
  // the window path; a listbox elsewhere might not get the entries meant for drop-down lists.
  tk::Combobox box(a);
  tk::GenericWidget list(box, "listbox");
  const std::string lp = list.path();

  // As the construction left them (dark), then light, dark and light again.
  expect_styles(interp(), lp, "dark");
  // Going back to light after dark shows that a second application leaves nothing of the dark look
  // behind. "LIGHT" also covers the lower-casing of the mode.
  for (const char* mode : {"light", "dark", "LIGHT"}) {
    a._apply_color_theme(mode, false);
    const std::string applied = std::string(mode) == "dark" ? "dark" : "light";
    expect_styles(interp(), lp, applied);
    EXPECT_EQ(widget_snapshot(), expected_widgets(applied)) << mode;
  }
  EXPECT_EQ(workspace_modes, (std::vector<std::string>{"light", "dark", "light"}));
}

TEST_F(ThemeApplication, StateMapsOfFieldsAndButtons) {
  ProductImageApp& a = make_app();
  a.cancel_timers();
  a._apply_color_theme("light", false);
  // Comparing with palette fields ties each state to a role and not just to a colour: a read-only
  // combo box looks like an editable field, while a disabled one takes the button colour and the
  // dimmed text.
  const Palette p = light_palette();
  EXPECT_EQ(tk::style_lookup(interp(), "TCombobox", "-fieldbackground", "readonly"), p.field);
  EXPECT_EQ(tk::style_lookup(interp(), "TCombobox", "-foreground", "readonly"), p.text);
  EXPECT_EQ(tk::style_lookup(interp(), "TCombobox", "-fieldbackground", "disabled"), p.button);
  EXPECT_EQ(tk::style_lookup(interp(), "TCombobox", "-foreground", "disabled"), p.disabled);
  EXPECT_EQ(tk::style_lookup(interp(), "TButton", "-background", "disabled"), p.panel);
  // A lookup shows just the resulting colour, so the map itself is read to see which states it
  // names. Without a "disabled" entry the button keeps its configured background when disabled,
  // #e3e3e3 in light, whereas a plain TButton goes to the panel colour. The check for "active"
  // makes sure that the map was not simply empty.
  const std::string workspace_map =
      interp().call({"ttk::style", "map", "Workspace.TButton", "-background"}).str();
  EXPECT_EQ(workspace_map.find("disabled"), std::string::npos) << workspace_map;
  EXPECT_NE(workspace_map.find("active"), std::string::npos) << workspace_map;
}

/// The relative luminance of "#rrggbb" (sRGB, as contrast ratios are measured).
double luminance(const std::string& colour) {
  double sum = 0;
  const double weights[] = {0.2126, 0.7152, 0.0722};
  for (int i = 0; i < 3; ++i) {
    // For i = 0, 1, 2 the digits start at positions 1, 3 and 5, after the "#". The channel is
    // scaled to 0..1 and made linear before weighting: "80" is 128 / 255 = 0.502, which becomes
    // about 0.216. The weights add up to 1, so white gives 1 and black gives 0.
    const double c = std::stoi(colour.substr(1 + 2 * i, 2), nullptr, 16) / 255.0;
    sum += weights[i] * (c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
  }
  return sum;
}
// Divides the lighter luminance by the darker one, each raised by 0.05, so the order of the
// arguments does not matter. Equal colours give 1 and black with white gives 1.05 / 0.05 = 21, the
// largest possible ratio.
double contrast(const std::string& a, const std::string& b) {
  const double la = luminance(a);
  const double lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
/// The fill of a rounded button image: its centre pixel.
std::string fill_of(tk::Interp& interp, const tk::PhotoImage& image) {
  // Tk answers the pixel as decimal channels, so 56 56 56 becomes "#383838". The eight characters
  // of the buffer hold "#", six digits and the terminating null.
  const std::vector<std::string> rgb = interp.call({image.name(), "get", 15, 15}).as_strings();
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", std::stoi(rgb.at(0)), std::stoi(rgb.at(1)),
                std::stoi(rgb.at(2)));
  return text;
}

TEST_F(ThemeApplication, EveryButtonStateReadsAndADisabledButtonLooksDisabled) {
  ProductImageApp& a = make_app();
  a.cancel_timers();
  for (const std::string mode : {"dark", "light"}) {
    a._apply_color_theme(mode, false);
    // The second part is the key of the image set and has to match the names in
    // rounded_button_variants(), such as "light_accent"; at() throws for a name that is not there.
    const std::pair<const char*, std::string> looks[] = {{"TButton", mode},
                                                         {"Workspace.TButton", mode + "_workspace"},
                                                         {"Accent.TButton", mode + "_accent"}};
    for (const auto& [style, variant] : looks) {
      const std::vector<tk::PhotoImage>& images = a.rounded_button_images()->at(variant);
      // The order is the one in which _install_rounded_button_styles() stores the images: normal,
      // active, disabled. Hover and press share the second image, so one check covers both fills.
      const std::string normal_fill = fill_of(interp(), images[0]);
      const std::string active_fill = fill_of(interp(), images[1]);
      const std::string disabled_fill = fill_of(interp(), images[2]);
      const std::string text = tk::style_lookup(interp(), style, "-foreground");
      const std::string disabled_text =
          tk::style_lookup(interp(), style, "-foreground", "disabled");
      const std::string where = mode + " " + style;
      // The contrast at rest is kept, because the disabled look is judged relative to it further
      // down and not by a fixed limit alone.
      const double resting = contrast(normal_fill, text);
      EXPECT_GE(resting, 3.9) << where;
      // The hover and pressed fill; the accent's hover blue with white measures 2.6.
      EXPECT_GE(contrast(active_fill, tk::style_lookup(interp(), style, "-foreground", "active")),
                2.5)
          << where;
      const double dimmed = contrast(disabled_fill, disabled_text);
      EXPECT_GE(dimmed, 1.8) << where << ": a disabled label stays legible";
      // Disabled shows: a fill that differs clearly, or a label clearly dimmer.
      const bool other_fill = contrast(normal_fill, disabled_fill) >= 1.3;
      // Either sign is enough. With the label #d6d6d6 on #383838 at rest and #707070 on #303030
      // when disabled, the fills differ by just about 1.13, so the label has to show it: its
      // contrast falls from about 8.1 to 2.7, well under 0.7 × 8.1 = 5.6.
      EXPECT_TRUE(other_fill || dimmed <= 0.7 * resting)
          << where << ": disabled " << disabled_text << " on " << disabled_fill << " (" << dimmed
          << ") against " << text << " on " << normal_fill << " (" << resting << ")";
      // These limits are luminances, not ratios. The disabled light accent fill #8aaeca measures
      // about 0.40, so a white label on it fails here even if its fill differs enough from the
      // normal one.
      EXPECT_FALSE(luminance(disabled_text) > 0.5 && luminance(disabled_fill) > 0.3)
          << where << ": light text on a light fill";
    }
  }
}

TEST_F(ThemeApplication, TheCollectorPageFollowsTheTheme) {
  ProductImageApp& a = make_app();
  a.cancel_timers();
  VisualWorkspace& workspace = a.workspace();
  workspace.open_page_image_collector();
  // Both checks are assertions because the code below dereferences the log pointer, and an empty
  // button list would let the loop over the buttons pass without testing anything.
  ASSERT_NE(workspace.collector_log_box(), nullptr);
  ASSERT_EQ(workspace.collector_buttons().size(), 3u);
  // Looks at the children of the page's direct children, one level and no deeper. Searching for
  // "Entry" finds the classic class "Entry" as well as "TEntry", so an unthemed field would appear
  // in the list and break the comparison with four "TEntry".
  const auto fields = [&] {
    std::vector<std::string> classes;
    for (const std::string& child : workspace.page(VisualWorkspace::kCollector).winfo_children())
      for (const std::string& widget : interp().call({"winfo", "children", child}).as_strings())
        if (interp().call({"winfo", "class", widget}).str().find("Entry") != std::string::npos)
          classes.push_back(interp().call({"winfo", "class", widget}).str());
    return classes;
  };
  EXPECT_EQ(fields(), std::vector<std::string>(4, "TEntry")) << "themed fields, as elsewhere";
  for (const std::string mode : {"dark", "light", "dark"}) {
    a._apply_color_theme(mode, false);
    const bool light = mode == "light";
    tk::Text& log = *workspace.collector_log_box();
    EXPECT_EQ(log.cget("-background").str(), light ? "#ffffff" : "#1f1f1f") << mode;
    EXPECT_EQ(log.cget("-foreground").str(), light ? "#252525" : "#d6d6d6") << mode;
    EXPECT_EQ(log.cget("-highlightthickness").as_int(), 0) << mode;
    for (RoundedButton* button : workspace.collector_buttons()) {
      // A button has two backgrounds: base_bg() is the colour of its own face, while the widget's
      // "-background" must match the panel it lies on.
      EXPECT_EQ(button->base_bg(), light ? "#e3e3e3" : "#383838") << mode << " " << button->label();
      EXPECT_EQ(button->fg(), light ? "#252525" : "#d6d6d6") << mode << " " << button->label();
      EXPECT_EQ(button->cget("-background").str(), light ? "#f5f5f5" : "#2b2b2b") << mode;
    }
  }
}

TEST_F(ThemeApplication, OddModesApplyTheDarkTheme) {
  ProductImageApp& a = make_app();
  a.cancel_timers();
  for (const char* mode : {"Light ", "", "blue", "Dark"}) {
    // Light is applied first so that the dark result has to come from the odd mode and cannot be
    // left over from the start or the previous round.
    a._apply_color_theme("light", false);
    a._apply_color_theme(mode, false);
    EXPECT_EQ(a.current_theme(), "dark") << mode;
    EXPECT_EQ(a.cget("-background").str(), "#1e1e1e") << mode;
  }
}

TEST_F(ThemeApplication, PaletteOfTheCurrentThemeOrAnExactMode) {
  ProductImageApp& a = make_app();
  a.cancel_timers();
  a._apply_color_theme("light", false);
  EXPECT_EQ(a._theme_palette(), light_palette());
  // An empty mode means the current theme, here light. A mode that is given is compared exactly,
  // so "Light" yields the dark palette even while the light theme is in force; lower-casing
  // belongs to the theme application.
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

  // 56 is the first position of the light half and 55, used below, the last of the dark half, so
  // the pair pins the border. The file must keep the later "work_mode" and "output_dir"; saving
  // the record read at start would bring back the old mode and lose the directory.
  a._select_theme_mode(click_at(56));
  Json file = read_json_file(folders_.settings_file());
  EXPECT_EQ(file,
            Json::parse(R"({"ui_theme": "light", "work_mode": "文生图", "output_dir": "/x"})"));
  EXPECT_EQ(a.settings_in_memory()["ui_theme"], "light");

  a._select_theme_mode(click_at(55));
  EXPECT_EQ(a.current_theme(), "dark");
  EXPECT_EQ(read_json_file(folders_.settings_file())["ui_theme"], "dark");
  // A click on the active half saves it again.
  std::filesystem::remove(folders_.settings_file());
  // Dark is already in force here. With the file removed beforehand, finding "ui_theme" in it
  // again proves that this click wrote it.
  a._select_theme_mode(click_at(0));
  EXPECT_EQ(read_json_file(folders_.settings_file())["ui_theme"], "dark");
}

// Checks that a theme application keeps the prompt box enabled or disabled as its screen left it
// and picks the background to match: field colour when editable, button colour when not. The cases
// share one window, so each sets the source, the work mode and the template anew and does not rely
// on the case before.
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
    app.main_window().vars().prompt_source_mode_var.set(c.source);
    f.click_mode(c.click_x);
    app.main_window().vars().video_gpt_enabled_var.set(c.template_on);
    // The template variable is set after the click on the mode switch, so the screen is refreshed
    // once more to let the box take its final state before the themes are applied.
    testing::apply_work_mode_ui(app);
    for (const char* theme : {"light", "dark"}) {
      app._apply_color_theme(theme, false);
      // Without an argument this is the palette of the theme just applied, so the expectations
      // follow the loop.
      const Palette p = app._theme_palette();
      EXPECT_EQ(f.state(&app.main_window().panels().materials().text_prompt_text()),
                c.editable ? "normal" : "disabled")
          << c.name << " " << theme;
      EXPECT_EQ(app.main_window().panels().materials().text_prompt_text().cget("-background").str(),
                c.editable ? p.field : p.button)
          << c.name << " " << theme;
      EXPECT_EQ(
          app.main_window().panels().materials().text_prompt_text().cget("-insertbackground").str(),
          insert_color_for(theme))
          << c.name << " " << theme;
    }
  }
}

TEST_F(ThemeApplication, WithoutSavingTheFileIsUntouched) {
  ProductImageApp& a = make_app();
  a.cancel_timers();
  a._apply_color_theme("light", false);
  // No settings file is written beforehand, so this also shows that building the window does not
  // create one.
  EXPECT_FALSE(std::filesystem::exists(folders_.settings_file()));
}

TEST_F(ThemeApplication, UnwritableSettingsStillRestyleFully) {
  ProductImageApp& a = make_app();
  a.cancel_timers();
  add_collector_log();
  // A folder in the file's place: the replace cannot succeed (also for root).
  std::filesystem::create_directory(folders_.settings_file());
  // The failed save must not escape from the click handler. The checks below show that the choice
  // still holds in the window and in memory, and that just the file misses it.
  EXPECT_NO_THROW(a._select_theme_mode(click_at(80)));
  EXPECT_EQ(a.current_theme(), "light");
  // One line in the run log says that the choice was not saved.
  a._drain_log_queue();
  const std::string log = a.main_window().panels().prompt_source().log_text().get();
  EXPECT_NE(log.find("主题设置保存失败"), std::string::npos) << log;
  // The first and the last occurrence are at the same position only when the message stands in the
  // log exactly once.
  EXPECT_EQ(log.find("主题设置保存失败"), log.rfind("主题设置保存失败")) << log;
  EXPECT_EQ(a.settings_in_memory()["ui_theme"], "light");
  EXPECT_EQ(widget_snapshot(), expected_widgets("light"));
  EXPECT_TRUE(std::filesystem::is_directory(folders_.settings_file()));
}

TEST_F(ThemeApplication, SwitchesAreDrawnOnceBeforeTheWorkspaceRestyles) {
  ProductImageApp& a = make_app();
  a.cancel_timers();
  std::string seen_by_workspace;
  // Canvas items get a fresh id whenever they are created. A redraw after the hook would therefore
  // change the list of ids even if the picture looked the same, and the comparison below would
  // fail.
  a.set_workspace_theme_hook([&] {
    seen_by_workspace =
        a.main_window().panels().header().theme_switch().call({"find", "all"}).str();
  });
  a._apply_color_theme("light", false);
  EXPECT_EQ(a.main_window().panels().header().theme_switch().call({"find", "all"}).str(),
            seen_by_workspace);
  // Four items in all: a switch that was drawn over without clearing the old picture would hold
  // more.
  EXPECT_EQ(
      a.main_window().panels().header().theme_switch().call({"find", "all"}).as_strings().size(),
      4u);
}

TEST_F(ThemeApplication, AViewThatHasGoneIsPassedOver) {
  ProductImageApp& a = make_app();
  a.cancel_timers();
  {
    // The text lives just to the end of this block, while the application keeps the reference to
    // its path. The next application of a theme therefore meets a view that no longer exists.
    tk::Text gone(a);
    a.set_collector_log_box(tk::Widget::reference(interp(), gone.path()));
  }
  EXPECT_NO_THROW(a._apply_color_theme("light", false));
  // Not throwing is not enough: the header must still take the light text and panel colours, so
  // the stale view may not cut the recolouring short.
  EXPECT_EQ(a.main_window().panels().header().header_brand_label().cget("-foreground").str(),
            "#252525");
  EXPECT_EQ(a.main_window().panels().header().header_brand_inner().cget("-background").str(),
            "#f5f5f5");
}

}  // namespace
}  // namespace velmar
