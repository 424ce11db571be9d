#pragma once

#include <tcl.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/errors.h"
#include "tk/value.h"

namespace velmar::tk {

/// An error reported by Tcl or Tk; the message is Tcl's own error text.
class TclError : public velmar::Error {
 public:
  using velmar::Error::Error;
};

/// Raised when a thread other than the interpreter's own calls into Tcl/Tk.
class WrongThreadError : public velmar::Error {
 public:
  using velmar::Error::Error;
};

class Interp;
class Widget;
class TimerOwner;

/// A Tcl value returned by a command, read as the type the caller expects. Holds a
/// reference to the Tcl object; use it on the interpreter's thread only.
class Result {
 public:
  Result(const Interp& interp, Tcl_Obj* obj);
  Result(const Result& other);
  Result& operator=(const Result& other);
  ~Result();

  std::string str() const;
  /// The value as an integer; TclError when it is not one.
  std::int64_t as_int() const;
  /// The value as a real; TclError when it is not one.
  double as_double() const;
  /// The value as a Tcl boolean (1/0, true/false, yes/no, on/off); TclError otherwise.
  bool as_bool() const;
  /// The elements of the value as a Tcl list; TclError when it is not a list.
  std::vector<Result> as_list() const;
  std::vector<std::string> as_strings() const;
  bool empty() const;
  Tcl_Obj* obj() const { return obj_; }

 private:
  const Interp* interp_;
  Tcl_Obj* obj_;
};

/// The body of a Tcl command implemented in C++: receives the words after the command
/// name as text and returns the command's result.
using CommandFn = std::function<Value(const std::vector<std::string>& args)>;

/// A command body with the raw Tcl words (objv[0] is the command name); returns a Tcl
/// completion code (TCL_OK, TCL_BREAK, ...).
using RawCommandFn = std::function<int(int objc, Tcl_Obj* const objv[])>;

namespace detail {

/// A binding this widget made on a binding tag other than its own path (a class or
/// "all"); removed from that tag when the widget goes.
struct TagBinding {
  std::string tag;
  std::string sequence;
  std::string command;
};

/// What the binding knows about one live Tk widget: its callbacks (freed when the widget
/// is destroyed), its timer owners (cancelled then) and the counter for child names.
struct WidgetLife {
  std::string path;
  bool alive = true;
  /// Set when the owning C++ handle ends: its callbacks no longer run, also not for the
  /// <Destroy> events of the widget's own destruction.
  bool disarmed = false;
  int next_child = 0;
  /// Numbers of this widget's children, by kind, that are free again: the children that
  /// carried them are gone. A new child takes the smallest, so that the names of widgets
  /// made and destroyed over and over repeat (Tk keeps every distinct name it is given
  /// until the process ends).
  std::map<std::string, std::set<int>> free_child_numbers;
  /// Where this widget's name came from when its parent chose it: the parent's record and
  /// the kind and number, which go back to the parent once this widget is gone.
  std::weak_ptr<WidgetLife> parent;
  std::string kind;
  int number = 0;
  std::vector<std::string> commands;
  std::map<std::string, std::vector<std::string>> binding_commands;
  std::vector<TagBinding> tag_bindings;
  std::vector<TimerOwner*> timer_owners;
};

}  // namespace detail

/// One Tcl interpreter with Tk loaded and its root window ".". Only the thread that
/// created it may use it (and every widget, variable, image and timer made with it);
/// other threads reach the window through a UiQueue. It must outlive nothing that uses
/// it: objects left over after it ends turn inert.
class Interp {
 public:
  /// Creates Tcl and Tk; TclError when either cannot start (no display, missing library).
  Interp();
  ~Interp();
  Interp(const Interp&) = delete;
  Interp& operator=(const Interp&) = delete;

  /// Runs one command given as separate words.
  Result call(std::initializer_list<Value> words);
  Result call(const std::vector<Value>& words);
  /// Runs `words` followed by the option pairs of `options`.
  Result call(std::vector<Value> words, const Options& options);

  /// Throws WrongThreadError unless called on the interpreter's thread.
  void check_thread() const;
  Tcl_Interp* raw() const { return interp_; }
  /// The empty result of this interpreter as a Result (for default values).
  Result make_result(const Value& value) const;

  /// Registers a Tcl command running `fn`; it lives until delete_command or the end of
  /// the interpreter. Returns its unique name.
  std::string create_command(CommandFn fn);
  std::string create_raw_command(RawCommandFn fn);
  void delete_command(const std::string& name);

  /// Runs the event loop until the root window is destroyed.
  void mainloop();
  void update();
  void update_idletasks();
  /// Whether the root window still exists.
  bool has_root() const;

  /// A handle on the root window "." that does not destroy it.
  Widget& root();

  /// Errors thrown by C++ callbacks (events, timers, commands, traces) are handed to this
  /// handler instead of crossing Tcl's C code; the default writes them to standard error.
  void set_callback_error_handler(std::function<void(std::exception_ptr)> handler);
  void report_callback_error(std::exception_ptr error) noexcept;

  /// The first interpreter of the process still alive (for process-wide services such as
  /// the default dialogs), or null.
  static Interp* primary();

  /// True while the interpreter lives; objects that may outlive it keep this.
  std::shared_ptr<const bool> alive_token() const { return alive_; }

  /// Internal: the life record of the widget at `path` (created on first use).
  std::shared_ptr<detail::WidgetLife> life_of(const std::string& path);
  /// Internal: timer owners register so that the end of the interpreter cancels them.
  void add_timer_owner(TimerOwner* owner);
  void remove_timer_owner(TimerOwner* owner);
  /// The timers of every timer owner on this interpreter still to fire (Tcl's `after info`
  /// does not list them): what a closed window left armed shows here.
  std::size_t pending_timers() const;
  /// Internal: a unique number for names of commands, variables, images and widgets.
  std::uint64_t next_serial() { return ++serial_; }
  /// Internal: the error text of the last failed Tcl call.
  std::string error_text() const;

 private:
  void route_background_errors();
  void forget_widget(detail::WidgetLife& life);

  Tcl_Interp* interp_ = nullptr;
  std::thread::id thread_;
  std::shared_ptr<bool> alive_;
  std::uint64_t serial_ = 0;
  std::map<std::string, std::shared_ptr<detail::WidgetLife>> lives_;
  std::vector<std::shared_ptr<detail::WidgetLife>> dead_;
  bool cleanup_scheduled_ = false;
  std::set<TimerOwner*> timer_owners_;
  std::function<void(std::exception_ptr)> error_handler_;
  std::unique_ptr<Widget> root_;

  friend struct InterpAccess;
};

/// Builds a TclError from the interpreter's current error result, prefixed by `context`
/// when given.
TclError tcl_error(const Interp& interp, const std::string& context = {});

/// Prepares the Tcl library of the process (once); needed before Tcl objects are used.
void ensure_tcl_started();

/// Converts a Value into a new Tcl object (reference count zero).
Tcl_Obj* to_tcl(const Value& value);

}  // namespace velmar::tk
