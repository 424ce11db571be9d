#pragma once

// A result that the result queries pass over: its image address refused, gone or answered
// with a failure status, its Base64 text undecodable, its record of the wrong shape. The query
// counts it, logs it with the reason, and goes on with the results after it, so that one
// result that cannot be fetched now never keeps the paid ones behind it from being saved. A
// result the service answered with a failure that may pass (a refused or expired link, a busy
// server) is marked so: the summary tells how many a later query may still fetch.
//
// Pure; any thread.

#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "base/errors.h"

namespace velmar::batch {

/// Whether a later query may fetch a result that this one passed over.
enum class SkipCure {
  /// Every later query meets the same end (gone, refused for what it is, undecodable).
  never,
  /// The failure may pass: a later query asks again.
  later_query,
};

/// The reason why one result is passed over; its text follows "已跳过：" in the log.
class SkippedResult : public Error {
 public:
  explicit SkippedResult(const std::string& message, std::exception_ptr cause = nullptr,
                         SkipCure cure = SkipCure::never)
      : Error(message, std::move(cause)), cure_(cure) {}
  SkipCure cure() const { return cure_; }

 private:
  SkipCure cure_;
};

/// The image bytes of the Base64 text of a result; SkippedResult "结果图片的 Base64 无法解码：…"
/// when it is no valid Base64.
std::string decoded_result_image(std::string_view base64);

}  // namespace velmar::batch
