// The main window on a 1366 x 768 screen: the settings column scrolls, so every row of
// the settings and the run log can be brought into view.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/main_window_test_support.h"
#include "platform/scoped_env_for_test.h"
#include "rounded_widgets/rounded_panel.h"
#include "testing/xvfb_fixture.h"

namespace velmar {
namespace {

/// A private 1366 x 768 display without a window manager, kept for the rest of the
/// process: the toolkit keeps its connection to a display open after its interpreter
/// ends, and a server going away under it would end the process.
XvfbServer& small_screen() {
  static XvfbServer server("1366x768x24");
  return server;
}

/// Top and bottom of a widget on the screen.
struct Span {
  int top;
  int bottom;
};
Span span_of(tk::Widget& widget) {
  return {widget.winfo_rooty(), widget.winfo_rooty() + widget.winfo_height()};
}

/// Shows the window with its editor page and waits until the window fills the screen.
::testing::AssertionResult show_editor_on_the_whole_screen(testing::MainWindowFixture& f) {
  if (!f.show_window()) return ::testing::AssertionFailure() << "the window was never shown";
  f.app->workspace().show_editor();
  const bool whole = wait_until([&] {
    f.interp->update();
    return f.app->geometry() == "1366x768+0+0";
  });
  if (!whole) return ::testing::AssertionFailure() << f.app->geometry();
  f.interp->update();
  return ::testing::AssertionSuccess();
}

TEST(MainWindowOnASmallScreen, TheLowerSettingsRowsAndTheRunLogCanBeScrolledIntoView) {
  platform::ScopedEnv display("DISPLAY", small_screen().display_name());
  testing::MainWindowFixture f;
  ProductImageApp& app = *f.app;
  ASSERT_TRUE(show_editor_on_the_whole_screen(f));
  f.interp->update();  // the idle-queued scroll-region update of the last resize

  EditorPage& page = app.main_window().panels().editor();
  const Span view = span_of(page.canvas());
  EXPECT_LE(view.bottom, 768);
  // At the top the run log lies below the visible part of the settings column.
  EXPECT_GT(span_of(app.main_window().panels().prompt_source().log_panel()).bottom, view.bottom);
  ASSERT_EQ(f.manager(&page.settings_vscroll()), "grid");

  // The scroll bar brings each of the lower rows into view (the parameters' two columns
  // stand one above the other on this screen, so they are not all in view at once).
  tk::Widget& settings = page.settings();
  for (tk::Widget* widget : std::initializer_list<tk::Widget*>{
           &app.main_window().panels().prompt_source().log_panel(),
           &app.main_window().panels().parameters().ref_mode_box(),
           &app.main_window().panels().parameters().max_refs_spin(),
           &app.main_window().panels().parameters().concurrency_spin()}) {
    const double top = widget->winfo_rooty() - settings.winfo_rooty();
    const double fraction = (top - 8) / settings.winfo_height();
    f.interp->call({"eval", page.settings_vscroll().cget("-command").str(), "moveto", fraction});
    f.interp->update();
    const Span shown = span_of(*widget);
    EXPECT_GE(shown.top, view.top) << widget->path();
    EXPECT_LE(shown.bottom, view.bottom) << widget->path();
  }
}

// The parameter boxes are fitted to their values when the editor is first shown (the first
// screen, the home page, does without them): each is then as wide as its longest value.
TEST(MainWindowOnASmallScreen, TheParameterBoxesFitTheirValuesOnceTheEditorIsShown) {
  platform::ScopedEnv display("DISPLAY", small_screen().display_name());
  testing::MainWindowFixture f;
  ProductImageApp& app = *f.app;
  ParametersPanel& parameters = app.main_window().panels().parameters();
  // A value far longer than any box is wide at its build.
  parameters.quality_box().configure(
      {{"-values", tk::Value::list({"短", std::string(40, 'W') + "很长的一个选项"})}});
  ASSERT_TRUE(show_editor_on_the_whole_screen(f));

  EXPECT_TRUE(parameters.columns_stacked()) << "the columns stand side by side at 1366 pixels";
  const auto expect_fitted = [&](tk::Combobox& box) {
    std::string font = box.cget("-font").str();
    if (font.empty()) font = f.interp->call({"ttk::style", "lookup", "TCombobox", "-font"}).str();
    if (font.empty()) font = "TkTextFont";
    const std::vector<std::string> values =
        f.interp->call({box.path(), "cget", "-values"}).as_strings();
    ASSERT_FALSE(values.empty()) << box.path();
    const int zero = static_cast<int>(f.interp->call({"font", "measure", font, "0"}).as_int());
    for (const std::string& value : values) {
      const int text = static_cast<int>(f.interp->call({"font", "measure", font, value}).as_int());
      EXPECT_GE(box.cget("-width").as_int() * zero, text) << box.path() << " " << value;
    }
  };
  for (tk::Combobox* box :
       {&parameters.group_mode_box(), &parameters.prompt_mode_box(), &parameters.quality_box(),
        &parameters.image_format_box(), &parameters.ref_mode_box()})
    expect_fitted(*box);

  // Values that grow while the editor is hidden are fitted when it is shown again, at the
  // same window size (no resize to set the row off).
  app.workspace().show_home();
  f.interp->update();
  parameters.image_format_box().configure(
      {{"-values", tk::Value::list({"PNG", std::string(50, 'M') + "另一个很长的选项"})}});
  f.interp->update();
  app.workspace().show_editor();
  f.interp->update();
  expect_fitted(parameters.image_format_box());
}

}  // namespace
}  // namespace velmar
