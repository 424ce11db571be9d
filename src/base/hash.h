#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velmar {

/// SHA-256 digest of `bytes` as 64 lower-case hexadecimal characters.
std::string sha256_hex(std::string_view bytes);

/// SHA-256 digest of a file's content as 64 lower-case hexadecimal characters, read in
/// pieces. Throws Error when the file cannot be read.
std::string sha256_file_hex(const std::filesystem::path& path);

/// Base64 with the standard alphabet and "=" padding.
std::string base64_encode(std::string_view bytes);

/// Decodes Base64 of the standard alphabet. Characters outside the alphabet (line
/// breaks, blanks) are skipped; the rest must be complete groups of four with at most
/// two "=" of padding at the end. Throws Error otherwise.
std::string base64_decode(std::string_view text);

}  // namespace velmar
