/*
 * Checks the rounded button and field images at three levels. Plain tests read the bytes of
 * rounded_rect_rgba, the text of the layouts and the mode choice without a window. Tests on the
 * app fixture build the window, then ask Tk which images, layouts and requested sizes it holds.
 * One test puts a recording proc in front of ttk::style before the app exists, and `matches` and
 * `shown_image` replay the engine's choice on the lists it caught. The expected colours are
 * written out here, so changing a look needs the same change in these tables.
 */
#include "app/theme_rounded_elements.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>

#include "app/app_test_support.h"
#include "tk/style.h"

namespace velmar {
namespace {

// Reads red, green and blue and leaves alpha out. `size` is the row width, not the height: with
// 146, pixel 2,1 starts at byte (1 × 146 + 2) × 4 = 592. Nothing checks the range, so x and y must
// lie inside the image.
std::array<int, 3> pixel(const std::vector<std::uint8_t>& rgba, int size, int x, int y) {
  const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * size + x) * 4];
  return {p[0], p[1], p[2]};
}

TEST(RoundedElements, ImageHasCornerColourOutsideFillInsideAndAnOutline) {
  // The box covers pixels 1 to 28, so its top left rounding turns about the point 9,9. The middle
  // of pixel 2,2 is at 2.5,2.5, about 9.2 away and so beyond the radius of 8.
  const auto rgba = rounded_rect_rgba(30, 30, 8, "#2b2b2b", "#383838", "#555b62");
  ASSERT_EQ(rgba.size(), 30u * 30u * 4u);
  const std::array<int, 3> corner{0x2b, 0x2b, 0x2b};
  const std::array<int, 3> fill{0x38, 0x38, 0x38};
  const std::array<int, 3> border{0x55, 0x5b, 0x62};
  EXPECT_EQ(pixel(rgba, 30, 0, 0), corner);
  EXPECT_EQ(pixel(rgba, 30, 0, 15), corner);   // the frame outside the box
  EXPECT_EQ(pixel(rgba, 30, 2, 2), corner);    // cut off by the rounding
  EXPECT_EQ(pixel(rgba, 30, 1, 15), border);   // straight left edge
  EXPECT_EQ(pixel(rgba, 30, 28, 15), border);  // straight right edge
  EXPECT_EQ(pixel(rgba, 30, 15, 1), border);
  EXPECT_EQ(pixel(rgba, 30, 15, 28), border);
  EXPECT_EQ(pixel(rgba, 30, 15, 15), fill);
  EXPECT_EQ(pixel(rgba, 30, 2, 15), fill);
  for (std::size_t i = 3; i < rgba.size(); i += 4) ASSERT_EQ(rgba[i], 255);
}

TEST(RoundedElements, AWiderImageHasTheSquaresCornersAndEdgesAndAPlainMiddle) {
  const auto square = rounded_rect_rgba(30, 30, 8, "#2b2b2b", "#383838", "#555b62");
  const int width = ROUNDED_IMAGE_WIDTH;
  const int height = ROUNDED_IMAGE_HEIGHT;
  const auto wide = rounded_rect_rgba(width, height, 8, "#2b2b2b", "#383838", "#555b62");
  ASSERT_EQ(wide.size(), static_cast<std::size_t>(width) * height * 4);
  // Every pixel of the square's halves stands at the same place from the wide image's nearer
  // edge, so the strips the style engine keeps are the same pixels.
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x) {
      // Coordinates below 15 stay, the others move by the extra size: x = 29 lands on 29 + 146 −
      // 30 = 145 and y = 29 on 57, the last column and row. The comparison is exact, so
      // anti-aliased pixels have to agree too.
      const int wx = x < 15 ? x : x + width - 30;
      const int wy = y < 15 ? y : y + height - 30;
      ASSERT_EQ(pixel(wide, width, wx, wy), pixel(square, 30, x, y)) << x << "," << y;
    }
  // Between the strips, each row and each column is the square's middle row or column.
  for (int y = 0; y < height; ++y)
    for (int x = 15; x < width - 15; ++x)
      ASSERT_EQ(pixel(wide, width, x, y), pixel(wide, width, 15, y)) << x << "," << y;
  for (int y = 15; y < height - 15; ++y)
    for (int x = 0; x < width; ++x)
      ASSERT_EQ(pixel(wide, width, x, y), pixel(wide, width, x, 15)) << x << "," << y;
}

