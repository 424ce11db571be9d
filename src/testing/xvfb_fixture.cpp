#include "testing/xvfb_fixture.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace velmar {
namespace detail {

double monotonic_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void sleep_briefly() { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }

}  // namespace detail

namespace {

/// Starts `argv` with the current environment plus `extra_env`, keeping `keep_fd` open
/// in the child as descriptor `child_fd` (when keep_fd >= 0).
int start(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
          int keep_fd = -1, int child_fd = -1) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text(*entry);
    bool replaced = false;
    for (const std::string& extra : extra_env) {
      if (text.compare(0, extra.find('=') + 1, extra, 0, extra.find('=') + 1) == 0) replaced = true;
    }
    if (!replaced) env.push_back(text);
  }
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  std::vector<std::string> args = argv;
  std::vector<char*> arg_ptrs;
  for (std::string& arg : args) arg_ptrs.push_back(arg.data());
  arg_ptrs.push_back(nullptr);
  std::vector<char*> env_ptrs;
  for (std::string& entry : env) env_ptrs.push_back(entry.data());
  env_ptrs.push_back(nullptr);

  // Opened before the fork: the child calls only what is safe between fork and exec.
  const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd < 0) throw std::runtime_error("cannot open /dev/null");
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The server ends with the test process, also when that crashes or is killed; it holds
    // none of the test's descriptors (the test runner waits for the end of its output, a
    // death test for its status pipe).
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);
    if (keep_fd >= 0) ::dup2(keep_fd, child_fd);
    for (int fd = 0; fd <= 2; ++fd) ::dup2(null_fd, fd);
    ::close_range(keep_fd >= 0 ? child_fd + 1 : 3, ~0U, 0);
    ::execvpe(arg_ptrs[0], arg_ptrs.data(), env_ptrs.data());
    ::_exit(127);
  }
  const int fork_error = errno;
  ::close(null_fd);
  if (pid < 0) {
    throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(fork_error));
  }
  return pid;
}

/// Asks the server to end and waits for it; one that has not ended after ten seconds (a
/// server stuck on a client) is killed, so that a test program never hangs at its end.
void stop(int pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  int status = 0;
  for (int waited_ms = 0; waited_ms < 10'000; waited_ms += 10) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) return;
    ::usleep(10'000);
  }
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

bool exited(int pid) {
  int status = 0;
  return ::waitpid(pid, &status, WNOHANG) == pid;
}

bool root_has(Display* display, const char* name, Atom type) {
  return !window_property_items(display, DefaultRootWindow(display), name, type).empty();
}

/// Openbox announces itself with its check window while it still starts up, and may drop
/// map requests made then; the marker is set by its start-up command, which it runs only
/// once it handles events.
constexpr const char* kReadyMarker = "_VELMAR_TEST_WM_READY";

bool openbox_ready(Display* display) {
  return root_has(display, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW) &&
         root_has(display, kReadyMarker, XA_CARDINAL);
}

}  // namespace

std::vector<long> window_property_items(Display* display, unsigned long window, const char* name,
                                        unsigned long type) {
  Atom atom = XInternAtom(display, name, False);
  Atom actual = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  std::vector<long> items;
  if (XGetWindowProperty(display, window, atom, 0, 1024, False, type, &actual, &format, &count,
                         &remaining, &data) == Success &&
      data != nullptr && format == 32) {
    const long* values = reinterpret_cast<const long*>(data);
    items.assign(values, values + count);
  }
  if (data != nullptr) XFree(data);
  return items;
}

XvfbServer::XvfbServer(const std::string& screen) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // The child gets the write end as a plain descriptor (dup2 drops close-on-exec); pick
  // a number other than the pipe's own so that dup2 is never a no-op.
  int child_fd = fds[1] == 3 ? 4 : 3;
  try {
    pid_ = start({"Xvfb", "-displayfd", std::to_string(child_fd), "-screen", "0", screen,
                  "-nolisten", "tcp", "-noreset"},
                 {}, fds[1], child_fd);
  } catch (...) {
    ::close(fds[0]);
    ::close(fds[1]);
    throw;
  }
  ::close(fds[1]);
  // Xvfb writes its display number and a line end once it accepts connections.
  std::string number;
  const double deadline = detail::monotonic_seconds() + 20.0;
  while (number.find('\n') == std::string::npos && detail::monotonic_seconds() < deadline) {
    pollfd ready{fds[0], POLLIN, 0};
    if (::poll(&ready, 1, 100) <= 0) continue;
    char buffer[32];
    ssize_t got = ::read(fds[0], buffer, sizeof buffer);
    if (got <= 0) break;
    number.append(buffer, static_cast<size_t>(got));
  }
  ::close(fds[0]);
  if (number.find('\n') == std::string::npos) {
    stop(pid_);
    throw std::runtime_error("Xvfb did not start");
  }
  // Not `":" + string`: g++ 12's -O3 reports a false overlap (-Wrestrict) in it.
  number.resize(number.find('\n'));
  display_name_.reserve(number.size() + 1);
  display_name_.push_back(':');
  display_name_.append(number);
}

XvfbServer::~XvfbServer() { stop(pid_); }

OpenboxWm::OpenboxWm(const std::string& display_name) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (display == nullptr) throw std::runtime_error("cannot open display " + display_name);
  try {
    pid_ =
        start({"openbox", "--sm-disable", "--startup",
               std::string("xprop -root -f ") + kReadyMarker + " 32c -set " + kReadyMarker + " 1"},
              {"DISPLAY=" + display_name});
  } catch (...) {
    XCloseDisplay(display);
    throw;
  }
  bool gone = false;
  wait_until(
      [&] {
        if (!gone && exited(pid_)) gone = true;
        return gone || openbox_ready(display);
      },
      20.0);
  bool up = !gone && openbox_ready(display);
  XCloseDisplay(display);
  if (!up) {
    if (!gone) stop(pid_);
    pid_ = -1;
    throw std::runtime_error("openbox did not start on " + display_name);
  }
}

OpenboxWm::~OpenboxWm() { stop(pid_); }

}  // namespace velmar
