#pragma once

// A result that no later query can fetch either (its image address refused or gone, its
// Base64 text undecodable, its record of the wrong shape): the result queries count it, log it
// with the reason, and go on with the results after it, so that one dead result never keeps
// the paid ones behind it from being saved.
//
// Pure; any thread.

#include <string>
#include <string_view>

#include "base/errors.h"

namespace velmar::batch {

/// The reason why one result is passed over; its text follows "已跳过：" in the log.
class SkippedResult : public Error {
 public:
  using Error::Error;
};

/// The image bytes of the Base64 text of a result; SkippedResult "结果图片的 Base64 无法解码：…"
/// when it is no valid Base64.
std::string decoded_result_image(std::string_view base64);

}  // namespace velmar::batch
