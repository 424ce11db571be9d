/*
 * Turns a Base64 decoding failure into a result the query can pass over.
 */
#include "batch_mode/skipped_result.h"

#include <exception>

#include "base/hash.h"

namespace velmar::batch {

std::string decoded_result_image(std::string_view base64) {
  try {
    return base64_decode(base64);
  } catch (const std::exception& error) {
    // The cure keeps its default, never: the same text would fail again.
    throw SkippedResult(std::string("结果图片的 Base64 无法解码：") + error.what(),
                        std::current_exception());
  }
}

}  // namespace velmar::batch
