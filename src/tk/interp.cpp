/*
 * Runs a Tcl interpreter with Tk and keeps C++ callbacks, timers and widget records in step with
 * Tk's windows. Calls go out through Interp::call, which converts the words, evaluates them and
 * returns a Result or throws. Calls come in through run_command, which runs the stored function
 * and passes exceptions to report_callback_error. life_of makes one record per window path and
 * watches that window; its destruction moves the record from lives_ to dead_, and an idle call
 * then frees its commands through forget_widget.
 */
#include "tk/interp.h"

#include <tk.h>

#include <iostream>

#include "base/startup_trace.h"
#include "tk/combobox_lists.h"
#include "tk/font.h"
#include "tk/timer.h"
#include "tk/widget.h"

namespace velmar::tk {

/// Grants the C callbacks of this file access to the interpreter's bookkeeping.
struct InterpAccess {
  // Erasing the record at once lets a new widget at the same path get a fresh one, while the local
  // pointer keeps the old one valid for the rest of the function. The owners are moved out first,
  // so the loop stays valid even if cancel_timers edits the record's list.
  static void destroyed(Interp& interp, const std::string& path) {
    auto found = interp.lives_.find(path);
    if (found == interp.lives_.end()) return;
    std::shared_ptr<detail::WidgetLife> life = found->second;
    interp.lives_.erase(found);
    life->alive = false;
    std::vector<TimerOwner*> owners = std::move(life->timer_owners);
    for (TimerOwner* owner : owners) owner->cancel_timers();
    // The widget's own <Destroy> bindings run after this handler, so its commands are
    // freed at the next idle moment.
    interp.dead_.push_back(std::move(life));
    // One idle call serves every record queued before it runs: destroying four recorded widgets
    // together queues four records but a single call.
    if (!interp.cleanup_scheduled_) {
      interp.cleanup_scheduled_ = true;
      Tcl_DoWhenIdle(free_dead_widgets, &interp);
    }
  }

