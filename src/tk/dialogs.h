#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace velmar::tk {

class Widget;

/// The kind of a message box: its icon and its buttons.
enum class MessageKind {
  info,
  warning,
  error,
  question,
  yesno,
  yesnocancel,
  okcancel,
  retrycancel
};

/// The button the user chose in a message box; `dismissed` is a question box closed without a
/// choice (Escape, the window's close), which only `Dialogs::ask_yes_no` answers.
enum class MessageAnswer { ok, cancel, yes, no, retry, abort, ignore, dismissed };

/// Folder choosers and message boxes, behind one seam so that tests script the answers
/// instead of blocking on a real dialog.
class Dialogs {
 public:
  virtual ~Dialogs() = default;
  /// The chosen folder, or nothing when the user cancelled.
  virtual std::optional<std::string> choose_directory(const Widget* parent,
                                                      const std::string& title,
                                                      const std::string& initial_dir) = 0;
  virtual MessageAnswer message_box(const Widget* parent, MessageKind kind,
                                    const std::string& title, const std::string& text) = 0;
  /// A yes/no question whose "no" gives something up: yes for "是", no for "否", dismissed
  /// when the box is closed without a choice (Escape, the window's close). A caller acts on
  /// yes and no only; a dismissal changes nothing.
  virtual MessageAnswer ask_yes_no(const Widget* parent, const std::string& title,
                                   const std::string& text) = 0;
};

/// The toolkit's own dialogs (tk_chooseDirectory, tk_messageBox) and the program's question
/// box (ask_in_question_box) for ask_yes_no; without a parent they use the root window of the
/// primary interpreter.
class TkDialogs : public Dialogs {
 public:
  std::optional<std::string> choose_directory(const Widget* parent, const std::string& title,
                                              const std::string& initial_dir) override;
  MessageAnswer message_box(const Widget* parent, MessageKind kind, const std::string& title,
                            const std::string& text) override;
  MessageAnswer ask_yes_no(const Widget* parent, const std::string& title,
                           const std::string& text) override;
};

/// Dialogs for tests: records every call and answers from scripted queues (a cancelled
/// folder choice and "ok"/"no" when a queue is empty). A yes/no question takes its answer
/// from the message answers too, where `MessageAnswer::dismissed` scripts a box closed
/// without a choice.
class RecordingDialogs : public Dialogs {
 public:
  /// One recorded dialog.
  struct Call {
    std::string dialog;  ///< "choose_directory", "message_box" or "ask_yes_no"
    std::string parent;  ///< path of the parent widget, empty when none
    MessageKind kind = MessageKind::info;
    std::string title;
    std::string text;         ///< message text
    std::string initial_dir;  ///< folder chooser start folder
  };

  std::optional<std::string> choose_directory(const Widget* parent, const std::string& title,
                                              const std::string& initial_dir) override;
  MessageAnswer message_box(const Widget* parent, MessageKind kind, const std::string& title,
                            const std::string& text) override;
  /// Recorded with the kind yesno.
  MessageAnswer ask_yes_no(const Widget* parent, const std::string& title,
                           const std::string& text) override;

  std::vector<Call> calls;
  std::deque<std::optional<std::string>> directory_answers;
  std::deque<MessageAnswer> message_answers;

 private:
  /// Records the call and takes the next scripted answer, `unscripted` when none is left.
  MessageAnswer record_question(const std::string& dialog, const Widget* parent, MessageKind kind,
                                const std::string& title, const std::string& text,
                                MessageAnswer unscripted);
};

/// The process-wide dialogs (TkDialogs unless replaced).
Dialogs& dialogs();
/// Replaces the process-wide dialogs; null restores TkDialogs. The object must outlive
/// its use.
void set_dialogs(Dialogs* replacement);

/// The tk_messageBox -icon and -type words of a kind.
std::pair<std::string, std::string> message_icon_and_type(MessageKind kind);
/// The answer for tk_messageBox's result word; TclError for an unknown word.
MessageAnswer parse_message_answer(const std::string& word);

}  // namespace velmar::tk
