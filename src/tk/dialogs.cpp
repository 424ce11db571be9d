/*
 * Puts folder choosers and message boxes behind one replaceable object. The Tk version finds an
 * interpreter, builds a Tcl command as separate words, waits for the user and turns the resulting
 * word into an optional path or an enum value. The recording version shows nothing: it stores each
 * call and takes the next queued answer. Callers reach either through dialogs(), which looks at a
 * process-wide pointer on each call.
 */
#include "tk/dialogs.h"

#include "tk/dialog_texts.h"
#include "tk/question_box.h"
#include "tk/widget.h"

namespace velmar::tk {

namespace {

// Null selects the built-in Tk dialogs. The pointer is not owned, and nothing here guards it
// against use from several threads.
Dialogs* g_dialogs = nullptr;

// A parent's own interpreter wins, so the dialog opens in the application its parent belongs to;
// the primary one serves only calls without a parent.
Interp& interp_for(const Widget* parent) {
  if (parent != nullptr) return parent->interp();
  Interp* primary = Interp::primary();
  if (primary == nullptr) throw TclError("没有可用的界面，无法显示对话框");
  return *primary;
}

std::string parent_path(const Widget* parent) { return parent ? parent->path() : std::string("."); }

// True for the kinds whose box has OK as its single button, which must agree with the "ok" types
// in message_icon_and_type.
bool answers_ok(MessageKind kind) {
  return kind == MessageKind::info || kind == MessageKind::warning || kind == MessageKind::error;
}

}  // namespace

std::pair<std::string, std::string> message_icon_and_type(MessageKind kind) {
  switch (kind) {
    case MessageKind::info:
      return {"info", "ok"};
    case MessageKind::warning:
      return {"warning", "ok"};
    case MessageKind::error:
      return {"error", "ok"};
    case MessageKind::question:
      return {"question", "yesno"};
    case MessageKind::yesno:
      return {"question", "yesno"};
    case MessageKind::yesnocancel:
      return {"question", "yesnocancel"};
    case MessageKind::okcancel:
      return {"question", "okcancel"};
    case MessageKind::retrycancel:
      return {"warning", "retrycancel"};
  }
  // Reached only by a value outside the enumerators; a new kind needs its own case above, or it
  // would show as a plain information box.
  return {"info", "ok"};
}

// The words are those of Tk's buttons; `dismissed` has none, so this function never returns it.
MessageAnswer parse_message_answer(const std::string& word) {
  if (word == "ok") return MessageAnswer::ok;
  if (word == "cancel") return MessageAnswer::cancel;
  if (word == "yes") return MessageAnswer::yes;
  if (word == "no") return MessageAnswer::no;
  if (word == "retry") return MessageAnswer::retry;
  if (word == "abort") return MessageAnswer::abort;
  if (word == "ignore") return MessageAnswer::ignore;
  throw TclError("未知的对话框回答：" + word);
}

std::optional<std::string> TkDialogs::choose_directory(const Widget* parent,
                                                       const std::string& title,
                                                       const std::string& initial_dir) {
  Interp& interp = interp_for(parent);
  // Has to come before the command below, which returns only once the chooser has closed.
  choose_typed_folder_at_once(interp);
  std::vector<Value> words = {"tk_chooseDirectory", "-parent", parent_path(parent), "-title",
                              title};
  // An empty folder leaves the option out altogether, so Tk picks the starting folder itself.
  if (!initial_dir.empty()) {
    words.emplace_back("-initialdir");
    words.emplace_back(initial_dir);
  }
  std::string chosen = interp.call(words).str();
  // Tk reports a cancelled chooser as an empty string.
  if (chosen.empty()) return std::nullopt;
  return chosen;
}

MessageAnswer TkDialogs::message_box(const Widget* parent, MessageKind kind,
                                     const std::string& title, const std::string& text) {
  Interp& interp = interp_for(parent);
  auto [icon, type] = message_icon_and_type(kind);
  std::string answer = interp
                           .call({"tk_messageBox", "-parent", parent_path(parent), "-icon", icon,
                                  "-type", type, "-title", title, "-message", text})
                           .str();
  return parse_message_answer(answer);
}

MessageAnswer TkDialogs::ask_yes_no(const Widget* parent, const std::string& title,
                                    const std::string& text) {
  return ask_in_question_box(interp_for(parent), parent_path(parent), title, text);
}

std::optional<std::string> RecordingDialogs::choose_directory(const Widget* parent,
                                                              const std::string& title,
                                                              const std::string& initial_dir) {
  Call call;
  call.dialog = "choose_directory";
  call.parent = parent ? parent->path() : std::string();
  call.title = title;
  call.initial_dir = initial_dir;
  // Recorded before the queue is looked at, so a call without a scripted answer still shows up in
  // `calls`.
  calls.push_back(call);
  if (directory_answers.empty()) return std::nullopt;
  // A queued nullopt scripts a cancelled chooser and is used up like a path, while an empty queue
  // gives the same result without using anything.
  std::optional<std::string> answer = directory_answers.front();
  directory_answers.pop_front();
  return answer;
}

MessageAnswer RecordingDialogs::message_box(const Widget* parent, MessageKind kind,
                                            const std::string& title, const std::string& text) {
  return record_question("message_box", parent, kind, title, text,
                         answers_ok(kind) ? MessageAnswer::ok : MessageAnswer::no);
}

MessageAnswer RecordingDialogs::ask_yes_no(const Widget* parent, const std::string& title,
                                           const std::string& text) {
  return record_question("ask_yes_no", parent, MessageKind::yesno, title, text, MessageAnswer::no);
}

// Message boxes and yes/no questions draw on the same queue, so a test must script their answers
// in the order in which the dialogs will be asked.
MessageAnswer RecordingDialogs::record_question(const std::string& dialog, const Widget* parent,
                                                MessageKind kind, const std::string& title,
                                                const std::string& text, MessageAnswer unscripted) {
  Call call;
  call.dialog = dialog;
  call.parent = parent ? parent->path() : std::string();
  call.kind = kind;
  call.title = title;
  call.text = text;
  calls.push_back(call);
  if (message_answers.empty()) return unscripted;
  MessageAnswer answer = message_answers.front();
  message_answers.pop_front();
  return answer;
}

// The Tk object is created on first use and lives until the program ends. A reference kept by a
// caller does not follow a later set_dialogs, so ask for it anew each time.
Dialogs& dialogs() {
  static TkDialogs tk_dialogs;
  return g_dialogs ? *g_dialogs : tk_dialogs;
}

void set_dialogs(Dialogs* replacement) { g_dialogs = replacement; }

}  // namespace velmar::tk