  static void free_dead_widgets(ClientData data) {
    auto& interp = *static_cast<Interp*>(data);
    // The flag is cleared and the batch taken out before any work, so a widget destroyed during
    // the loop goes into a new batch with its own idle call.
    interp.cleanup_scheduled_ = false;
    std::vector<std::shared_ptr<detail::WidgetLife>> dead = std::move(interp.dead_);
    interp.dead_.clear();
    for (auto& life : dead) interp.forget_widget(*life);
  }
};

namespace {

Interp* g_primary = nullptr;

// Exactly one of `fn` and `raw` is set. The Tcl command owns the record, and free_command deletes
// it when the command goes.
struct CommandRecord {
  Interp* interp;
  CommandFn fn;
  RawCommandFn raw;
};

/// Client data of the handler that notices a widget's destruction.
struct DestroyWatch {
  Interp* interp;
  std::string path;
  Tk_Window window;
};

std::string obj_text(Tcl_Obj* obj) {
  int length = 0;
  const char* text = Tcl_GetStringFromObj(obj, &length);
  return std::string(text, static_cast<std::size_t>(length));
}

int run_command(ClientData data, Tcl_Interp* raw, int objc, Tcl_Obj* const objv[]) {
  auto* record = static_cast<CommandRecord*>(data);
  try {
    // A raw body's completion code goes straight back to Tcl, which is how a binding can answer
    // TCL_BREAK; the other bodies can only end in TCL_OK.
    if (record->raw) return record->raw(objc, objv);
    std::vector<std::string> args;
    args.reserve(static_cast<std::size_t>(objc > 0 ? objc - 1 : 0));
    for (int i = 1; i < objc; ++i) args.push_back(obj_text(objv[i]));
    Value result = record->fn(args);
    Tcl_SetObjResult(raw, to_tcl(result));
  } catch (...) {
    // No error may cross back into Tcl's C frames: every one goes to the error handler.
    record->interp->report_callback_error(std::current_exception());
    // Drops any partial result, so the calling script sees an empty value and continues.
    Tcl_ResetResult(raw);
  }
  return TCL_OK;
}

void free_command(ClientData data) { delete static_cast<CommandRecord*>(data); }

// The mask also delivers moves, resizes and mapping, hence the filter. The handler must be removed
// before its client data is deleted, and the fields are copied out because they are needed after
// that.
void watch_structure(ClientData data, XEvent* event) {
  if (event->type != DestroyNotify) return;
  auto* watch = static_cast<DestroyWatch*>(data);
  Tk_DeleteEventHandler(watch->window, StructureNotifyMask, watch_structure, data);
  Interp* interp = watch->interp;
  std::string path = watch->path;
  delete watch;
  InterpAccess::destroyed(*interp, path);
}

/// Removes the line `command ...` that a binding added from the script of tag/sequence.
void remove_binding_line(Interp& interp, const detail::TagBinding& binding) {
  try {
    std::string script = interp.call({"bind", binding.tag, binding.sequence}).str();
    std::string kept;
    std::size_t start = 0;
    while (start <= script.size()) {
      std::size_t end = script.find('\n', start);
      if (end == std::string::npos) end = script.size();
      std::string line = script.substr(start, end - start);
      // The space after the name matters: without it, removing velmar_cmd1 would also remove the
      // line of velmar_cmd12. Lines of other bindings are kept in their order.
      if (line.rfind(binding.command + " ", 0) != 0 && line != binding.command && !line.empty()) {
        if (!kept.empty()) kept += '\n';
        kept += line;
      }
      start = end + 1;
    }
    // When no line is left, `kept` is empty and Tk drops the binding altogether.
    interp.call({"bind", binding.tag, binding.sequence, kept});
  } catch (const TclError&) {
    // The tag may be gone with the interpreter; nothing to clean then.
  }
}

}  // namespace

// ---- Result ----

Result::Result(const Interp& interp, Tcl_Obj* obj) : interp_(&interp), obj_(obj) {
  // Holding a reference keeps the value after the interpreter's next command replaces its result;
  // a new object from to_tcl gets its first owner here.
  Tcl_IncrRefCount(obj_);
}
Result::Result(const Result& other) : interp_(other.interp_), obj_(other.obj_) {
  Tcl_IncrRefCount(obj_);
}
Result& Result::operator=(const Result& other) {
  // The new object is retained before the old one is released, so assigning a Result to itself
  // cannot free the object in between.
  Tcl_IncrRefCount(other.obj_);
  Tcl_DecrRefCount(obj_);
  interp_ = other.interp_;
  obj_ = other.obj_;
  return *this;
}
Result::~Result() { Tcl_DecrRefCount(obj_); }

std::string Result::str() const { return obj_text(obj_); }

std::int64_t Result::as_int() const {
  interp_->check_thread();
  Tcl_WideInt value = 0;
  if (Tcl_GetWideIntFromObj(interp_->raw(), obj_, &value) != TCL_OK) throw tcl_error(*interp_);
  return static_cast<std::int64_t>(value);
}

double Result::as_double() const {
  interp_->check_thread();
  double value = 0;
  if (Tcl_GetDoubleFromObj(interp_->raw(), obj_, &value) != TCL_OK) throw tcl_error(*interp_);
  return value;
}

bool Result::as_bool() const {
  interp_->check_thread();
  int value = 0;
  if (Tcl_GetBooleanFromObj(interp_->raw(), obj_, &value) != TCL_OK) throw tcl_error(*interp_);
  return value != 0;
}

std::vector<Result> Result::as_list() const {
  interp_->check_thread();
  int count = 0;
  Tcl_Obj** items = nullptr;
  if (Tcl_ListObjGetElements(interp_->raw(), obj_, &count, &items) != TCL_OK) {
    throw tcl_error(*interp_);
  }
  std::vector<Result> out;
  out.reserve(static_cast<std::size_t>(count));
  // The array belongs to the list object, but each Result takes its own reference, so the elements
  // may outlive the list.
  for (int i = 0; i < count; ++i) out.emplace_back(*interp_, items[i]);
  return out;
}

std::vector<std::string> Result::as_strings() const {
  std::vector<std::string> out;
  for (const Result& item : as_list()) out.push_back(item.str());
  return out;
}

bool Result::empty() const {
  int length = 0;
  Tcl_GetStringFromObj(obj_, &length);
  return length == 0;
}

// ---- Interp ----

TclError tcl_error(const Interp& interp, const std::string& context) {
  // Reads the current result, so this must run before another Tcl call overwrites the message.
  std::string message = interp.error_text();
  return TclError(context.empty() ? message : context + message);
}

Interp::Interp() : thread_(std::this_thread::get_id()), alive_(std::make_shared<bool>(true)) {
  ensure_tcl_started();
  interp_ = Tcl_CreateInterp();
  // Tk_Init reads these variables for the application's name and options, so they are set before
  // it.
  Tcl_SetVar2(interp_, "argv0", nullptr, "velmar", TCL_GLOBAL_ONLY);
  Tcl_SetVar2(interp_, "argv", nullptr, "", TCL_GLOBAL_ONLY);
  Tcl_SetVar2(interp_, "argc", nullptr, "0", TCL_GLOBAL_ONLY);
  Tcl_SetVar2(interp_, "tcl_interactive", nullptr, "0", TCL_GLOBAL_ONLY);
  if (Tcl_Init(interp_) != TCL_OK) {
    // The text is copied before the interpreter holding it is deleted. The deletion has to happen
    // here, because a constructor that throws never reaches the destructor.
    std::string message = error_text();
    Tcl_DeleteInterp(interp_);
    throw TclError("Tcl 初始化失败：" + message);
  }
  mark_startup_phase("tcl_init");
  if (Tk_Init(interp_) != TCL_OK) {
    std::string message = error_text();
    Tcl_DeleteInterp(interp_);
    throw TclError("Tk 初始化失败：" + message);
  }
  Tcl_SetSystemEncoding(interp_, "utf-8");
  route_background_errors();
  mark_startup_phase("tk_init");
  apply_ui_fonts(*this);
  mark_startup_phase("fonts");
  widen_combobox_lists(*this);
  root_ = Widget::reference(*this, ".");
  // A later interpreter does not take over while an earlier one holds the place.
  if (g_primary == nullptr) g_primary = this;
}

Interp::~Interp() {
  if (g_primary == this) g_primary = nullptr;
  // Iterates over a copy, since an owner may unregister itself while its timers are cancelled.
  for (TimerOwner* owner : std::set<TimerOwner*>(timer_owners_)) owner->cancel_timers();
  // Destroying the windows runs their handlers and <Destroy> bindings while `alive_` is still
  // true, so those can still call Tcl. It also fills dead_ and may schedule the idle cleanup,
  // which is cancelled next because it would run with a pointer to an interpreter that is gone.
  if (Tk_Window main = Tk_MainWindow(interp_)) Tk_DestroyWindow(main);
  if (cleanup_scheduled_) Tcl_CancelIdleCall(InterpAccess::free_dead_widgets, this);
  dead_.clear();
  root_.reset();
  *alive_ = false;
  // A second round catches timers armed during the destruction above.
  for (TimerOwner* owner : std::set<TimerOwner*>(timer_owners_)) owner->cancel_timers();
  timer_owners_.clear();
  lives_.clear();
  // Deletes the remaining commands too, and with them their CommandRecords.
  Tcl_DeleteInterp(interp_);
}

void Interp::route_background_errors() {
  // Errors of Tcl-level scripts run by the event loop reach the callback error handler
  // instead of Tk's error dialog.
  std::string handler = create_command([this](const std::vector<std::string>& args) {
    // Tcl passes the message and then a dictionary of return options; only the message is used.
    std::string message = args.empty() ? std::string("Tcl 后台错误") : args[0];
    report_callback_error(std::make_exception_ptr(TclError(message)));
    return Value();
  });
  call({"interp", "bgerror", "", handler});
}

void Interp::check_thread() const {
  if (std::this_thread::get_id() != thread_) {
    throw WrongThreadError("界面只能由创建它的线程操作");
  }
}

std::string Interp::error_text() const { return Tcl_GetStringResult(interp_); }

Result Interp::call(std::initializer_list<Value> words) { return call(std::vector<Value>(words)); }

Result Interp::call(const std::vector<Value>& words) {
  check_thread();
  if (!*alive_) throw TclError("Tcl 解释器已关闭");
  std::vector<Tcl_Obj*> objs;
  objs.reserve(words.size());
  for (const Value& word : words) {
    Tcl_Obj* obj = to_tcl(word);
    // New objects start at count zero, so each is held until the evaluation ends and then
    // released, also when the command failed.
    Tcl_IncrRefCount(obj);
    objs.push_back(obj);
  }
  // The words are passed as they are, without substitution, so spaces, `$` or `[` in a text stay
  // literal. The command runs at global level even when called from inside a Tcl procedure.
  int code = Tcl_EvalObjv(interp_, static_cast<int>(objs.size()), objs.data(), TCL_EVAL_GLOBAL);
  for (Tcl_Obj* obj : objs) Tcl_DecrRefCount(obj);
  if (code == TCL_ERROR) throw tcl_error(*this);
  return Result(*this, Tcl_GetObjResult(interp_));
}

Result Interp::call(std::vector<Value> words, const Options& options) {
  // Each option adds two words: three words and one option make a command of five.
  for (const auto& [name, value] : options) {
    words.emplace_back(name);
    words.push_back(value);
  }
  return call(words);
}

Result Interp::make_result(const Value& value) const { return Result(*this, to_tcl(value)); }

std::string Interp::create_command(CommandFn fn) {
  check_thread();
  std::string name = "velmar_cmd" + std::to_string(next_serial());
  auto* record = new CommandRecord{this, std::move(fn), {}};
  // From here Tcl owns the record, so nothing in C++ deletes it directly.
  Tcl_CreateObjCommand(interp_, name.c_str(), run_command, record, free_command);
  return name;
}

std::string Interp::create_raw_command(RawCommandFn fn) {
  check_thread();
  std::string name = "velmar_cmd" + std::to_string(next_serial());
  auto* record = new CommandRecord{this, {}, std::move(fn)};
  Tcl_CreateObjCommand(interp_, name.c_str(), run_command, record, free_command);
  return name;
}

void Interp::delete_command(const std::string& name) {
  check_thread();
  if (*alive_) Tcl_DeleteCommand(interp_, name.c_str());
}

// Each pass sleeps until there is something to do, and the root is checked between events. The
// loop can end with the idle cleanup still pending; the destructor deals with that.
void Interp::mainloop() {
  check_thread();
  while (has_root()) Tcl_DoOneEvent(0);
}

void Interp::update() { call({"update"}); }
void Interp::update_idletasks() { call({"update", "idletasks"}); }

bool Interp::has_root() const {
  check_thread();
  return *alive_ && Tk_MainWindow(interp_) != nullptr;
}

Widget& Interp::root() { return *root_; }

void Interp::set_callback_error_handler(std::function<void(std::exception_ptr)> handler) {
  error_handler_ = std::move(handler);
}

void Interp::report_callback_error(std::exception_ptr error) noexcept {
  try {
    if (error_handler_) {
      error_handler_(error);
      return;
    }
    std::cerr << "界面回调出错：" << exception_message(error) << std::endl;
  } catch (...) {
    // The reporter is noexcept: a failing handler is noted on the error stream alone.
    std::cerr << "界面回调出错，且错误处理本身失败" << std::endl;
  }
}

Interp* Interp::primary() { return g_primary; }

std::shared_ptr<detail::WidgetLife> Interp::life_of(const std::string& path) {
  check_thread();
  auto found = lives_.find(path);
  if (found != lives_.end()) return found->second;
  Tk_Window main = Tk_MainWindow(interp_);
  Tk_Window window = main ? Tk_NameToWindow(interp_, path.c_str(), main) : nullptr;
  if (window == nullptr) throw TclError("没有这个窗口：" + path);
  auto life = std::make_shared<detail::WidgetLife>();
  life->path = path;
  // The watch belongs to the event handler and is freed by watch_structure. Since a known path
  // returns earlier, a window gets only one.
  auto* watch = new DestroyWatch{this, path, window};
  Tk_CreateEventHandler(window, StructureNotifyMask, watch_structure, watch);
  lives_[path] = life;
  return life;
}

// A number returns only if the parent still lives, the number is above 0 and no command bears the
// path, for a new widget may have taken the name already.
void Interp::forget_widget(detail::WidgetLife& life) {
  // The name goes back to the parent once nothing answers to it any more.
  if (const std::shared_ptr<detail::WidgetLife> parent = life.parent.lock();
      parent && parent->alive && life.number > 0 &&
      Tcl_FindCommand(interp_, life.path.c_str(), nullptr, 0) == nullptr)
    parent->free_child_numbers[life.kind].insert(life.number);
  std::vector<std::string> commands = std::move(life.commands);
  for (auto& [sequence, names] : life.binding_commands) {
    commands.insert(commands.end(), names.begin(), names.end());
  }
  life.binding_commands.clear();
  std::vector<detail::TagBinding> tags = std::move(life.tag_bindings);
  // Binding lines go before the commands, so no tag is left with a script that calls a command
  // deleted below.
  for (const detail::TagBinding& binding : tags) remove_binding_line(*this, binding);
  for (const std::string& name : commands) Tcl_DeleteCommand(interp_, name.c_str());
}

// The set holds plain pointers that the destructor and pending_timers follow, so an owner must be
// removed before it ends.
void Interp::add_timer_owner(TimerOwner* owner) { timer_owners_.insert(owner); }
void Interp::remove_timer_owner(TimerOwner* owner) { timer_owners_.erase(owner); }

std::size_t Interp::pending_timers() const {
  std::size_t pending = 0;
  for (const TimerOwner* owner : timer_owners_) pending += owner->pending_timers();
  return pending;
}

}  // namespace velmar::tk
