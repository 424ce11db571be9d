/*
 * Opens real message boxes and lets a scheduled Tcl command press OK, then checks the text shown,
 * the independence from another interpreter, the console fallback and the replaceable process-wide
 * instance. Tests that need a box on screen are skipped when DISPLAY is unset.
 */
#include "tk/pre_window_message_box.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/scoped_env_for_test.h"
#include "tk/interp.h"

namespace velmar::tk {
namespace {

using platform::PreWindowMessageKind;
using platform::ScopedEnv;

/// What the box showed, read while it was open.
struct SeenBox {
  std::string title;
  std::string text;
};

/// Answers the box as soon as it is mapped: reads its title and text, presses OK.
std::function<void(Interp&)> press_ok_recording(SeenBox& seen) {
  // Captures `seen` by reference, so the recorder must outlive the box; the tests keep it in a
  // local variable.
  return [&seen](Interp& interp) {
    // The command must know its own name to schedule itself again, but the name exists only after
    // create_command returns. The shared string is filled in then.
    auto self = std::make_shared<std::string>();
    *self = interp.create_command([&seen, &interp, self](const std::vector<std::string>&) {
      const std::string box = ".__tk__messagebox";
      if (!interp.call({"winfo", "exists", box}).as_bool()) {
        // No box yet: look again in 10 ms.
        interp.call({"after", 10, *self});
        return Value();
      }
      seen.title = interp.call({"wm", "title", box}).str();
      seen.text = interp.call({box + ".msg", "cget", "-text"}).str();
      // Pressing OK ends the wait inside tk_messageBox and closes the box, so title and text are
      // read first.
      interp.call({box + ".ok", "invoke"});
      return Value();
    });
    // This runs before the box is created, so it can only schedule the first look.
    interp.call({"after", 10, *self});
  };
}

TEST(MessageBoxTest, ShowsTheTextVerbatimAndReturnsOnOk) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display";
  SeenBox seen;
  // Brackets, a dollar sign, braces and a line break would change the text if Tcl parsed it.
  const std::string text = "安全凭证获取失败：[exit 3] $HOME {x}\n请检查网络或联系管理员。";
  EXPECT_TRUE(detail::show_message_box_with_toolkit(PreWindowMessageKind::error, "VelmarAI", text,
                                                    press_ok_recording(seen)));
  EXPECT_EQ(seen.title, "VelmarAI");
  EXPECT_EQ(seen.text, text);
}

TEST(MessageBoxTest, WorksBesideAnInterpreterOfTheProgram) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display";
  Interp program;
  // The label belongs to the program's interpreter; finding it unchanged afterwards shows that the
  // box's interpreter left it alone.
  program.call({"label", ".kept", "-text", "主程序"});
  SeenBox seen;
  EXPECT_TRUE(detail::show_message_box_with_toolkit(PreWindowMessageKind::info, "提示",
                                                    "软件已经在运行，请勿重复打开。",
                                                    press_ok_recording(seen)));
  EXPECT_EQ(seen.text, "软件已经在运行，请勿重复打开。");
  EXPECT_EQ(program.call({".kept", "cget", "-text"}).str(), "主程序");
  EXPECT_TRUE(program.has_root());
}

TEST(MessageBoxTest, WithoutADisplayTheTextGoesToStandardError) {
  // The two cases fail at different points: an unset variable stops at the DISPLAY check, while
  // ":97531" passes it and fails when the interpreter tries to connect.
  for (const std::optional<std::string>& display :
       {std::optional<std::string>(), std::optional<std::string>(":97531")}) {
    ScopedEnv env("DISPLAY", display);
    ::testing::internal::CaptureStderr();
    show_message_box_without_window(PreWindowMessageKind::error, "VelmarAI", "第一行\n第二行");
    std::string written = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(written.find("VelmarAI"), std::string::npos);
    EXPECT_NE(written.find("第一行\n第二行"), std::string::npos);
  }
}

TEST(MessageBoxTest, ProcessWideInstanceCanBeReplacedByARecorder) {
  using namespace platform;
  ToolkitPreWindowMessages toolkit;
  set_default_pre_window_messages(&toolkit);
  RecordingPreWindowMessages recorder;
  set_pre_window_messages(&recorder);
  pre_window_messages().show(PreWindowMessageKind::info, "VelmarAI",
                             "软件已经在运行，请勿重复打开。");
  ASSERT_EQ(recorder.shown.size(), 1u);
  EXPECT_EQ(recorder.shown[0].kind, PreWindowMessageKind::info);
  EXPECT_EQ(recorder.shown[0].text, "软件已经在运行，请勿重复打开。");
  // Without the override the installed default answers again, and without that a console instance
  // does. Clearing both also leaves no registered pointer to locals that end with this test.
  set_pre_window_messages(nullptr);
  EXPECT_EQ(&pre_window_messages(), &toolkit);
  set_default_pre_window_messages(nullptr);
  EXPECT_NE(dynamic_cast<ConsolePreWindowMessages*>(&pre_window_messages()), nullptr);
}

}  // namespace
}  // namespace velmar::tk
