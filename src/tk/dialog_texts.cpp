#include "tk/dialog_texts.h"

#include <string>
#include <utility>
#include <vector>

namespace velmar::tk {

namespace {

/// The toolkit procedure behind the folder chooser's OK, and the name it keeps once ours
/// stands in for it.
constexpr const char* kChooserOk = "::tk::dialog::file::chooseDir::OkCmd";
constexpr const char* kToolkitChooserOk = "::tk::dialog::file::chooseDir::ToolkitOkCmd";
constexpr const char* kChooserDone = "::tk::dialog::file::chooseDir::Done";

/// Runs `words` as one command in the namespace ::tk, where the toolkit's dialogs look
/// their texts up (the words travel as one list, never as script text).
void call_in_tk_namespace(Interp& interp, std::vector<Value> words) {
  interp.call({"namespace", "eval", "::tk", Value::list(std::move(words))});
}

}  // namespace

void use_chinese_dialogs(Interp& interp) {
  interp.call({"package", "require", "msgcat"});
  interp.call({"::msgcat::mclocale", "zh_cn"});
  const std::string library = interp.call({"set", "::tk_library"}).str();
  const std::string messages = interp.call({"file", "join", library, "msgs"}).str();
  call_in_tk_namespace(interp, {"::msgcat::mcload", messages});
  for (const auto& [english, chinese] : {std::pair{"&Yes", "是"}, std::pair{"&No", "否"},
                                         std::pair{"Yes", "是"}, std::pair{"No", "否"}})
    call_in_tk_namespace(interp, {"::msgcat::mcset", "zh_cn", english, chinese});
}

void choose_typed_folder_at_once(Interp& interp) {
  // Already in place: loading the chooser's procedures again would put the toolkit's OK back.
  if (!interp.call({"info", "commands", kToolkitChooserOk}).str().empty()) return;
  // The chooser's procedures load with its first use; load them now to stand in.
  interp.call({"auto_load", kChooserOk});
  if (interp.call({"info", "commands", kChooserOk}).str().empty()) return;
  interp.call({"rename", kChooserOk, kToolkitChooserOk});
  const std::string ours = interp.create_command([&interp](const std::vector<std::string>& args) {
    const std::string& dialog = args.at(0);
    const std::string data = "::tk::dialog::file::" + interp.call({"winfo", "name", dialog}).str();
    const std::string entry = interp.call({"set", data + "(ent)"}).str();
    const std::string typed =
        interp.call({"string", "trim", interp.call({entry, "get"}).str()}).str();
    if (!typed.empty() && interp.call({"file", "pathtype", typed}).str() == "absolute" &&
        interp.call({"file", "isdirectory", typed}).as_bool()) {
      // The path as the toolkit's chooser gives it: its parts joined anew.
      std::vector<Value> join = {"file", "join"};
      for (const std::string& part : interp.call({"file", "split", typed}).as_strings())
        join.emplace_back(part);
      interp.call({kChooserDone, dialog, interp.call(join).str()});
    } else {
      interp.call({kToolkitChooserOk, dialog});
    }
    return Value();
  });
  interp.call({"rename", ours, kChooserOk});
}

}  // namespace velmar::tk
