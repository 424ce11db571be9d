#include "tk/dialogs.h"

#include <gtest/gtest.h>

#include "tk/test_interp.h"
#include "tk/widget.h"

namespace velmar::tk {
namespace {

TEST(DialogsTest, RecordingDialogsRecordAndAnswerFromScript) {
  RecordingDialogs recording;
  set_dialogs(&recording);
  Frame parent(testing::shared_interp().root());
  recording.directory_answers.push_back("/tmp/输出");
  recording.message_answers.push_back(MessageAnswer::yes);
  EXPECT_EQ(dialogs().choose_directory(&parent, "选择输出文件夹", "/tmp"), "/tmp/输出");
  // The single scripted folder went to the call before, so this one counts as cancelled.
  EXPECT_EQ(dialogs().choose_directory(nullptr, "再选", ""), std::nullopt);
  EXPECT_EQ(dialogs().message_box(&parent, MessageKind::yesno, "提示", "继续？"),
            MessageAnswer::yes);
  // The scripted yes is used up, so the fallback depends on the kind: no for a question, ok for
  // the error box after it.
  EXPECT_EQ(dialogs().message_box(&parent, MessageKind::question, "提示", "再问"),
            MessageAnswer::no);
  EXPECT_EQ(dialogs().message_box(nullptr, MessageKind::error, "保存失败", "磁盘已满"),
            MessageAnswer::ok);
  // A yes/no question takes a scripted dismissal; unscripted, it answers no.
  recording.message_answers.push_back(MessageAnswer::dismissed);
  EXPECT_EQ(dialogs().ask_yes_no(&parent, "继续未完成任务？", "是否继续？"),
            MessageAnswer::dismissed);
  EXPECT_EQ(dialogs().ask_yes_no(&parent, "继续未完成任务？", "是否继续？"), MessageAnswer::no);
  // Two folder choices, three message boxes and two yes/no questions, kept in call order, so index
  // 5 is the first yes/no question.
  ASSERT_EQ(recording.calls.size(), 7u);
  EXPECT_EQ(recording.calls[5].dialog, "ask_yes_no");
  EXPECT_EQ(recording.calls[5].kind, MessageKind::yesno);
  EXPECT_EQ(recording.calls[5].parent, parent.path());
  EXPECT_EQ(recording.calls[0].dialog, "choose_directory");
  EXPECT_EQ(recording.calls[0].parent, parent.path());
  EXPECT_EQ(recording.calls[0].initial_dir, "/tmp");
  EXPECT_EQ(recording.calls[4].kind, MessageKind::error);
  EXPECT_EQ(recording.calls[4].title, "保存失败");
  EXPECT_EQ(recording.calls[4].text, "磁盘已满");
  // `recording` is local to this test, so the global pointer must let go of it before it is
  // destroyed.
  set_dialogs(nullptr);
  EXPECT_NE(dynamic_cast<TkDialogs*>(&dialogs()), nullptr);
}

TEST(DialogsTest, TkMessageBoxReturnsTheChosenButton) {
  Interp& interp = testing::shared_interp();
  Toplevel parent(interp.root());
  interp.update();
  const std::string box = parent.path() + ".__tk__messagebox";
  std::string seen_text;
  TimerOwner timers(interp);
  // Looks for the box and, until it exists, schedules itself again in 10 ms; then it reads the
  // text and presses Yes.
  std::function<void()> answer = [&] {
    if (!interp.call({"winfo", "exists", box}).as_bool()) {
      timers.after(10, answer);
      return;
    }
    seen_text = interp.call({box + ".msg", "cget", "-text"}).str();
    interp.call({box + ".yes", "invoke"});
  };
  // Must be scheduled before message_box, which does not return until a button is pressed.
  timers.after(10, answer);
  TkDialogs tk_dialogs;
  // Square brackets mean command substitution in Tcl; the text must reach the box as plain
  // characters, because running it would end the process.
  EXPECT_EQ(tk_dialogs.message_box(&parent, MessageKind::yesno, "提示", "继续 [exit 3]？"),
            MessageAnswer::yes);
  EXPECT_EQ(seen_text, "继续 [exit 3]？");
}

TEST(DialogsTest, KindsAndAnswersMatchTheToolkitWords) {
  EXPECT_EQ(message_icon_and_type(MessageKind::warning),
            (std::pair<std::string, std::string>{"warning", "ok"}));
  EXPECT_EQ(message_icon_and_type(MessageKind::yesnocancel).second, "yesnocancel");
  EXPECT_EQ(parse_message_answer("retry"), MessageAnswer::retry);
  EXPECT_THROW(parse_message_answer("maybe"), TclError);
}

}  // namespace
}  // namespace velmar::tk