TEST(RoundedElements, TheButtonLayoutPutsTheElementAroundFocusPaddingAndLabel) {
  EXPECT_EQ(tk::layout_value(rounded_layout("VM.dark.Button.border")).to_text(),
            "VM.dark.Button.border -sticky nswe -children {Button.focus -sticky nswe -children "
            "{Button.padding "
            "-sticky nswe -children {Button.label -sticky nswe}}}");
  // Another element gets the same children.
  EXPECT_EQ(tk::layout_value(rounded_layout("VM.light_accent.Button.border")).to_text(),
            "VM.light_accent.Button.border -sticky nswe -children {Button.focus -sticky nswe "
            "-children {Button.padding -sticky nswe -children {Button.label -sticky nswe}}}");
}

TEST(RoundedElements, ModesOtherThanLightAreDark) {
  EXPECT_EQ(element_mode("light"), "light");
  for (const char* other : {"dark", "", "Light", "x"}) EXPECT_EQ(element_mode(other), "dark");
}

class RoundedElementInstall : public testing::AppFixture {};

TEST_F(RoundedElementInstall, ElementsAreBuiltOnceAndLayoutsFollowTheTheme) {
  ProductImageApp& a = make_app();
  a.cancel_timers();
  ASSERT_TRUE(a.rounded_button_images());
  ASSERT_TRUE(a.rounded_field_images());
  EXPECT_EQ(a.rounded_button_images()->size(), 6u);
  EXPECT_EQ(a.rounded_field_images()->size(), 2u);
  // Name and image count are taken before the reinstalls: a rebuild would show as a changed name
  // or as more entries in Tk's image list.
  const std::string first_image = a.rounded_button_images()->at("dark")[0].name();
  const std::size_t images = interp().call({"image", "names"}).as_list().size();
  std::vector<std::string> names = tk::element_names(interp());
  for (const char* name : {"VM.dark.Button.border", "VM.light_accent.Button.border",
                           "VM.dark_workspace.Button.border", "VM.dark.Field", "VM.light.Field"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  }

  // Runs light, dark, light, so the installers meet a change in both directions; the calls after
  // the loop repeat light without a change.
  for (int i = 0; i < 3; ++i) {
    a.set_theme_name(i % 2 == 0 ? "light" : "dark");
    a._install_rounded_button_styles();
    a._install_rounded_field_styles();
  }
  a.set_theme_name("light");
  a._install_rounded_button_styles();
  a._install_rounded_field_styles();
  EXPECT_EQ(interp().call({"image", "names"}).as_list().size(), images);
  EXPECT_EQ(a.rounded_button_images()->at("dark")[0].name(), first_image);
  auto top = [&](const char* style) {
    return tk::style_layout_of(interp(), style).as_strings().at(0);
  };
  EXPECT_EQ(top("TButton"), "VM.light.Button.border");
  EXPECT_EQ(top("Accent.TButton"), "VM.light_accent.Button.border");
  EXPECT_EQ(top("Workspace.TButton"), "VM.light_workspace.Button.border");
  EXPECT_EQ(top("TEntry"), "VM.light.Field");
  EXPECT_EQ(top("TCombobox"), "VM.light.Field");
  EXPECT_EQ(top("TSpinbox"), "VM.light.Field");
  a.set_theme_name("dark");
  a._install_rounded_button_styles();
  EXPECT_EQ(top("TButton"), "VM.dark.Button.border");
}

/// Whether a widget in `states` matches the state spec `spec` ("disabled", "!focus",
/// "pressed active"...), as the style engine tests it.
bool matches(const std::string& spec, const std::set<std::string>& states) {
  // All words have to hold, so "pressed active" fails for a widget that is only pressed. A spec
  // without words never enters the loop and matches every widget.
  std::istringstream words(spec);
  for (std::string word; words >> word;) {
    const bool negated = word[0] == '!';
    const bool held = states.count(negated ? word.substr(1) : word) > 0;
    // True on both sides means a negated word that is held ("!focus" with focus set), false on
    // both sides a plain word that is missing.
    if (held == negated) return false;
  }
  return true;
}

/// The image an image element shows for `states`: the first state image whose spec
/// matches (the engine's rule), else the default one. `spec` is the element's image
/// list: the default image, then state spec and image pairs.
std::string shown_image(const std::vector<std::string>& spec, const std::set<std::string>& states) {
  // Starts at 1 to step over the default image; `i + 1` stops a spec without an image from being
  // read past the end. As the first match wins, the order of the pairs decides between states that
  // hold together.
  for (std::size_t i = 1; i + 1 < spec.size(); i += 2) {
    if (matches(spec[i], states)) return spec[i + 1];
  }
  return spec.at(0);
}

TEST(RoundedElementStates, ADisabledControlShowsItsDisabledImageWhateverElseItIs) {
  testing::AppFolders folders;
  tk::Interp interp;
  // Every image element the window creates, with the image list it hands to the engine.
  interp.call({"rename", "::ttk::style", "::velmar_real_style"});
  // In `style element create NAME image LIST`, word 2 is the name, 3 the type and 4 the image
  // list. The proc files the list under the name in a global dict, then passes all words to the
  // renamed command in the caller's scope, so styling works as usual. It has to be in place before
  // the app is built, or the elements would be created unseen.
  interp.call({"proc", "::ttk::style", "args", R"(
    if {[lrange $args 0 1] eq {element create} && [lindex $args 3] eq {image}} {
      dict set ::velmar_image_elements [lindex $args 2] [lindex $args 4]
    }
    uplevel 1 [list ::velmar_real_style {*}$args])"});
  {
    ProductImageApp app(interp, AppEnvironment{std::make_shared<testing::FakeWindowSystem>(), {}});
    app.cancel_timers();
    const auto spec_of = [&](const std::string& element) {
      // `set` with one word reads the variable. `dict get` is an error for a missing key, so an
      // element that was never created cannot pass as an empty list.
      const std::string elements = interp.call({"set", "::velmar_image_elements"}).str();
      return interp.call({"dict", "get", elements, element}).as_strings();
    };
    using States = std::set<std::string>;
    for (const auto& [variant, images] : *app.rounded_button_images()) {
      const std::vector<std::string> spec = spec_of("VM." + variant + ".Button.border");
      const std::string normal = images[0].name();
      const std::string active = images[1].name();
      const std::string disabled = images[2].name();
      // The last two rows matter most: disabled holds together with active or pressed, and the
      // disabled image must still win. A list that offered a plain "active" pair first would fail
      // them.
      const std::pair<States, std::string> cases[] = {
          {{}, normal},
          {{"focus"}, normal},
          {{"active"}, active},
          {{"pressed"}, active},
          {{"pressed", "active"}, active},
          {{"disabled"}, disabled},
          {{"disabled", "active"}, disabled},
          {{"disabled", "pressed", "active"}, disabled},
      };
      for (const auto& [states, image] : cases) {
        EXPECT_EQ(shown_image(spec, states), image)
            << variant << " with " << states.size() << " states";
      }
    }
    // Fields have just two images, normal at 0 and disabled at 1, so readonly, focus and hover
    // must fall through to the default.
    for (const auto& [mode, images] : *app.rounded_field_images()) {
      const std::vector<std::string> spec = spec_of("VM." + mode + ".Field");
      EXPECT_EQ(shown_image(spec, {"readonly"}), images[0].name()) << mode;
      EXPECT_EQ(shown_image(spec, {"focus", "active"}), images[0].name()) << mode;
      EXPECT_EQ(shown_image(spec, {"disabled", "focus"}), images[1].name()) << mode;
    }
  }
}

std::string hex(tk::Rgba c) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", c.r, c.g, c.b);
  return text;
}

TEST_F(RoundedElementInstall, EveryImageCarriesTheColoursOfItsLook) {
  ProductImageApp& a = make_app();
  a.cancel_timers();
  // Per look: corner, border, then the fill of each state image (normal, active, disabled).
  struct Look {
    const char* name;
    const char* corner;
    const char* border;
    std::vector<const char*> fills;
  };
  // A workspace look differs from the plain look of its mode only in the corner colour; an accent
  // look shares that corner but has its own border and fills.
  const Look buttons[] = {
      {"dark", "#2b2b2b", "#555b62", {"#383838", "#464646", "#303030"}},
      {"light", "#f5f5f5", "#c6cdd4", {"#e3e3e3", "#d7d7d7", "#eeeeee"}},
      {"dark_workspace", "#1b1b1b", "#555b62", {"#383838", "#464646", "#303030"}},
      {"light_workspace", "#ececec", "#c6cdd4", {"#e3e3e3", "#d7d7d7", "#eeeeee"}},
      {"dark_accent", "#2b2b2b", "#1684d8", {"#1684d8", "#31a8ff", "#567a96"}},
      {"light_accent", "#f5f5f5", "#1684d8", {"#1684d8", "#31a8ff", "#8aaeca"}},
  };
  const Look fields[] = {
      {"dark", "#2b2b2b", "#3f464d", {"#1f1f1f", "#303030"}},
      {"light", "#f5f5f5", "#c8cfd6", {"#ffffff", "#e6e9ec"}},
  };
  auto check = [](const Look& look, const std::vector<tk::PhotoImage>& images) {
    ASSERT_EQ(images.size(), look.fills.size()) << look.name;
    for (std::size_t i = 0; i < images.size(); ++i) {
      const tk::PhotoImage& image = images[i];
      EXPECT_EQ(image.width(), ROUNDED_IMAGE_WIDTH) << look.name;
      EXPECT_EQ(image.height(), ROUNDED_IMAGE_HEIGHT) << look.name;
      // Three points cover the look: 0,0 lies in the frame outside the box, 15,1 on the straight
      // part of the top outline, and 15,15 in the fill.
      EXPECT_EQ(hex(image.pixel(0, 0)), look.corner) << look.name << " " << i;
      EXPECT_EQ(hex(image.pixel(15, 1)), look.border) << look.name << " " << i;
      EXPECT_EQ(hex(image.pixel(15, 15)), look.fills[i]) << look.name << " " << i;
    }
  };
  for (const Look& look : buttons) check(look, a.rounded_button_images()->at(look.name));
  for (const Look& look : fields) check(look, a.rounded_field_images()->at(look.name));
}

// The wider images must not make any widget larger than the 30-pixel square made them.
TEST_F(RoundedElementInstall, ButtonsAndFieldsAskForTheSizeASquareImageGaveThem) {
  ProductImageApp& a = make_app();
  a.cancel_timers();
  // One square image is the yardstick for both elements. Its colours and radius do not matter,
  // only its 30 by 30 size, which an image element asks for when no other size is given.
  const tk::PhotoImage square = tk::PhotoImage::from_rgba(
      interp(), 30, 30, rounded_rect_rgba(30, 30, 8, "#2b2b2b", "#383838", "#555b62").data());
  tk::element_create_image(interp(), "Test.Square.Button.border", square, {},
                           {{"-border", ROUNDED_BUTTON_BORDER}, {"-sticky", "nsew"}});
  tk::element_create_image(interp(), "Test.Square.Field", square, {},
                           {{"-border", ROUNDED_FIELD_BORDER}, {"-sticky", "nsew"}});
  // ttk looks up what `Square.TButton` lacks in `TButton`, so padding and font are shared and the
  // two styles differ only in their layout.
  tk::style_layout(interp(), "Square.TButton", rounded_layout("Test.Square.Button.border"));
  tk::style_layout(interp(), "Square.TEntry", rounded_entry_layout("Test.Square.Field"));
  struct Case {
    const char* command;
    const char* style;
    const char* square_style;
    std::vector<tk::Value> options;
  };
  const Case cases[] = {
      {"ttk::button", "TButton", "Square.TButton", {"-text", "开始"}},
      {"ttk::button", "TButton", "Square.TButton", {"-text", ""}},
      {"ttk::entry", "TEntry", "Square.TEntry", {"-width", 4}},
  };
  int index = 0;
  // A widget sets its requested size itself, so no geometry manager is needed and nothing appears
  // on the screen. The counter gives each widget a fresh path.
  const auto requested = [&](const Case& c, const char* style) {
    const std::string path = ".reqsize" + std::to_string(index++);
    std::vector<tk::Value> words = {c.command, path, "-style", style};
    words.insert(words.end(), c.options.begin(), c.options.end());
    interp().call(words);
    const std::pair<int, int> size{interp().call({"winfo", "reqwidth", path}).as_int(),
                                   interp().call({"winfo", "reqheight", path}).as_int()};
    interp().call({"destroy", path});
    return size;
  };
  for (const Case& c : cases)
    EXPECT_EQ(requested(c, c.style), requested(c, c.square_style)) << c.command << " " << c.style;
}

TEST_F(RoundedElementInstall, StartEndsWithRoundedComboBoxes) {
  ProductImageApp& a = make_app();
  a.cancel_timers();
  // No installer is called in this test, so the rounded layout has to come from building the app
  // alone.
  EXPECT_EQ(tk::style_layout_of(interp(), "TCombobox").as_strings().at(0), "VM.dark.Field");
  EXPECT_EQ(tk::style_lookup(interp(), "TScrollbar", "-width"), "14");
  // configure_professional_styles sets this row height and theme_style_steps does not touch it, so
  // 25 shows that the base setting outlives the theme's colours.
  EXPECT_EQ(tk::style_lookup(interp(), "Treeview", "-rowheight"), "25");
  (void)a;
}

}  // namespace
}  // namespace velmar
