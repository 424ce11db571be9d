#pragma once

// Support for running the real program in a sandbox (header only; used by the end-to-end
// test and the start-up benchmark, not by the program): a copy of the program in a folder
// of its own with private per-user and lock folders, the service stand-in on a free
// loopback port, and X11 look-ups of the program's windows.

#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/atomic_file.h"
#include "base/json.h"
#include "base/text.h"
#include "platform/process.h"
#include "testing/temp_dir.h"
#include "testing/xvfb_fixture.h"

// Xlib's macros (None, Bool, Status) clash with other headers: keep it last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace velmar::sandbox {

namespace fs = std::filesystem;

/// The main window's title.
inline constexpr const char* kWindowTitle = "VelmarAI 2026v03.10";

/// A started child process, stopped (SIGTERM, then SIGKILL) when still running at the end.
class Child {
 public:
  explicit Child(int pid) : pid_(pid) {}
  ~Child() {
    if (pid_ <= 0 || code_) return;
    ::kill(pid_, SIGTERM);
    if (!wait_for_exit(5.0)) {
      ::kill(pid_, SIGKILL);
      wait_for_exit(5.0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  int pid() const { return pid_; }

  /// The exit code once the child has ended (128 + signal for a signal), polled up to
  /// `seconds`; nullopt while it still runs.
  std::optional<int> wait_for_exit(double seconds) {
    wait_until([this] { return poll(); }, seconds);
    return code_;
  }
  bool running() { return !poll(); }

 private:
  bool poll() {
    if (code_) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return code_.has_value();
  }

  int pid_;
  std::optional<int> code_;
};

/// The whole file, or "" when it cannot be read.
inline std::string read_or_empty(const fs::path& path) {
  try {
    return read_file_bytes(path);
  } catch (const std::exception&) {
    return {};
  }
}

/// The title of `window`: _NET_WM_NAME (UTF-8), else WM_NAME.
inline std::string window_title(Display* display, Window window) {
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  const Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  std::string title;
  if (XGetWindowProperty(display, window, net_name, 0, 1024, False, utf8, &type, &format, &items,
                         &after, &data) == Success &&
      data != nullptr) {
    title.assign(reinterpret_cast<char*>(data), items);
  }
  if (data) XFree(data);
  if (!title.empty()) return title;
  char* name = nullptr;
  if (XFetchName(display, window, &name) && name != nullptr) {
    title = name;
    XFree(name);
  }
  return title;
}

/// The first viewable window below `parent` whose title is `title`, or 0; the walk of
/// `find_viewable`.
inline Window find_viewable_below(Display* display, Window parent, const std::string& title) {
  Window root = 0, up = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, parent, &root, &up, &children, &count)) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < count && found == 0; ++i) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, children[i], &attributes) &&
        attributes.map_state == IsViewable && window_title(display, children[i]) == title) {
      found = children[i];
    } else {
      found = find_viewable_below(display, children[i], title);
    }
  }
  if (children) XFree(children);
  return found;
}

/// Takes no notice of an X error: a window the program destroys while the tree is walked
/// answers the walk's requests with BadWindow, which would otherwise end the process.
inline int ignore_x_error(Display*, XErrorEvent*) { return 0; }

/// The first viewable window below `parent` whose title is `title`, or 0. Windows that go
/// while the tree is walked are passed over.
inline Window find_viewable(Display* display, Window parent, const std::string& title) {
  XSync(display, False);
  const XErrorHandler previous = XSetErrorHandler(ignore_x_error);
  const Window found = find_viewable_below(display, parent, title);
  XSync(display, False);
  XSetErrorHandler(previous);
  return found;
}

/// Asks `window` to close as a window manager's close button does (WM_DELETE_WINDOW).
inline void request_close(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}

