#pragma once

// The caps of what a half-price result query reads from the batch service: each result image
// (downloaded from its address or decoded from its Base64 text) and each line of an output
// file, and a whole result (the OpenAI-style output file, the Gemini status answer with its
// inlined images) at the job's task count times the image cap.
//
// Pure; any thread.

#include <cstddef>
#include <cstdint>
#include <string>

namespace velmar::batch {

/// Bytes of one result image, and of one line of an output file (its Base64 image included).
inline constexpr std::size_t RESULT_IMAGE_BYTE_CAP = 64 * 1024 * 1024;

/// Bytes of a whole result of a job with `tasks` planned tasks: `tasks` (at least 1) times
/// `image_cap`.
std::uint64_t result_byte_cap(std::size_t tasks, std::size_t image_cap);

/// Characters of Base64 text that may decode to `image_cap` bytes.
std::size_t base64_cap(std::size_t image_cap);

/// A cap as the log shows it: "64MB" for whole mebibytes, else "<bytes>字节".
std::string cap_text(std::uint64_t bytes);

}  // namespace velmar::batch
