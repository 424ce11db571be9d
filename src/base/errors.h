#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmar {

/// The program's error: a Chinese message for the user plus an explicit cause,
/// so that failure classification can walk the chain of causes.
class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message, std::exception_ptr cause = nullptr)
      : std::runtime_error(message), cause_(std::move(cause)) {}

  /// The error this one was raised from, or null.
  const std::exception_ptr& cause() const { return cause_; }

 private:
  std::exception_ptr cause_;
};

/// The messages of `error` and of every cause below it, outermost first.
std::vector<std::string> error_chain_messages(const std::exception& error);

/// Calls `visit` on `error` and each of its causes, outermost first, until it returns true.
/// Returns whether any call returned true.
template <typename Visit>
bool any_in_error_chain(const std::exception& error, Visit visit);

/// The message of the exception held by `error`; empty for null.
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
