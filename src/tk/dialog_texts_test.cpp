#include "tk/dialog_texts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "testing/temp_dir.h"
#include "tk/dialogs.h"
#include "tk/widget.h"

namespace velmar::tk {
namespace {

/// A text of the toolkit's dialogs as they look it up (in the namespace ::tk).
std::string dialog_text(Interp& interp, const std::string& english) {
  return interp.call({"namespace", "eval", "::tk", Value::list({"::msgcat::mc", english})}).str();
}

TEST(DialogTexts, TheToolkitsDialogsSpeakChineseAndAYesNoQuestionAnswersYesOrNo) {
  Interp interp;
  EXPECT_EQ(dialog_text(interp, "&Yes"), "&Yes");
  use_chinese_dialogs(interp);
  const std::pair<const char*, const char*> texts[] = {
      {"&Yes", "是"},
      {"&No", "否"},
      {"&OK", "&确定"},
      {"&Cancel", "&取消"},
      {"OK", "确定"},
      {"&Directory:", "&目录："},
      {"&Selection:", "&选择："},
      {"Choose Directory", "选择文件夹"},
  };
  for (const auto& [english, chinese] : texts) EXPECT_EQ(dialog_text(interp, english), chinese);
  // Set up twice, the texts stay.
  use_chinese_dialogs(interp);
  EXPECT_EQ(dialog_text(interp, "&No"), "否");
}

TEST(DialogTexts, AYesNoMessageBoxShowsTheButtonsShiAndFou) {
  Interp interp;
  use_chinese_dialogs(interp);
  Toplevel owner(interp.root());
  owner.geometry("400x300+0+0");
  interp.update();
  // Once the box waits for the user (it holds the grab): read its buttons, then press 否.
  std::vector<std::string> labels;
  std::string press;
  press = interp.create_command([&](const std::vector<std::string>&) {
    const std::string box = interp.call({"grab", "current"}).str();
    if (box.find("__tk__messagebox") == std::string::npos) {
      interp.call({"after", "5", press});
      return Value();
    }
    std::string no;
    for (const std::string& child : interp.call({"winfo", "children", box}).as_strings()) {
      const std::string kind = interp.call({"winfo", "class", child}).str();
      if (kind != "TButton" && kind != "Button") continue;
      labels.push_back(interp.call({child, "cget", "-text"}).str());
      if (labels.back() == "否") no = child;
    }
    interp.call({no.empty() ? box + ".no" : no, "invoke"});
    return Value();
  });
  interp.call({"after", "1", press});
  TkDialogs dialogs;
  const MessageAnswer answer =
      dialogs.message_box(&owner, MessageKind::yesno, "继续未完成任务？", "是否继续？");
  EXPECT_EQ(labels, (std::vector<std::string>{"是", "否"}));
  EXPECT_EQ(answer, MessageAnswer::no);
}

TEST(DialogTexts, ATypedFolderAndOneOkChooseIt) {
  Interp interp;
  use_chinese_dialogs(interp);
  Toplevel owner(interp.root());
  owner.geometry("400x300+0+0");
  interp.update();
  TempDir dir;
  const std::filesystem::path typed = dir / "选 这个";
  std::filesystem::create_directories(typed);
  std::filesystem::create_directories(dir / "别的");

  // Once the chooser waits for the user (it holds the grab): type the folder, press OK
  // once; a chooser still open after it is cancelled, so the call returns either way.
  bool pressed = false;
  std::string press;
  press = interp.create_command([&](const std::vector<std::string>&) {
    const std::string dialog = owner.path() + ".__tk_choosedir";
    if (interp.call({"grab", "current"}).str() != dialog) {
      interp.call({"after", "5", press});
      return Value();
    }
    const std::string data = "::tk::dialog::file::__tk_choosedir";
    const std::string entry = interp.call({"set", data + "(ent)"}).str();
    interp.call({entry, "delete", "0", "end"});
    interp.call({entry, "insert", "0", " " + typed.string() + " "});
    interp.call({interp.call({"set", data + "(okBtn)"}).str(), "invoke"});
    pressed = true;
    const bool chosen = interp.call({"info", "exists", "::tk::Priv(selectFilePath)"}).as_bool() &&
                        interp.call({"set", "::tk::Priv(selectFilePath)"}).str() == typed.string();
    if (!chosen) interp.call({interp.call({"set", data + "(cancelBtn)"}).str(), "invoke"});
    return Value();
  });
  // The chooser's OK is made to stand in before each chooser; a second chooser still works.
  TkDialogs dialogs;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    pressed = false;
    interp.call({"after", "1", press});
    const std::optional<std::string> result =
        dialogs.choose_directory(&owner, "选择", (dir / "别的").string());
    EXPECT_TRUE(pressed);
    EXPECT_EQ(result, typed.string());
  }
}

}  // namespace
}  // namespace velmar::tk
