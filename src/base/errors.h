#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmar {

/// The program's error: a Chinese message for the user plus an explicit cause,
/// so that failure classification can walk the chain of causes.
///
/// The message is always valid UTF-8: outside bytes quoted into it (a reply body, a
/// parser's detail, a reason phrase, a file name) that are not valid UTF-8, byte escapes of
/// path texts included, are shown as U+FFFD, as the display conversion shows them. So any
/// error text may become a JSON value, a log line or a message box.
class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message, std::exception_ptr cause = nullptr);

  /// The error this one was raised from, or null.
  const std::exception_ptr& cause() const { return cause_; }

 private:
  std::exception_ptr cause_;
};

/// The messages of `error` and of every cause below it, outermost first, as valid UTF-8
/// (also those of exceptions that are no Error, e.g. a file system error naming a path).
std::vector<std::string> error_chain_messages(const std::exception& error);

/// Calls `visit` on `error` and each of its causes, outermost first, until it returns true.
/// Returns whether any call returned true.
template <typename Visit>
bool any_in_error_chain(const std::exception& error, Visit visit);

/// The message of the exception held by `error`, as valid UTF-8; empty for null.
std::string exception_message(const std::exception_ptr& error);

// ---- implementation of the template ----

namespace detail {
const std::exception_ptr* error_cause(const std::exception& error);
}

template <typename Visit>
bool any_in_error_chain(const std::exception& error, Visit visit) {
  if (visit(error)) return true;
  const std::exception_ptr* cause = detail::error_cause(error);
  if (cause == nullptr || !*cause) return false;
  try {
    std::rethrow_exception(*cause);
  } catch (const std::exception& inner) {
    return any_in_error_chain(inner, visit);
  } catch (...) {
    return false;
  }
}

}  // namespace velmar
