#pragma once

// Package downloads of the automatic update: a streamed GET into a file with progress reports
// and a SHA-256 check. Runs on the update check's thread and blocks it; the body is never held
// whole in memory (1 MiB at a time).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace velmar {

/// Progress of an update check or of one of its steps: a value from 0 to 100 and a text,
/// called on the check's own thread. An exception it throws ends the step that called it.
using UpdateProgress = std::function<void(int value, const std::string& text)>;

/// The error of a package whose SHA-256 is not the expected one.
inline constexpr std::string_view SHA256_MISMATCH_TEXT = "更新包SHA-256校验失败，已拒绝安装。";

/// The start of the error of a package address (or a redirect) that is neither https nor
/// plain http to this machine, before the refused address.
inline constexpr std::string_view INSECURE_PACKAGE_URL_TEXT = "更新包地址不安全，已拒绝下载：";

/// Bytes of body written per report and read per block.
inline constexpr std::size_t DOWNLOAD_CHUNK_BYTES = 1024 * 1024;

/// Bytes of a package beyond the content the extraction accepts (`ExtractLimits`: 512 MB):
/// the ZIP's member headers, its central directory and what compression adds.
inline constexpr std::uint64_t PACKAGE_ZIP_OVERHEAD_BYTES = 64ull * 1024 * 1024;
/// Bytes of package body written at most: the extraction cap plus the ZIP overhead.
inline constexpr std::uint64_t PACKAGE_BYTE_CAP = 512ull * 1024 * 1024 + PACKAGE_ZIP_OVERHEAD_BYTES;

/// The error of a package larger than its cap (announced or as it arrives).
inline constexpr std::string_view OVERSIZED_DOWNLOAD_TEXT =
    "更新包超过大小上限（最多576 MB），已拒绝下载。";
/// The error of a package body longer than its "Content-Length".
inline constexpr std::string_view LONGER_THAN_ANNOUNCED_TEXT =
    "更新包内容超过其声明的大小，已拒绝下载。";

/// Whether `text` is exactly 64 hexadecimal digits (either letter case, nothing around them).
bool is_sha256_hex(std::string_view text);

/// The text of a download report after `received` body bytes: "正在下载入口更新：" and the
/// mebibytes with one decimal, rounded, then " MB".
std::string download_progress_text(std::uint64_t received);

/// The value of a download report: 25 when `total` is 0 (size unknown), else the whole part
/// of received × 90 ÷ total, at most 90.
int download_progress_value(std::uint64_t received, std::uint64_t total);

/// Streams `url` (absolute) into `destination` (its folder exists): 10 s to connect, 300 s
/// without data; redirects followed, every hop https or plain http to this machine. Asks for
/// the body uncompressed ("Accept-Encoding: identity") and writes it as it arrives, never
/// inflated. The body is written in pieces of DOWNLOAD_CHUNK_BYTES (the last may be
/// shorter), each followed by one report (`download_progress_value` of the
/// "Content-Length", `download_progress_text`) when `progress` is given. At most
/// `byte_cap` bytes, and never more than the "Content-Length" announced, reach the file: an
/// announced size above the cap raises OVERSIZED_DOWNLOAD_TEXT before the file is made, a
/// body that passes the cap raises it and one that passes its announced size raises
/// LONGER_THAN_ANNOUNCED_TEXT, before the surplus is written; the partial file is removed. With a
/// non-empty `expected_sha256`, the file's SHA-256 must equal it, letter case aside (no trimming):
/// otherwise the file is deleted and SHA256_MISMATCH_TEXT raised. Raises the status error for a
/// status of 400 or above (no file is made), a conversion error for a "Content-Length" that is no
/// whole number (no file is made), the transport's error (a partial file stays),
/// INSECURE_PACKAGE_URL_TEXT with the address, and the file system's errors.
void _download(const std::string& url, const std::filesystem::path& destination,
               const std::string& expected_sha256 = "", const UpdateProgress& progress = {},
               std::uint64_t byte_cap = PACKAGE_BYTE_CAP);

/// The SHA-256 of the file at `path` as 64 lower-case hexadecimal digits. Raises Error when
/// it cannot be read.
std::string _sha256(const std::filesystem::path& path);

}  // namespace velmar
