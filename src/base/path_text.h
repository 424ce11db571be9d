#pragma once

// Lossless text of file names and paths.
//
// A file name on Linux is a string of bytes; names unpacked from zip archives are often
// GBK rather than UTF-8. Turning such bytes into text with replacement characters would
// make "杯子_1.jpg" and "裤子_1.jpg" the same name, so every path that becomes text
// (path keys, grouping, file-name pieces, registry and record entries) goes through
// `path_text`: valid UTF-8 stays as it is, and each other byte b becomes the byte
// escape U+DC00 + b (see base/text.h). `path_from_text` turns the escapes back into the
// same bytes, so path -> text -> path gives the path unchanged. JSON writers write an
// escape as "\udcXX" and `parse_json` reads it back (base/json.h).
//
// Texts for people (messages, log lines, window labels) use `display_text`, which
// shows each escaped byte as U+FFFD. A name or path enters such a text through
// `display_name_text` / `display_path_text`, which show a GBK name as the characters it
// was written with; the line built around it is never decoded as a whole, so the line's
// own UTF-8 stays as it is.
//
// All functions are pure and may run on any thread.

#include <filesystem>
#include <string>
#include <string_view>

namespace velmar {

/// The text of `bytes`: valid UTF-8 sequences as themselves, every other byte as its
/// byte escape. Never fails; "" gives "".
std::string text_from_bytes(std::string_view bytes);

/// The bytes of `text`: every byte escape as its byte, everything else unchanged.
/// `bytes_from_text(text_from_bytes(b)) == b` for all bytes b.
std::string bytes_from_text(std::string_view text);

/// The text of a path in the platform's own form, lossless (see above).
std::string path_text(const std::filesystem::path& path);

/// The path that a text of `path_text` names (escapes become their bytes again).
std::filesystem::path path_from_text(std::string_view text);

/// `text` for people: each byte escape and each invalid byte shown as U+FFFD.
std::string display_text(std::string_view text);

/// The text of a name or path in `path_text`'s form, for people. Each component between
/// '/' that is valid UTF-8 (escapes turned back into their bytes) is shown as it is; one
/// that is not but whose bytes decode whole as GB18030 (a name written on a Chinese Windows
/// system) is shown as the decoded characters; any other as `display_text` shows it.
/// Always valid UTF-8. Never use it on a whole message: only names are decoded.
std::string display_name_text(std::string_view text);

/// `display_name_text(path_text(path))`.
std::string display_path_text(const std::filesystem::path& path);

}  // namespace velmar