/// A copy of the program at `program_binary` (the sandboxed build, which takes its lock under
/// VELMAR_SANDBOX_TEMP_ROOT, or a benchmark's driver of it) and of the "ui_assets" in
/// `assets_folder` (empty: the folder of `program_binary`) in a program folder of its own,
/// with its own per-user folders and temporary root, and the stand-in at `standin_binary`.
class ProgramSandbox {
 public:
  ProgramSandbox(const fs::path& program_binary, fs::path standin_binary,
                 const fs::path& assets_folder = {})
      : standin_binary_(std::move(standin_binary)) {
    for (const char* folder : {"program", "home", "roaming", "local", "runtime", "tmp"}) {
      fs::create_directories(root_ / folder);
    }
    fs::permissions(root_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    fs::copy_file(program_binary, program_);
    // The pictures the program folder ships, so that the copy shows what a build shows.
    const fs::path assets =
        (assets_folder.empty() ? program_binary.parent_path() : assets_folder) / "ui_assets";
    if (fs::is_directory(assets)) {
      fs::copy(assets, program_folder() / "ui_assets", fs::copy_options::recursive);
    }
  }

  /// Starts the stand-in (extra flags in `flags`), waits up to `seconds` for its port and
  /// writes the runtime file beside the program pointing its image and video services at it
  /// (as scripts/run.sh does). False when it did not start.
  bool start_standin(const std::vector<std::string>& flags, double seconds) {
    std::vector<std::string> argv = {
        standin_binary_.string(), "--port", "0", "--port-file", port_file(), "--request-log",
        requests_log().string()};
    argv.insert(argv.end(), flags.begin(), flags.end());
    standin_ = std::make_unique<Child>(platform::spawn_process(argv));
    if (!wait_until([&] { return fs::exists(port_file()); }, seconds)) return false;
    const std::string base = "http://127.0.0.1:" + strip(read_file_bytes(port_file()));
    Json runtime_file = Json::object();
    runtime_file["server"] = Json{{"enabled", true}, {"base_url", base}};
    runtime_file["image"] = Json{{"edit_url", base + "/v1/images/edits"},
                                 {"generation_url", base + "/v1/images/generations"}};
    runtime_file["video"] =
        Json{{"default_url", base + "/keik/v1/videos"}, {"local_base_url", base}};
    write_json_file(program_folder() / "runtime_api_config.json", runtime_file);
    return true;
  }

  /// Starts the program on `display` ("" leaves it without one, so that its pre-window
  /// messages go to its error stream); its error stream is written to `stderr_file`. The
  /// program's lock lies under the sandbox's own temporary root; `environment` sets further
  /// variables or replaces the sandbox's (an empty value stands for an unset one).
  std::unique_ptr<Child> start_program(
      const std::string& display, const fs::path& stderr_file,
      const std::vector<std::pair<std::string, std::string>>& environment = {}) const {
    platform::SpawnOptions options;
    options.extra_environment = {
        {"DISPLAY", display},
        {"HOME", (root_ / "home").string()},
        {"APPDATA", (root_ / "roaming").string()},
        {"LOCALAPPDATA", (root_ / "local").string()},
        {"XDG_RUNTIME_DIR", (root_ / "runtime").string()},
        {"VELMAR_SANDBOX_TEMP_ROOT", (root_ / "tmp").string()},
    };
    for (const auto& [name, value] : environment) {
      auto same = [&name](const auto& entry) { return entry.first == name; };
      std::erase_if(options.extra_environment, same);
      options.extra_environment.emplace_back(name, value);
    }
    return std::make_unique<Child>(platform::spawn_process(
        {"/bin/sh", "-c", "exec \"$0\" 2>\"$1\"", program_.string(), stderr_file.string()}, {},
        options));
  }

  /// How many requests "<method> <path>" the stand-in has received.
  std::size_t requests(const std::string& method_and_path) const {
    std::size_t count = 0;
    for (const std::string& line : splitlines(read_or_empty(requests_log())))
      count += line == method_and_path;
    return count;
  }

  fs::path program_folder() const { return program_.parent_path(); }
  fs::path requests_log() const { return root_ / "requests.log"; }
  fs::path operator/(const fs::path& relative) const { return root_ / relative; }

 private:
  std::string port_file() const { return (root_ / "port").string(); }

  TempDir root_;
  fs::path program_ = root_ / "program" / "VelmarAI";
  fs::path standin_binary_;
  std::unique_ptr<Child> standin_;
};

/// Polls up to `seconds` for the program's main window to be viewable; 0 when it did not
/// appear or the program ended first.
inline Window wait_for_main_window(Display* display, Child& program, double seconds) {
  Window window = 0;
  wait_until(
      [&] {
        window = find_viewable(display, DefaultRootWindow(display), kWindowTitle);
        return window != 0 || !program.running();
      },
      seconds);
  return window;
}

}  // namespace velmar::sandbox
