#pragma once

// The closing status of a separate window's run: what the run itself returns, or the text
// of the error that ended it early.
// Thread rule: any thread (it runs `run` on the caller's).

#include <exception>
#include <string>

namespace velmar {

/// Runs `run` and returns its closing text; an exception out of it gives
/// "运行异常结束：<error>" instead.
template <typename Run>
std::string run_end_text(Run&& run) {
  try {
    return run();
  } catch (const std::exception& error) {
    return "运行异常结束：" + std::string(error.what());
  }
}

}  // namespace velmar
