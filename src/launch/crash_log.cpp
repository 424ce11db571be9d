/*
 * Turns an escaped exception into a text report and stores it as a log file with credential values
 * masked. `error_report` unwinds the exception and its causes, `crash_report` scrubs the result,
 * and `_write_crash_log` scrubs title and detail once more before writing, so callers may hand it
 * raw text. Errors of program threads take the same path through `_thread_exception`.
 */
#include "launch/crash_log.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <typeinfo>
#include <vector>

#include "base/atomic_file.h"
#include "base/errors.h"
#include "base/text.h"
#include "base/time_format.h"
#include "platform/log_folder.h"
#include "runtime/credential_store.h"
#include "runtime/runtime_seams.h"

namespace velmar {
namespace {

std::string demangle(const char* mangled) {
  int status = 0;
  // __cxa_demangle returns a malloc'ed buffer, hence std::free as the deleter; when it fails, the
  // mangled name is returned instead.
  std::unique_ptr<char, void (*)(void*)> name(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(mangled);
}

// typeid on a reference to a polymorphic object yields the type that was thrown, not
// std::exception.
std::string kind_of(const std::exception& error) { return demangle(typeid(error).name()); }

// The message on one line: every line break that splits the report becomes a blank.
std::string one_line(const std::string& text) { return join(splitlines(text), " "); }

}  // namespace

std::string exception_kind(const std::exception_ptr& error) {
  // Rethrowing a null exception_ptr is undefined, so null is answered first.
  if (!error) return "unknown exception";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return kind_of(e);
  } catch (...) {
    // Inside a handler the C++ runtime still knows the type of an object outside std::exception: a
    // thrown 42 gives "int".
    if (const std::type_info* type = abi::__cxa_current_exception_type())
      return demangle(type->name());
    return "unknown exception";
  }
}

std::string error_report(const std::exception_ptr& error) {
  std::string kind = exception_kind(error);
  std::string message;
  std::vector<std::string> causes;  // outermost cause first
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    message = e.what();
    bool outer = true;
    // The first link visited is the error itself, which the last line reports, so it is skipped;
    // returning false keeps the walk going to the innermost cause.
    any_in_error_chain(e, [&](const std::exception& link) {
      if (!outer) causes.push_back(kind_of(link) + ": " + one_line(link.what()));
      outer = false;
      return false;
    });
  } catch (...) {
    message = "未知错误";
  }
  std::string report;
  if (!causes.empty()) {
    report += "错误原因（由内到外）：\n";
    for (auto it = causes.rbegin(); it != causes.rend(); ++it) report += "  " + *it + "\n";
    report += "由此引发：\n";
  }
  report += kind + ": " + one_line(message) + "\n";
  return report;
}

std::string scrub_credentials(const std::string& text) {
  std::vector<std::string> values;
  for (const auto& [variable, value] : runtime_credential_store().snapshot()) {
    // A blank value would match ordinary text: a single space would mask every gap between words.
    // Stripping is only for this test; the value is replaced exactly as stored.
    if (!strip(value).empty()) values.push_back(value);
  }
  // A longer value first, so that a key holding another is replaced whole.
  std::sort(values.begin(), values.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  std::string scrubbed = text;
  // With keys "ab" and "ab-chat", replacing "ab" first would leave "***-chat" behind.
  for (const std::string& value : values) scrubbed = replace_all(scrubbed, value, "***");
  return scrubbed;
}

std::string crash_report(const std::exception_ptr& error) {
  return scrub_credentials(error_report(error));
}

std::string crlf_text(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Drops the CR of an existing pair, since the LF that follows writes both characters:
    // "a\r\nb\n" becomes "a\r\nb\r\n". A CR without an LF after it is kept.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (text[i] == '\n') {
      out += "\r\n";
    } else {
      out += text[i];
    }
  }
  return out;
}

std::filesystem::path _write_crash_log(const std::string& title, const std::string& detail,
                                       Clock& clock) {
  const std::filesystem::path folder = platform::log_dir();
  const std::filesystem::path path =
      folder / ("崩溃日志_" + now_stamp(clock, "%Y-%m-%d_%H-%M-%S_%f") + ".txt");
  write_file_bytes(path, crlf_text(scrub_credentials(title + "\n\n" + detail)));
  return path;
}

void _thread_exception(const std::string& thread_name, std::exception_ptr error) noexcept {
  // The function is noexcept, so an exception leaving it would terminate the program; building the
  // report is inside the try for that reason too.
  try {
    _write_crash_log(THREAD_CRASH_TITLE_PREFIX + thread_name, crash_report(error));
  } catch (...) {
    // The thread ends silently; its log could not be written.
  }
}

}  // namespace velmar
