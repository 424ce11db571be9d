#pragma once

#include <exception>
#include <filesystem>
#include <string>

#include "base/clock.h"

namespace velmar {

/// Title of the crash log of an error that escapes the entry point.
inline constexpr const char* MAIN_CRASH_TITLE = "主程序异常";
/// Start of the title of the crash log of an error that escapes a program thread.
inline constexpr const char* THREAD_CRASH_TITLE_PREFIX = "后台线程异常：";

/// The demangled type name of the exception `error` holds ("unknown exception" when it
/// is not derived from std::exception).
std::string exception_kind(const std::exception_ptr& error);

/// The multi-line report of one error: when it has causes, a block naming each cause
/// (innermost first) with its kind and message; always a last line "<kind>: <message>"
/// of the error itself, with line breaks inside the message replaced by blanks so that
/// the last line carries kind and message whole. Ends with a line break.
std::string error_report(const std::exception_ptr& error);

/// `text` with every current value of the seven credential variables (the runtime credential
/// store's) replaced by "***": the last defence that keeps a key out of a crash log or message.
std::string scrub_credentials(const std::string& text);

/// The crash report of `error`: `error_report` scrubbed of the credential values.
std::string crash_report(const std::exception_ptr& error);

/// Writes "崩溃日志_<stamp>.txt" (stamp "%Y-%m-%d_%H-%M-%S_%f" of the local time) into
/// the log folder (`platform::log_dir()`: "日志" of the program folder when it can be written,
/// else the per-user one): the title, two line breaks and the detail, scrubbed of the
/// credential values, UTF-8, every line break written as CR LF; a file of the same name is
/// replaced. Returns the file's full path. Raises velmar::Error when no folder or file can be
/// made.
std::filesystem::path _write_crash_log(const std::string& title, const std::string& detail,
                                       Clock& clock = real_clock());

/// The handler of errors that escape a program thread: writes a crash log titled
/// "后台线程异常：<thread name>" with the error's crash report. Every failure is dropped;
/// nothing is shown or printed.
void _thread_exception(const std::string& thread_name, std::exception_ptr error) noexcept;

/// `text` with every line break (LF, CR LF) as CR LF.
std::string crlf_text(const std::string& text);

}  // namespace velmar
