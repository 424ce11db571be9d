/*
 * Runs thread bodies under a name and passes whatever escapes them to one process-wide hook, or to
 * standard error when none is set. The new thread's closure owns the name and body, and a
 * thread-local pointer to that name lets the error path find it. The hook is shared state behind a
 * mutex, but it is called with the mutex released.
 */
#include "base/program_thread.h"

#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <utility>

#include "base/errors.h"

namespace velmar {
namespace {

std::mutex& hook_mutex() {
  static std::mutex mutex;
  return mutex;
}

/// The hook in force; guarded by `hook_mutex()`.
std::shared_ptr<const ThreadErrorHook>& hook_slot() {
  static std::shared_ptr<const ThreadErrorHook> slot;
  return slot;
}

// Returns a shared owner, so a hook replaced while it is running stays alive until that call
// returns.
std::shared_ptr<const ThreadErrorHook> current_hook() {
  std::lock_guard lock(hook_mutex());
  return hook_slot();
}

// Points at a string owned by whoever runs the body, so it is valid only while the body runs; null
// means an unnamed thread.
thread_local const std::string* t_thread_name = nullptr;

void default_hook(const std::string& name, const std::exception_ptr& error) {
  const std::string line = "Exception in thread " + name + ": " + exception_message(error) + "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

// The system's thread name holds at most 15 bytes; cut at a UTF-8 character boundary.
void set_system_thread_name(const std::string& name) {
  // If byte 15 continues a character, the cut moves back to that character's start: two ASCII
  // letters and five 3-byte characters are cut to 14 bytes. Only the system's name is shortened.
  std::size_t end = name.size() < 15 ? name.size() : 15;
  while (end > 0 && end < name.size() && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80)
    --end;
  ::pthread_setname_np(::pthread_self(), name.substr(0, end).c_str());
}

}  // namespace

void set_thread_error_hook(ThreadErrorHook hook) {
  std::shared_ptr<const ThreadErrorHook> next;
  // An empty hook leaves the pointer null, which selects the default. The allocation happens
  // before the lock is taken.
  if (hook) next = std::make_shared<const ThreadErrorHook>(std::move(hook));
  std::lock_guard lock(hook_mutex());
  hook_slot() = std::move(next);
}

namespace detail {

std::string next_default_thread_name() {
  static std::atomic<int> counter{0};
  return "Thread-" + std::to_string(++counter);
}

void run_program_thread_body(const std::string& name, const std::function<void()>& body) noexcept {
  // Saved so that a nested call gives the outer name back.
  const std::string* previous = t_thread_name;
  t_thread_name = &name;
  try {
    body();
  } catch (...) {
    // Must come before the name is restored, since the report reads the current name.
    report_thread_error(std::current_exception());
  }
  t_thread_name = previous;
}

}  // namespace detail

std::thread make_program_thread(std::string name, std::function<void()> body) {
  if (name.empty()) name = detail::next_default_thread_name();
  return std::thread([name = std::move(name), body = std::move(body)]() {
    set_system_thread_name(name);
    detail::run_program_thread_body(name, body);
  });
}

void start_program_thread(std::string name, std::function<void()> body) {
  make_program_thread(std::move(name), std::move(body)).detach();
}

void report_thread_error(std::exception_ptr error) noexcept {
  try {
    // Copied inside the try, as an exception leaving this noexcept function would end the process.
    const std::string name = current_thread_name();
    if (auto hook = current_hook()) {
      (*hook)(name, error);
    } else {
      default_hook(name, error);
    }
  } catch (...) {
    // The hook's own failure is dropped: the thread just ends or goes on.
  }
}

const std::string& current_thread_name() {
  static const std::string main_name = "MainThread";
  return t_thread_name != nullptr ? *t_thread_name : main_name;
}

}  // namespace velmar
