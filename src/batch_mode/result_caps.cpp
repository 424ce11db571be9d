/*
 * Integer arithmetic that derives the size limits and their log text.
 */
#include "batch_mode/result_caps.h"

#include <algorithm>

namespace velmar::batch {

std::uint64_t result_byte_cap(std::size_t tasks, std::size_t image_cap) {
  return static_cast<std::uint64_t>(std::max<std::size_t>(tasks, 1)) * image_cap;
}

// Rounds up to whole groups of three bytes: 4 bytes give 6 / 3 * 4 = 8 characters.
std::size_t base64_cap(std::size_t image_cap) { return (image_cap + 2) / 3 * 4; }

std::string cap_text(std::uint64_t bytes) {
  constexpr std::uint64_t mebibyte = 1024 * 1024;
  if (bytes != 0 && bytes % mebibyte == 0) return std::to_string(bytes / mebibyte) + "MB";
  return std::to_string(bytes) + "字节";
}

}  // namespace velmar::batch
