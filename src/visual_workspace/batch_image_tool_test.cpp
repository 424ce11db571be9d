/*
 * Checks the page on a real Tk interpreter: which screen is mapped before and after the switch,
 * that the start stays disabled with a reason, and that changing the theme forth and back restores
 * the colours.
 */
#include "visual_workspace/batch_image_tool.h"

#include <gtest/gtest.h>

#include "tk/test_interp.h"

namespace velmar {
namespace {

using tk::testing::shared_interp;

TEST(BatchImageTool, StartsOnItsHomeScreenAndItsStartStaysDisabledSayingWhy) {
  tk::Interp& interp = shared_interp();
  tk::Toplevel top{interp.root()};
  BatchImageTool tool(top);
  tool.pack({{"-fill", "both"}, {"-expand", true}});
  // Tk maps widgets while handling events, so `winfo_ismapped` needs this update first, here and
  // after the switch.
  interp.update();
  EXPECT_EQ(tool.mode, "rename");
  EXPECT_FALSE(tool.stop_event->is_set());
  EXPECT_TRUE(tool.home_screen().winfo_ismapped());
  EXPECT_FALSE(tool.task_screen().winfo_ismapped());
  tool.show_task_screen();
  interp.update();
  EXPECT_TRUE(tool.task_screen().winfo_ismapped());
  EXPECT_FALSE(tool.home_screen().winfo_ismapped());
  EXPECT_FALSE(tool.start_button().enabled());
  EXPECT_FALSE(tool.start_reason().cget("-text").str().empty());

  // Joins four colours into one text, so a single comparison notices if one of them fails to
  // return.
  const auto look = [&] {
    return tool.cget("-background").str() + tool.task_screen().cget("-background").str() +
           tool.start_reason().cget("-foreground").str() +
           tool.start_button().cget("-background").str();
  };
  tool.apply_theme(false);
  const std::string dark = look();
  tool.apply_theme(true);
  EXPECT_EQ(tool.cget("-background").str(), "#ececec");
  tool.apply_theme(false);
  EXPECT_EQ(look(), dark);
  // Restyling sets the button's palette, which must not enable it.
  EXPECT_FALSE(tool.start_button().enabled());
}

}  // namespace
}  // namespace velmar
