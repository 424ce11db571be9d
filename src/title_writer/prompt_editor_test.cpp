/*
 * Drives the prompt box of the title writer page and its floating editor with synthetic Tk events
 * and reads the results back from the widgets. The chosen source decides whether the box shows the
 * user's own text or is locked and empty, and with that whether the editor can open.
 * prompt_popup() gives the open editor or null, so the tests use it to follow opening and closing.
 * Results that hang on timers or on widgets being mapped show up only after interp.update().
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "title_writer/test_support.h"
#include "titles/page_rules.h"
#include "titles/tables.h"

namespace velmar {
namespace {

using title_writer_testing::PageFixture;

using PromptSource = PageFixture;

// Setting the variable alone does not raise <<ComboboxSelected>>, so the event is sent by hand, as
// a pick from the list would send it.
void choose(TitleWriterPage& page, const std::string& source) {
  page.system_prompt_var().set(source);
  page.system_prompt_box().event_generate("<<ComboboxSelected>>");
}

TEST_F(PromptSource, BuiltinSourcesLockThePromptAndNoneBringsTheOwnTextBack) {
  TitleWriterPage& p = make_page();
  // A new page starts with the default instruction in the box, which has to go before the test's
  // own text is put in.
  p.prompt().erase("1.0");
  p.prompt().insert("1.0", "我的提示词");
  choose(p, "亚马逊");
  EXPECT_EQ(p.prompt().get(), "");
  EXPECT_EQ(p.prompt().cget("-state").str(), "disabled");
  EXPECT_EQ(p.prompt().cget("-background").str(), "#3a3a3a");
  EXPECT_EQ(p.prompt().cget("-foreground").str(), "#8d939a");
  EXPECT_EQ(p.platform_var().get(), "亚马逊");
  EXPECT_EQ(p.platform_box().cget("-state").str(), "disabled");
  // Going from one built-in source straight to another must not save the locked, empty box as the
  // user's text; the buffer check below would then find "".
  choose(p, "TEMU");
  EXPECT_EQ(p.platform_var().get(), "TEMU");
  EXPECT_EQ(p.custom_prompt_buffer(), "我的提示词");
  choose(p, "无");
  EXPECT_EQ(p.prompt().get(), "我的提示词");
  EXPECT_EQ(p.prompt().cget("-state").str(), "normal");
  EXPECT_EQ(p.prompt().cget("-background").str(), "#232323");
  EXPECT_EQ(p.platform_box().cget("-state").str(), "readonly");
  // The way back to 无 unlocks the platform box but leaves the platform that the last built-in
  // source set.
  EXPECT_EQ(p.platform_var().get(), "TEMU");
  // Choosing 无 again puts the kept text back over later edits.
  p.prompt().insert("end", "，再改一点");
  choose(p, "无");
  EXPECT_EQ(p.prompt().get(), "我的提示词");
}

TEST_F(PromptSource, AnEmptyKeptTextCountsAsNoneAndTheLightThemeColoursTheBox) {
  app.theme = "light";
  TitleWriterPage& p = make_page();
  // The box is empty when TEMU is chosen, so the kept text is "" and 无 brings back the default
  // instruction instead of an empty box.
  p.prompt().erase("1.0");
  choose(p, "TEMU");
  EXPECT_EQ(p.prompt().cget("-background").str(), "#e3e5e8");
  EXPECT_EQ(p.prompt().cget("-foreground").str(), "#767d85");
  choose(p, "无");
  EXPECT_EQ(p.prompt().get(), titles::DEFAULT_INSTRUCTION);
  EXPECT_EQ(p.prompt().cget("-background").str(), "#ffffff");
  EXPECT_EQ(p.prompt().cget("-foreground").str(), "#20252b");
}

using PromptPopupTest = PageFixture;

TEST_F(PromptPopupTest, OpensBesideThePanelCopiesEveryKeyReleaseAndClosesOnAClickElsewhere) {
  TitleWriterPage& p = make_page();
  p.prompt().event_generate("<Enter>");
  PromptPopup* popup = p.prompt_popup();
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(popup->overrideredirect());
  EXPECT_EQ(popup->state(), "withdrawn") << "nothing is seen before it is placed";
  EXPECT_EQ(popup->editor().get(), titles::DEFAULT_INSTRUCTION);
  EXPECT_EQ(tcl({"wm", "transient", popup->path()}), p.winfo_toplevel());
  EXPECT_EQ(popup->cget("-background").str(), "#1473e6");
  EXPECT_EQ(popup->editor().cget("-background").str(), "#232323");
  // The placement runs from the popup's own timers: let them fire, however busy the machine.
  for (int i = 0; i < 200 && popup->state() != "normal"; ++i) {
    interp.update();
    if (popup->state() != "normal") std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  interp.update();
  EXPECT_EQ(popup->state(), "normal");
  // The expected place is computed from the live coordinates of the panel and the screen, since
  // these depend on the display. The check on "500x166+" below pins the size without the help of
  // this function.
  const std::string expected = prompt_popup_geometry(
      p.prompt_panel().winfo_rootx(), p.prompt_panel().winfo_rooty(),
      p.prompt_panel().winfo_width(), p.winfo_screenwidth(), p.winfo_screenheight());
  EXPECT_EQ(popup->geometry(), expected);
  EXPECT_TRUE(popup->geometry().starts_with("500x166+"));

  p.prompt().event_generate("<Enter>");
  EXPECT_EQ(p.prompt_popup(), popup) << "no second editor";

  popup->editor().insert("end", "！");
  // Key events go to the focus window: give the editor the focus first, as typing would.
  interp.call({"focus", "-force", popup->editor().path()});
  interp.update();
  // The insert above changes only the editor. The key release is what copies its whole text into
  // the prompt, so the prompt is compared after this event.
  popup->editor().event_generate("<KeyRelease>", {{"-keysym", "exclam"}});
  EXPECT_EQ(p.prompt().get(), std::string(titles::DEFAULT_INSTRUCTION) + "！");

  popup->editor().event_generate("<Button-1>", {{"-x", 5}, {"-y", 5}});
  popup->heading().event_generate("<Button-1>");
  p.prompt().event_generate("<Button-1>", {{"-x", 5}, {"-y", 5}});
  EXPECT_EQ(p.prompt_popup(), popup) << "clicks in the editor and on the prompt keep it open";
  // The path is taken while the editor is still open: after the close the popup pointer must not
  // be used, and Tk can still be asked about a path.
  const std::string popup_path = popup->path();
  p.header().event_generate("<Button-1>");
  EXPECT_EQ(p.prompt_popup(), nullptr);
  EXPECT_FALSE(interp.call({"winfo", "exists", popup_path}).as_bool());
  EXPECT_EQ(p.prompt().get(), std::string(titles::DEFAULT_INSTRUCTION) + "！") << "the text stays";
}

TEST_F(PromptPopupTest, ASourceChoiceClosesItAndABuiltinSourceOpensNothing) {
  TitleWriterPage& p = make_page();
  p.prompt().event_generate("<Button-1>", {{"-x", 5}, {"-y", 5}});
  ASSERT_NE(p.prompt_popup(), nullptr) << "a click opens it too";
  choose(p, "亚马逊");
  EXPECT_EQ(p.prompt_popup(), nullptr);
  // With a built-in source in force neither the pointer nor a click may open the editor, though
  // both do so for the user's own text.
  p.prompt().event_generate("<Enter>");
  p.prompt().event_generate("<Button-1>", {{"-x", 5}, {"-y", 5}});
  EXPECT_EQ(p.prompt_popup(), nullptr);
  interp.update();  // placements scheduled before the close find nothing to place
}

TEST_F(PromptPopupTest, HidingThePageOrWhatHoldsItClosesItButHidingAnotherWidgetDoesNot) {
  TitleWriterPage& p = make_page();
  // A widget beside the page in the same toplevel, whose hiding leaves the editor open.
  tk::Frame beside(top, {{"-height", 10}});
  beside.pack({{"-fill", "x"}});
  interp.update();
  // A failed ASSERT inside the lambda returns from the lambda only, so the callers wrap it in
  // ASSERT_NO_FATAL_FAILURE to stop the test before a null editor is used.
  const auto open_editor = [&] {
    p.prompt().event_generate("<Enter>");
    ASSERT_NE(p.prompt_popup(), nullptr);
  };
  ASSERT_NO_FATAL_FAILURE(open_editor());
  interp.call({"pack", "forget", beside.path()});
  interp.update();
  EXPECT_NE(p.prompt_popup(), nullptr);
  const std::string popup_path = p.prompt_popup()->path();
  interp.call({"pack", "forget", p.path()});
  interp.update();
  EXPECT_EQ(p.prompt_popup(), nullptr) << "the page itself hidden";
  EXPECT_FALSE(interp.call({"winfo", "exists", popup_path}).as_bool());

  // The page object outlived being unpacked; packing it again maps it, so the second half starts
  // from a visible page.
  p.pack({{"-fill", "both"}, {"-expand", true}});
  interp.update();
  ASSERT_NO_FATAL_FAILURE(open_editor());
  // Here the page stays packed and only its toplevel goes, so the close has to come from an
  // ancestor being hidden.
  top.withdraw();
  interp.update();
  EXPECT_EQ(p.prompt_popup(), nullptr) << "the window that holds the page hidden";
}

TEST_F(PromptPopupTest, InsideFollowsTheParentChain) {
  EXPECT_TRUE(TitleWriterPage::_inside(".a.b.c", ".a.b"));
  EXPECT_TRUE(TitleWriterPage::_inside(".a.b", ".a.b"));
  EXPECT_FALSE(TitleWriterPage::_inside(".a.bc", ".a.b"));
  EXPECT_FALSE(TitleWriterPage::_inside("", ".a"));
  EXPECT_FALSE(TitleWriterPage::_inside("??", ".a"));
  EXPECT_TRUE(TitleWriterPage::_inside(".x", "."));
}

}  // namespace
}  // namespace velmar
