/*
 * Turns C++ calls on widgets into Tcl commands, with the widget's path as the first word or as an
 * argument of commands such as pack, winfo and wm. A constructor creates the Tk widget and then
 * attaches the object to the interpreter's life record for that path. That record holds the freed
 * child numbers, the names of the Tcl commands made for handlers, and the flags that tell whether
 * the widget is alive or disarmed. Handlers reach C++ through those commands, which check the
 * record before they call anything. An owning object disarms its record and then destroys the Tk
 * widget; a reference merely detaches.
 */
#include "tk/widget.h"

#include <cstdlib>
#include <set>

#include "tk/font.h"
#include "tk/photo.h"

namespace velmar::tk {

namespace {

/// The substitutions every event command receives, in the order of Event's fields.
constexpr const char* kEventFields = " %W %x %y %X %Y %D %K %s %b %w %h %A";

int event_int(Tcl_Obj* obj) {
  const char* text = Tcl_GetString(obj);
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  return (end == text) ? 0 : static_cast<int>(value);
}

// objv[0] is the command's own name and objv[1] to objv[12] follow kEventFields, hence the 13
// words. A change to the order there must be repeated here. With fewer words the handler gets a
// default Event.
Event parse_event(int objc, Tcl_Obj* const objv[]) {
  Event e;
  if (objc < 13) return e;
  e.widget = Tcl_GetString(objv[1]);
  e.x = event_int(objv[2]);
  e.y = event_int(objv[3]);
  e.x_root = event_int(objv[4]);
  e.y_root = event_int(objv[5]);
  e.delta = event_int(objv[6]);
  std::string keysym = Tcl_GetString(objv[7]);
  e.keysym = keysym == "??" ? std::string() : keysym;
  e.state = event_int(objv[8]);
  e.button = event_int(objv[9]);
  e.width = event_int(objv[10]);
  e.height = event_int(objv[11]);
  std::string text = Tcl_GetString(objv[12]);
  e.text = text == "??" ? std::string() : text;
  return e;
}

// Gives the stem of a child's path name: "ttk::button" becomes "button". A leading capital is
// lowered because Tk refuses window names that start with one. If nothing follows the last colon,
// "w" is used, so the name never starts with its number.
std::string kind_of(std::string_view create_command) {
  std::size_t colon = create_command.rfind(':');
  std::string kind(colon == std::string_view::npos ? create_command
                                                   : create_command.substr(colon + 1));
  if (!kind.empty() && kind[0] >= 'A' && kind[0] <= 'Z')
    kind[0] = static_cast<char>(kind[0] - 'A' + 'a');
  return kind.empty() ? "w" : kind;
}

std::vector<Value> to_values(const std::vector<double>& numbers) {
  return std::vector<Value>(numbers.begin(), numbers.end());
}

}  // namespace

// ---- Widget ----

std::unique_ptr<Widget> Widget::reference(Interp& interp, const std::string& path) {
  // Passes false for owning, so ending the returned object leaves the Tk widget in place.
  return std::unique_ptr<Widget>(new Widget(interp, path, false));
}

// The path must be known before the creation command runs, and the life record is fetched after
// it. If Tk refuses the command, the exception leaves the constructor before attach(), so the
// object is not entered in a record. The first "ttk::button" in a fresh root gets the path
// ".button1".
Widget::Widget(Widget& parent, std::string_view create_command, const Options& options)
    : TimerOwner(parent.interp()), owning_(true) {
  const std::string kind = kind_of(create_command);
  const int number = parent.take_child_number(kind);
  path_ = parent.child_path_of(kind, number);
  interp().call({std::string(create_command), path_}, map_font_options(options));
  attach();
  // Keeps the parent's record together with the kind and number, the values that identify this
  // child's place in the parent's numbering.
  life_->parent = parent.life_;
  life_->kind = kind;
  life_->number = number;
}

// Wraps a path without running a creation command. Root uses it with owning set, reference()
// without.
Widget::Widget(Interp& interp, std::string path, bool owning)
    : TimerOwner(interp), path_(std::move(path)), owning_(owning) {
  attach();
}

// The record keeps a pointer to this object, so the destructor has to take it out again while the
// record is alive.
void Widget::attach() {
  life_ = interp().life_of(path_);
  life_->timer_owners.push_back(this);
}

// The children go first, while this widget's path still exists. After that, a closed interpreter
// or a dead record means there is no Tk widget left to destroy, and the record is left untouched.
Widget::~Widget() {
  children_.clear();
  if (!interp_alive() || !life_->alive) return;
  auto& owners = life_->timer_owners;
  std::erase(owners, static_cast<TimerOwner*>(this));
  if (owning_) {
    // Destroying a widget fires its <Destroy> bindings during the call. Disarming first makes the
    // commands from event_script and command_with_args return without calling handlers, which
    // could otherwise use objects that are already ending.
    life_->disarmed = true;
    try {
      interp().call({"destroy", path_});
    } catch (const std::exception&) {
      // Gone already or the interpreter is shutting down: nothing left to free.
    }
  }
}

// The interpreter is asked first; the record counts only while the interpreter is open.
bool Widget::alive() const { return interp_alive() && life_->alive; }

// Each call uses up a number, even if no widget is then created at the path. The kind is taken as
// given, without the conversion kind_of does.
std::string Widget::child_path(std::string_view kind) {
  return child_path_of(kind, take_child_number(std::string(kind)));
}

// Reuses the lowest freed number of the same kind before it advances the counter, which is shared
// by all kinds. In a fresh parent a button gets 1 and a label 2. If 1 is then freed for buttons,
// the next button gets 1 again, but the next label gets 3.
int Widget::take_child_number(const std::string& kind) {
  std::set<int>& free = life_->free_child_numbers[kind];
  if (free.empty()) return ++life_->next_child;
  const int number = *free.begin();
  free.erase(free.begin());
  return number;
}

// The root's path is already a dot, so no second one is added: "." gives ".button1", while
// ".frame2" gives ".frame2.button1".
std::string Widget::child_path_of(std::string_view kind, int number) const {
  std::string base = path_ == "." ? std::string(".") : path_ + ".";
  return base + std::string(kind) + std::to_string(number);
}

// Puts the path in front, since Tk names a widget's command after its path. The words stay
// separate values, so text with spaces or brackets needs no quoting.
Result Widget::call(std::initializer_list<Value> words) {
  std::vector<Value> all;
  all.reserve(words.size() + 1);
  all.emplace_back(path_);
  all.insert(all.end(), words.begin(), words.end());
  return interp().call(all);
}

// Like the overload above, but the options first pass through map_font_options, as they do at
// creation. The words are taken by value so that the path can be inserted without changing the
// caller's list.
Result Widget::call(std::vector<Value> words, const Options& options) {
  words.insert(words.begin(), Value(path_));
  return interp().call(std::move(words), map_font_options(options));
}

// Returns the widget so that calls can be chained. Whatever Tk returns is dropped, so use cget to
// read an option.
Widget& Widget::configure(const Options& options) {
  call({"configure"}, options);
  return *this;
}

Result Widget::cget(const std::string& option) { return call({"cget", option}); }

// The geometry managers are Tcl commands of their own that take the path as an argument, so these
// three go straight to the interpreter. Their options are passed on without font mapping.
Widget& Widget::pack(const Options& options) {
  interp().call({"pack", "configure", path_}, options);
  return *this;
}
Widget& Widget::grid(const Options& options) {
  interp().call({"grid", "configure", path_}, options);
  return *this;
}
Widget& Widget::place(const Options& options) {
  interp().call({"place", "configure", path_}, options);
  return *this;
}
void Widget::pack_forget() { interp().call({"pack", "forget", path_}); }
// Tk remembers the grid options after this call and restores them at the next plain grid();
// grid_forget drops them.
void Widget::grid_remove() { interp().call({"grid", "remove", path_}); }
void Widget::grid_forget() { interp().call({"grid", "forget", path_}); }
void Widget::place_forget() { interp().call({"place", "forget", path_}); }
void Widget::grid_columnconfigure(int index, const Options& options) {
  interp().call({"grid", "columnconfigure", path_, index}, options);
}
void Widget::grid_rowconfigure(int index, const Options& options) {
  interp().call({"grid", "rowconfigure", path_, index}, options);
}
void Widget::grid_propagate(bool on) { interp().call({"grid", "propagate", path_, on}); }
void Widget::pack_propagate(bool on) { interp().call({"pack", "propagate", path_, on}); }

// Shared by the numeric queries below. Until Tk has laid out a window, its width and height read
// as 1, while reqwidth and reqheight can already give the requested size.
int Widget::winfo_int(const char* what) {
  return static_cast<int>(interp().call({"winfo", what, path_}).as_int());
}
int Widget::winfo_width() { return winfo_int("width"); }
int Widget::winfo_height() { return winfo_int("height"); }
int Widget::winfo_reqwidth() { return winfo_int("reqwidth"); }
int Widget::winfo_reqheight() { return winfo_int("reqheight"); }
int Widget::winfo_x() { return winfo_int("x"); }
int Widget::winfo_y() { return winfo_int("y"); }
int Widget::winfo_rootx() { return winfo_int("rootx"); }
int Widget::winfo_rooty() { return winfo_int("rooty"); }
int Widget::winfo_screenwidth() { return winfo_int("screenwidth"); }
int Widget::winfo_screenheight() { return winfo_int("screenheight"); }
int Widget::winfo_pointerx() { return winfo_int("pointerx"); }
int Widget::winfo_pointery() { return winfo_int("pointery"); }
bool Widget::winfo_ismapped() { return interp().call({"winfo", "ismapped", path_}).as_bool(); }
bool Widget::winfo_viewable() { return interp().call({"winfo", "viewable", path_}).as_bool(); }
// Returns false once the interpreter is closed, where the other queries would still call it. It
// asks Tk and not the life record.
bool Widget::winfo_exists() {
  if (!interp_alive()) return false;
  return interp().call({"winfo", "exists", path_}).as_bool();
}
// Tk gives the identifier in hexadecimal. Base 0 lets strtoll accept the prefix, so "0x1a" gives
// 26; base 10 would stop at the x and give 0.
std::int64_t Widget::winfo_id() {
  std::string text = interp().call({"winfo", "id", path_}).str();
  return static_cast<std::int64_t>(std::strtoll(text.c_str(), nullptr, 0));
}
std::string Widget::winfo_class() { return interp().call({"winfo", "class", path_}).str(); }
std::string Widget::winfo_toplevel() { return interp().call({"winfo", "toplevel", path_}).str(); }
std::vector<std::string> Widget::winfo_children() {
  return interp().call({"winfo", "children", path_}).as_strings();
}

// Does nothing on a widget that is already gone. Unlike the destructor it does not disarm the
// record first.
void Widget::destroy() {
  if (alive()) interp().call({"destroy", path_});
}
void Widget::focus_set() { interp().call({"focus", path_}); }
void Widget::focus_force() { interp().call({"focus", "-force", path_}); }
void Widget::lift() { interp().call({"raise", path_}); }
void Widget::lower() { interp().call({"lower", path_}); }

// Makes a Tcl command for the handler and returns the script that calls it with the event fields.
// The caller must pass the script to bind afterwards, because on replace the old commands are
// deleted here while Tk's binding still names them.
std::string Widget::event_script(const std::string& key, EventHandler handler, bool replace) {
  std::weak_ptr<detail::WidgetLife> life = life_;
  std::string name = interp().create_raw_command(
      [handler = std::move(handler), life](int objc, Tcl_Obj* const objv[]) {
        // The command holds the record weakly and so does not prolong its life. The lock keeps the
        // record valid during the handler, even if the handler destroys the widget.
        auto live = life.lock();
        if (!live || live->disarmed) return TCL_OK;
        EventResult result = handler(parse_event(objc, objv));
        // TCL_BREAK ends the processing of this event, so bindings on later bind tags do not run.
        return result == EventResult::stop ? TCL_BREAK : TCL_OK;
      });
  // When a handler is added, the earlier names stay, because the extended Tk binding still calls
  // their commands.
  auto& names = life_->binding_commands[key];
  if (replace) {
    for (const std::string& old : names) interp().delete_command(old);
    names.clear();
  }
  names.push_back(name);
  return name + kEventFields;
}

// The widget's own bindings are stored under the bare sequence, which is what unbind looks up.
// Other tags get a longer key, such as "tag Entry <Key>", so the two cannot replace each other's
// commands.
void Widget::bind_handler(const std::string& tag, const std::string& sequence, EventHandler handler,
                          BindMode mode) {
  bool own_tag = tag == path_;
  bool replace = mode == BindMode::replace;
  std::string key = own_tag ? sequence : "tag " + tag + " " + sequence;
  std::string script = event_script(key, std::move(handler), replace);
  // Tk drops bindings on a widget's own path along with the widget, but those on other tags
  // outlive it, so they are noted separately. The command name ends at the first space because
  // kEventFields begins with one.
  if (!own_tag) {
    std::string command = script.substr(0, script.find(' '));
    life_->tag_bindings.push_back({tag, sequence, command});
  }
  // A leading plus tells Tk to append the script to the existing binding.
  interp().call({"bind", tag, sequence, replace ? script : "+" + script});
}

// Clears the Tk binding before deleting its commands, so that no event can call a missing one. The
// sequence is looked up as text and must be spelled as it was when bound. Handlers on other tags
// are not affected.
void Widget::unbind(const std::string& sequence) {
  interp().call({"bind", path_, sequence, ""});
  auto found = life_->binding_commands.find(sequence);
  if (found == life_->binding_commands.end()) return;
  for (const std::string& name : found->second) interp().delete_command(name);
  life_->binding_commands.erase(found);
}

std::vector<std::string> Widget::bindtags() {
  return interp().call({"bindtags", path_}).as_strings();
}
// The tags form one list word, and their order is the order in which Tk runs the bindings. An
// empty list restores Tk's default tags.
void Widget::bindtags(const std::vector<std::string>& tags) {
  interp().call({"bindtags", path_, Value::List(tags.begin(), tags.end())});
}

// Unless a -when option says otherwise, Tk processes the event at once, so its handlers have run
// when this returns.
void Widget::event_generate(const std::string& sequence, const Options& options) {
  interp().call({"event", "generate", path_, sequence}, options);
}

void Widget::event_add(const std::string& virtual_event,
                       const std::vector<std::string>& sequences) {
  std::vector<Value> words = {"event", "add", virtual_event};
  words.insert(words.end(), sequences.begin(), sequences.end());
  interp().call(words);
}

// Drops the arguments Tcl supplies and returns an empty value. The result is a command name, for
// use in options such as -command.
std::string Widget::command(std::function<void()> fn) {
  return command_with_args([fn = std::move(fn)](const std::vector<std::string>&) {
    fn();
    return Value();
  });
}

// Each call makes a new Tcl command and notes its name in the life record. Once the widget is
// disarmed or its record is gone, the command returns an empty value and does not call fn.
std::string Widget::command_with_args(CommandFn fn) {
  std::weak_ptr<detail::WidgetLife> life = life_;
  std::string name =
      interp().create_command([fn = std::move(fn), life](const std::vector<std::string>& args) {
        auto live = life.lock();
        if (!live || live->disarmed) return Value();
        return fn(args);
      });
  life_->commands.push_back(name);
  return name;
}

// ---- windows ----

void TopWindow::title(const std::string& text) { interp().call({"wm", "title", path(), text}); }
std::string TopWindow::title() { return interp().call({"wm", "title", path()}).str(); }
void TopWindow::geometry(const std::string& spec) {
  interp().call({"wm", "geometry", path(), spec});
}
std::string TopWindow::geometry() { return interp().call({"wm", "geometry", path()}).str(); }
void TopWindow::minsize(int width, int height) {
  interp().call({"wm", "minsize", path(), width, height});
}
void TopWindow::maxsize(int width, int height) {
  interp().call({"wm", "maxsize", path(), width, height});
}
void TopWindow::resizable(bool width, bool height) {
  interp().call({"wm", "resizable", path(), width, height});
}
void TopWindow::overrideredirect(bool on) { interp().call({"wm", "overrideredirect", path(), on}); }
bool TopWindow::overrideredirect() {
  return interp().call({"wm", "overrideredirect", path()}).as_bool();
}
void TopWindow::attributes(const Options& options) {
  interp().call({"wm", "attributes", path()}, options);
}
Result TopWindow::attribute(const std::string& name) {
  return interp().call({"wm", "attributes", path(), name});
}
// Tk expects -default before the image names, so it is added first.
void TopWindow::iconphoto(bool for_later_windows, const std::vector<const PhotoImage*>& images) {
  std::vector<Value> words = {"wm", "iconphoto", path()};
  if (for_later_windows) words.emplace_back("-default");
  for (const PhotoImage* image : images) words.emplace_back(image->name());
  interp().call(words);
}
std::string TopWindow::state() { return interp().call({"wm", "state", path()}).str(); }
void TopWindow::state(const std::string& new_state) {
  interp().call({"wm", "state", path(), new_state});
}
void TopWindow::withdraw() { interp().call({"wm", "withdraw", path()}); }
void TopWindow::deiconify() { interp().call({"wm", "deiconify", path()}); }
void TopWindow::iconify() { interp().call({"wm", "iconify", path()}); }
void TopWindow::transient(const Widget& master) {
  interp().call({"wm", "transient", path(), master.path()});
}
// With a handler for WM_DELETE_WINDOW, Tk no longer destroys the window by itself when the user
// closes it; the handler has to do so.
void TopWindow::protocol(const std::string& name, std::function<void()> fn) {
  interp().call({"wm", "protocol", path(), name, command(std::move(fn))});
}
// Puts "wm", the subcommand and the path before the arguments, in the order Tk expects.
Result TopWindow::wm(const std::string& subcommand, std::vector<Value> args) {
  args.insert(args.begin(), {Value("wm"), Value(subcommand), Value(path())});
  return interp().call(args);
}

// Tk creates "." together with the application, so no creation command is run. The object still
// owns it, and ending it destroys the main window with all its descendants.
Root::Root(Interp& interp) : TopWindow(interp, ".", true) {}

Toplevel::Toplevel(Widget& parent, const Options& options)
    : TopWindow(parent, "toplevel", options) {}

BorderlessWindow::BorderlessWindow(Widget& parent, const Options& options)
    : Toplevel(parent, options) {
  // Tk maps a new toplevel when idle, so the flag is set before the window first appears.
  overrideredirect(true);
}

// ---- entry-like ----

std::string EntryBase::get() { return call({"get"}).str(); }
void EntryBase::insert(const Value& index, const std::string& text) {
  call({"insert", index, text});
}
// The character at last is not deleted, so 0 and "end" together clear the whole field.
void EntryBase::erase(const Value& first, const Value& last) { call({"delete", first, last}); }
// These are two separate edits: a write trace on a linked variable can see the empty text before
// the new one.
void EntryBase::set_text(const std::string& text) {
  erase(0, "end");
  insert(0, text);
}

// ---- classic widgets ----

Frame::Frame(Widget& parent, const Options& options) : Widget(parent, "frame", options) {}
Label::Label(Widget& parent, const Options& options) : Widget(parent, "label", options) {}
Button::Button(Widget& parent, const Options& options) : Widget(parent, "button", options) {}
void Button::invoke() { call({"invoke"}); }
Checkbutton::Checkbutton(Widget& parent, const Options& options)
    : Widget(parent, "checkbutton", options) {}
void Checkbutton::invoke() { call({"invoke"}); }
void Checkbutton::select() { call({"select"}); }
void Checkbutton::deselect() { call({"deselect"}); }
Entry::Entry(Widget& parent, const Options& options) : EntryBase(parent, "entry", options) {}
Spinbox::Spinbox(Widget& parent, const Options& options) : EntryBase(parent, "spinbox", options) {}
Scrollbar::Scrollbar(Widget& parent, const Options& options)
    : Widget(parent, "scrollbar", options) {}

Text::Text(Widget& parent, const Options& options) : Widget(parent, "text", options) {}
// Leaving the tags word out differs from passing an empty list. Without it, Tk gives the new text
// the tags present on both sides of the insertion point.
void Text::insert(const Value& index, const std::string& text,
                  const std::vector<std::string>& tags) {
  if (tags.empty()) {
    call({"insert", index, text});
  } else {
    call({"insert", index, text, Value::List(tags.begin(), tags.end())});
  }
}
// The character at last is excluded. Tk keeps a newline at the end of the text, so reading up to
// "end" includes it, while "end-1c" leaves it out.
std::string Text::get(const Value& first, const Value& last) {
  return call({"get", first, last}).str();
}
void Text::erase(const Value& first, const Value& last) { call({"delete", first, last}); }
void Text::see(const Value& index) { call({"see", index}); }

Canvas::Canvas(Widget& parent, const Options& options) : Widget(parent, "canvas", options) {}
// Appends each coordinate as a word of its own and returns the id Tk gives the new item, which the
// other item methods accept.
int Canvas::create(const std::string& type, const std::vector<double>& coords,
                   const Options& options) {
  std::vector<Value> words = {"create", type};
  for (double c : coords) words.emplace_back(c);
  return static_cast<int>(call(std::move(words), options).as_int());
}
void Canvas::delete_items(const Value& tag_or_id) { call({"delete", tag_or_id}); }
void Canvas::itemconfigure(const Value& tag_or_id, const Options& options) {
  call({"itemconfigure", tag_or_id}, options);
}
Result Canvas::itemcget(const Value& tag_or_id, const std::string& option) {
  return call({"itemcget", tag_or_id, option});
}
void Canvas::coords(const Value& tag_or_id, const std::vector<double>& coords) {
  // Here the coordinates travel as one list word, a form Tk accepts as well as separate words.
  call({"coords", tag_or_id, Value(to_values(coords))});
}
std::vector<double> Canvas::coords(const Value& tag_or_id) {
  std::vector<double> out;
  for (const Result& item : call({"coords", tag_or_id}).as_list()) out.push_back(item.as_double());
  return out;
}
void Canvas::move(const Value& tag_or_id, double dx, double dy) {
  call({"move", tag_or_id, dx, dy});
}
// The result is empty if no item matches, so check its size before reading the left, top, right
// and bottom edges.
std::vector<int> Canvas::bbox(const Value& tag_or_id) {
  std::vector<int> out;
  for (const Result& item : call({"bbox", tag_or_id}).as_list()) {
    out.push_back(static_cast<int>(item.as_int()));
  }
  return out;
}
// The ids come in stacking order, lowest item first.
std::vector<int> Canvas::find_withtag(const Value& tag_or_id) {
  std::vector<int> out;
  for (const Result& item : call({"find", "withtag", tag_or_id}).as_list()) {
    out.push_back(static_cast<int>(item.as_int()));
  }
  return out;
}
// The "item " prefix, as in "item dot <Button-1>", keeps these commands apart from the canvas's
// own window bindings. No tag binding is noted, because item bindings belong to the canvas and go
// with it.
void Canvas::tag_bind_handler(const Value& tag_or_id, const std::string& sequence,
                              EventHandler handler, BindMode mode) {
  bool replace = mode == BindMode::replace;
  std::string key = "item " + tag_or_id.to_text() + " " + sequence;
  std::string script = event_script(key, std::move(handler), replace);
  call({"bind", tag_or_id, sequence, replace ? script : "+" + script});
}

// ---- themed widgets ----

TtkFrame::TtkFrame(Widget& parent, const Options& options)
    : Widget(parent, "ttk::frame", options) {}
TtkLabel::TtkLabel(Widget& parent, const Options& options)
    : Widget(parent, "ttk::label", options) {}
TtkButton::TtkButton(Widget& parent, const Options& options)
    : Widget(parent, "ttk::button", options) {}
void TtkButton::invoke() { call({"invoke"}); }
TtkCheckbutton::TtkCheckbutton(Widget& parent, const Options& options)
    : Widget(parent, "ttk::checkbutton", options) {}
void TtkCheckbutton::invoke() { call({"invoke"}); }
TtkEntry::TtkEntry(Widget& parent, const Options& options)
    : EntryBase(parent, "ttk::entry", options) {}
TtkSpinbox::TtkSpinbox(Widget& parent, const Options& options)
    : EntryBase(parent, "ttk::spinbox", options) {}
void TtkSpinbox::set(const Value& value) { call({"set", value}); }
Combobox::Combobox(Widget& parent, const Options& options)
    : EntryBase(parent, "ttk::combobox", options) {}
// Gives -1 if the text is not among the listed values.
int Combobox::current() { return static_cast<int>(call({"current"}).as_int()); }
void Combobox::current(int index) { call({"current", index}); }
// Accepts text outside the listed values too, after which current() gives -1.
void Combobox::set(const std::string& value) { call({"set", value}); }
Progressbar::Progressbar(Widget& parent, const Options& options)
    : Widget(parent, "ttk::progressbar", options) {}
TtkScrollbar::TtkScrollbar(Widget& parent, const Options& options)
    : Widget(parent, "ttk::scrollbar", options) {}
Labelframe::Labelframe(Widget& parent, const Options& options)
    : Widget(parent, "ttk::labelframe", options) {}
Separator::Separator(Widget& parent, const Options& options)
    : Widget(parent, "ttk::separator", options) {}

Treeview::Treeview(Widget& parent, const Options& options)
    : Widget(parent, "ttk::treeview", options) {}
// An empty parent_item means the invisible root item. Tk makes up the returned id unless the
// options contain -id.
std::string Treeview::insert(const std::string& parent_item, const Value& index,
                             const Options& options) {
  return call({"insert", parent_item, index}, options).str();
}
// The items go as one list word, and Tk removes their descendants with them.
void Treeview::delete_items(const std::vector<std::string>& items) {
  call({"delete", Value::List(items.begin(), items.end())});
}
std::vector<std::string> Treeview::children(const std::string& item) {
  return call({"children", item}).as_strings();
}
void Treeview::item(const std::string& item, const Options& options) {
  call({"item", item}, options);
}
// Reads a single option, while the overload above changes options.
Result Treeview::item(const std::string& item, const std::string& option) {
  return call({"item", item, option});
}
std::vector<std::string> Treeview::selection() { return call({"selection"}).as_strings(); }
// Replaces the former selection, so an empty list clears it.
void Treeview::selection_set(const std::vector<std::string>& items) {
  call({"selection", "set", Value::List(items.begin(), items.end())});
}
// Here and in column(), "#0" names the tree column.
void Treeview::heading(const std::string& column, const Options& options) {
  call({"heading", column}, options);
}
void Treeview::column(const std::string& column, const Options& options) {
  call({"column", column}, options);
}

}  // namespace velmar::tk
