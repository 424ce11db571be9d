#pragma once

#include <exception>
#include <functional>
#include <string>
#include <thread>

namespace velmar {

/// Receives an error that escaped the body of a program thread, on that thread, with the
/// thread's name. Whatever it throws is dropped.
using ThreadErrorHook =
    std::function<void(const std::string& thread_name, std::exception_ptr error)>;

/// Installs the process-wide handler of errors that escape program threads (an empty
/// hook restores the default, which writes one line to standard error). Install it
/// before the threads it is to cover are started.
void set_thread_error_hook(ThreadErrorHook hook);

/// A thread running `body` under the name `name` (an empty name gives "Thread-<n>").
/// An error escaping `body` goes to the thread error hook and the thread ends; it never
/// ends the process. The caller joins or detaches the returned thread.
std::thread make_program_thread(std::string name, std::function<void()> body);

/// `make_program_thread`, detached: the program's background threads are never joined
/// and end with the process.
void start_program_thread(std::string name, std::function<void()> body);

/// Hands `error` to the thread error hook under the calling thread's name, as if it had
/// escaped the thread's body, and returns: for a program thread that catches an error to go
/// on (and report it to its window) while the hook still writes its crash log. Whatever the
/// hook throws is dropped.
void report_thread_error(std::exception_ptr error) noexcept;

/// The name of the calling program thread; "MainThread" on every other thread.
const std::string& current_thread_name();

namespace detail {
/// Runs `body` as a program thread named `name` would on the calling thread: the name is
/// set for the duration and an escaping error goes to the hook (tests use it directly).
void run_program_thread_body(const std::string& name, const std::function<void()>& body) noexcept;
/// The name an unnamed thread gets: "Thread-1", "Thread-2", ...
std::string next_default_thread_name();
}  // namespace detail

}  // namespace velmar
