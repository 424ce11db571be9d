#include "platform/x11_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <vector>

namespace velmar::platform {
namespace {

// Xlib reports request errors through one process-wide handler; while one of our
// requests runs, a trap records them instead of letting the default handler end the
// process. Only the event-loop thread talks to X, so plain state is enough.
int& trapped_error() {
  static int code = 0;
  return code;
}

int record_error(Display*, XErrorEvent* event) {
  trapped_error() = event->error_code;
  return 0;
}

/// Catches the X errors of the requests made while it lives.
class ErrorTrap {
 public:
  explicit ErrorTrap(Display* display) : display_(display) {
    XSync(display_, False);  // earlier errors belong to whoever made those requests
    trapped_error() = 0;
    previous_ = XSetErrorHandler(record_error);
  }
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;
  ~ErrorTrap() { finish(); }

  /// Waits for the server to answer every request and returns whether none failed.
  bool finish() {
    if (!finished_) {
      XSync(display_, False);
      XSetErrorHandler(previous_);
      finished_ = true;
      failed_ = trapped_error() != 0;
    }
    return !failed_;
  }

 private:
  Display* display_;
  XErrorHandler previous_ = nullptr;
  bool finished_ = false;
  bool failed_ = false;
};

/// The 32-bit items of a property of `type`, or std::nullopt when absent or unreadable.
std::optional<std::vector<long>> long_property(Display* display, Window window, const char* name,
                                               Atom type) {
  Atom property = XInternAtom(display, name, True);
  if (property == None) return std::nullopt;
  Atom actual_type = None;
  int actual_format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  ErrorTrap trap(display);
  int status = XGetWindowProperty(display, window, property, 0, 1024, False, type, &actual_type,
                                  &actual_format, &count, &remaining, &data);
  bool ok = trap.finish();
  std::optional<std::vector<long>> result;
  if (ok && status == Success && actual_type == type && actual_format == 32 && data != nullptr) {
    const long* items = reinterpret_cast<const long*>(data);
    result.emplace(items, items + count);
  }
  if (data != nullptr) XFree(data);
  return result;
}

}  // namespace

bool window_manager_running(Display* display) {
  if (display == nullptr) return false;
  auto check =
      long_property(display, DefaultRootWindow(display), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
  if (!check || check->empty() || (*check)[0] == 0) return false;
  Window child = static_cast<Window>((*check)[0]);
  auto self = long_property(display, child, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
  return self && !self->empty() && static_cast<Window>((*self)[0]) == child;
}

NativeWindow parent_window(Display* display, NativeWindow window) {
  if (display == nullptr || window == 0) return 0;
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  ErrorTrap trap(display);
  const Status found =
      XQueryTree(display, static_cast<Window>(window), &root, &parent, &children, &count);
  const bool ok = trap.finish() && found != 0;
  if (children != nullptr) XFree(children);
  if (!ok || parent == 0 || parent == root) return 0;
  return static_cast<NativeWindow>(parent);
}

X11WindowSystem::X11WindowSystem(Display* display) : X11WindowSystem(display, false) {}

X11WindowSystem::X11WindowSystem(Display* display, bool owned) : display_(display), owned_(owned) {}

std::unique_ptr<X11WindowSystem> X11WindowSystem::open(const std::string& name) {
  Display* display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
  if (display == nullptr) return nullptr;
  return std::unique_ptr<X11WindowSystem>(new X11WindowSystem(display, true));
}

X11WindowSystem::~X11WindowSystem() {
  if (owned_ && display_ != nullptr) XCloseDisplay(display_);
}

bool X11WindowSystem::remove_decorations(NativeWindow window) {
  if (display_ == nullptr || window == 0) return false;
  // The Motif hints record: flags, functions, decorations, input mode, status.
  // Flag 2 says "decorations are given"; decorations 0 asks for none.
  long hints[5] = {2, 0, 0, 0, 0};
  Atom motif = XInternAtom(display_, "_MOTIF_WM_HINTS", False);
  ErrorTrap trap(display_);
  XChangeProperty(display_, static_cast<Window>(window), motif, motif, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(hints), 5);
  return trap.finish();
}

std::optional<WorkArea> X11WindowSystem::work_area() {
  if (!window_manager_running(display_)) return std::nullopt;
  Window root = DefaultRootWindow(display_);
  auto areas = long_property(display_, root, "_NET_WORKAREA", XA_CARDINAL);
  if (!areas || areas->size() < 4) return std::nullopt;
  auto current = long_property(display_, root, "_NET_CURRENT_DESKTOP", XA_CARDINAL);
  long desktop = current && !current->empty() ? (*current)[0] : 0;
  if (desktop < 0 || static_cast<size_t>(desktop) >= areas->size() / 4) return std::nullopt;
  const long* area = areas->data() + 4 * desktop;
  WorkArea result{static_cast<int>(area[0]), static_cast<int>(area[1]), static_cast<int>(area[2]),
                  static_cast<int>(area[3])};
  if (result.width <= 0 || result.height <= 0) return std::nullopt;
  return result;
}

bool X11WindowSystem::minimize(NativeWindow window) {
  if (display_ == nullptr || window == 0) return false;
  ErrorTrap trap(display_);
  Status sent = XIconifyWindow(display_, static_cast<Window>(window), DefaultScreen(display_));
  return trap.finish() && sent != 0;
}

bool X11WindowSystem::composition_available() { return false; }

}  // namespace velmar::platform
