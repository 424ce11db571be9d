/*
 * Keeps error messages valid UTF-8 and finds the cause below an exception, either from Error
 * itself or from std::nested_exception, for the chain walk in the header.
 */
#include "base/errors.h"

#include "base/text.h"

namespace velmar {

Error::Error(const std::string& message, std::exception_ptr cause)
    : std::runtime_error(utf8_make_valid(message)), cause_(std::move(cause)) {}

namespace detail {
const std::exception_ptr* error_cause(const std::exception& error) {
  if (const auto* own = dynamic_cast<const Error*>(&error)) return &own->cause();
  if (const auto* nested = dynamic_cast<const std::nested_exception*>(&error)) {
    // nested_ptr() returns by value, so the pointer needs storage that outlives this call; the
    // thread's next nested exception overwrites it.
    static thread_local std::exception_ptr holder;
    holder = nested->nested_ptr();
    return &holder;
  }
  return nullptr;
}
}  // namespace detail

std::vector<std::string> error_chain_messages(const std::exception& error) {
  std::vector<std::string> out;
  any_in_error_chain(error, [&](const std::exception& e) {
    out.push_back(utf8_make_valid(e.what()));
    // Returning false keeps the walk going to the last cause.
    return false;
  });
  return out;
}

std::string exception_message(const std::exception_ptr& error) {
  if (!error) return {};
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return utf8_make_valid(e.what());
  } catch (...) {
    return "未知错误";
  }
}

}  // namespace velmar
