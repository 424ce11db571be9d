// The real program under its own X server, against the local service stand-in: the window
// opens with its title after the credential fetch, a second start is refused, closing the
// window ends the process with code 0, and a failed credential fetch ends it before any
// window.
#include <signal.h>
#include <sys/wait.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "base/json.h"
#include "base/text.h"
#include "platform/process.h"
#include "testing/temp_dir.h"
#include "testing/xvfb_fixture.h"

// Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#ifndef VELMAR_PROGRAM_PATH
#error "VELMAR_PROGRAM_PATH names the VelmarAI binary"
#endif
#ifndef VELMAR_STANDIN_PATH
#error "VELMAR_STANDIN_PATH names the service stand-in"
#endif

namespace velmar {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

constexpr const char* kWindowTitle = "VelmarAI 2026v03.10";
constexpr double kWait = 20.0;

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
    const int rc = ::waitpid(pid_, &status, WNOHANG);
    if (rc == pid_) code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return code_.has_value();
  }

  int pid_;
  std::optional<int> code_;
};

std::string read_or_empty(const fs::path& path) {
  try {
    return read_file_bytes(path);
  } catch (const std::exception&) {
    return {};
  }
}

std::size_t count_lines(const std::string& text, const std::string& line) {
  std::size_t count = 0;
  for (const std::string& each : splitlines(text)) count += each == line ? 1 : 0;
  return count;
}

/// The title of `window`: _NET_WM_NAME (UTF-8), else WM_NAME.
std::string window_title(Display* display, Window window) {
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  const Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  std::string title;
  if (XGetWindowProperty(display, window, net_name, 0, 1024, False, utf8, &type, &format, &items, &after, &data) ==
          Success &&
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

/// The first viewable window below `parent` whose title is `title`, or 0.
Window find_viewable(Display* display, Window parent, const std::string& title) {
  Window root = 0, up = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, parent, &root, &up, &children, &count)) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < count && found == 0; ++i) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
        window_title(display, children[i]) == title) {
      found = children[i];
    } else {
      found = find_viewable(display, children[i], title);
    }
  }
  if (children) XFree(children);
  return found;
}

/// Asks `window` to close as a window manager's close button does (WM_DELETE_WINDOW).
void request_close(Display* display, Window window) {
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

/// A copy of the program in a program folder of its own, per-user folders and a lock
/// folder of its own, the service stand-in on a free port, and a private X server with a
/// window manager.
class ProgramEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"program", "home", "roaming", "local", "runtime"}) {
      fs::create_directories(root_ / folder);
    }
    fs::permissions(root_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    fs::copy_file(VELMAR_PROGRAM_PATH, program_);
    xvfb_ = std::make_unique<XvfbServer>();
    wm_ = std::make_unique<OpenboxWm>(xvfb_->display_name());
    display_ = XOpenDisplay(xvfb_->display_name().c_str());
    ASSERT_NE(display_, nullptr);
  }

  void TearDown() override {
    if (display_) XCloseDisplay(display_);
  }

  /// Starts the stand-in (extra flags in `flags`) and writes the runtime file beside the
  /// program pointing at it.
  void start_standin(const std::vector<std::string>& flags = {}) {
    std::vector<std::string> argv = {VELMAR_STANDIN_PATH, "--port", "0", "--port-file", (root_ / "port").string(),
                                     "--request-log", requests_log_.string(), "--latency", "0.2"};
    argv.insert(argv.end(), flags.begin(), flags.end());
    standin_ = std::make_unique<Child>(platform::spawn_process(argv));
    ASSERT_TRUE(wait_until([&] { return fs::exists(root_ / "port"); }, kWait)) << "the stand-in did not start";
    const std::string base = "http://127.0.0.1:" + strip(read_file_bytes(root_ / "port"));
    Json runtime_file = Json::object();
    runtime_file["server"] = Json{{"enabled", true}, {"base_url", base}};
    runtime_file["image"] = Json{{"edit_url", base + "/v1/images/edits"},
                                 {"generation_url", base + "/v1/images/generations"}};
    write_json_file(program_.parent_path() / "runtime_api_config.json", runtime_file);
  }

  /// Starts the program; `display` "" leaves it without a display, so that its
  /// pre-window messages go to its error stream, which is written to `stderr_file`.
  std::unique_ptr<Child> start_program(const std::string& display, const fs::path& stderr_file) {
    platform::SpawnOptions options;
    options.extra_environment = {
        {"DISPLAY", display},
        {"HOME", (root_ / "home").string()},
        {"APPDATA", (root_ / "roaming").string()},
        {"LOCALAPPDATA", (root_ / "local").string()},
        {"XDG_RUNTIME_DIR", (root_ / "runtime").string()},
    };
    return std::make_unique<Child>(platform::spawn_process(
        {"/bin/sh", "-c", "exec \"$0\" 2>\"$1\"", program_.string(), stderr_file.string()}, {}, options));
  }

  Window wait_for_window(Child& program) {
    Window window = 0;
    wait_until(
        [&] {
          window = find_viewable(display_, DefaultRootWindow(display_), kWindowTitle);
          return window != 0 || !program.running();
        },
        kWait);
    return window;
  }

  std::size_t credential_requests() const {
    return count_lines(read_or_empty(requests_log_), "POST /api/v1/client/credentials");
  }

  TempDir root_;
  fs::path program_ = root_ / "program" / "VelmarAI";
  fs::path requests_log_ = root_ / "requests.log";
  std::unique_ptr<XvfbServer> xvfb_;
  std::unique_ptr<OpenboxWm> wm_;
  Display* display_ = nullptr;
  std::unique_ptr<Child> standin_;
};

TEST_F(ProgramEndToEnd, WindowOpensSecondStartIsRefusedAndClosingEndsWithZero) {
  start_standin();
  auto first = start_program(xvfb_->display_name(), root_ / "first.err");
  const Window window = wait_for_window(*first);
  ASSERT_NE(window, 0u) << "no window titled " << kWindowTitle << "; stderr: " << read_or_empty(root_ / "first.err");
  EXPECT_EQ(credential_requests(), 1u);

  auto second = start_program("", root_ / "second.err");
  EXPECT_EQ(second->wait_for_exit(kWait), 0);
  EXPECT_THAT(read_or_empty(root_ / "second.err"), HasSubstr("软件已经在运行，请勿重复打开。"));
  EXPECT_EQ(credential_requests(), 1u) << "the refused start asked for credentials";
  EXPECT_TRUE(first->running());

  request_close(display_, window);
  EXPECT_EQ(first->wait_for_exit(kWait), 0) << read_or_empty(root_ / "first.err");
  EXPECT_FALSE(fs::exists(root_ / "program" / "日志")) << "a crash log was written";
}

TEST_F(ProgramEndToEnd, CredentialReplyWithoutImageKeyEndsWithZeroBeforeAnyWindow) {
  start_standin({"--image-key", ""});
  auto program = start_program("", root_ / "program.err");
  EXPECT_EQ(program->wait_for_exit(kWait), 0);
  EXPECT_THAT(read_or_empty(root_ / "program.err"),
              HasSubstr("安全凭证获取失败：\n服务器没有返回图片API凭证。\n\n请检查网络或联系管理员。"));
  EXPECT_EQ(credential_requests(), 1u);
  EXPECT_FALSE(fs::exists(root_ / "program" / "日志"));
}

}  // namespace
}  // namespace velmar
