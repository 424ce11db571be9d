#pragma once

// The store of the custom prompt rows the user saved, one list per entry, in one JSON file
// of the per-user entry cache (so saved prompts outlast program updates). The store is
// read afresh for every lookup and save; a file that exists but cannot be read or parsed
// as a JSON object is moved aside before a save writes a new one, so no save drops the
// entries it held. Plain functions: callable from any thread; the page calls them on the
// event-loop thread.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/json.h"

namespace velmar {

/// The store key of an entry: category key, "::", playbook, "::", style name (the style
/// only in the one-click categories).
std::string task_prompt_store_key(const std::string& category_key, const std::string& playbook,
                                  const std::string& style_name);

/// What reading the store file found.
struct PromptStoreRead {
  /// The members (an object; empty when there is no usable file).
  Json store = Json::object();
  /// True when a file exists but could not be read or parsed as a JSON object.
  bool damaged = false;
};

/// Reads the store: UTF-8 JSON, a leading byte-order mark skipped. Never throws.
PromptStoreRead read_prompt_store(const std::filesystem::path& file);

/// The saved texts under `key`: each array element as text (strings as they are, other
/// values in their compact JSON form); empty when the member is missing or no array.
std::vector<std::string> saved_prompts(const Json& store, const std::string& key);

/// The file text of a store: indent 2, ": " after names, non-ASCII as itself, LF line ends,
/// no line end after the closing brace.
std::string prompt_store_text(const Json& store);

/// How a save touches the disk, so tests can fail a step.
struct PromptStoreDisk {
  /// Moves a damaged file aside; throws on failure. Default: a rename.
  std::function<void(const std::filesystem::path& from, const std::filesystem::path& to)> move;
  /// Writes the whole file; throws on failure. Default: base::atomic_replace with the
  /// parent folders created.
  std::function<void(const std::filesystem::path& file, const std::string& bytes)> write;
};

/// The message of a failed save, shown in the box "保存失败".
inline constexpr std::string_view kPromptSaveFailedTitle = "保存失败";

/// Sets `key` to `values` in the store at `file` and writes it back: other members keep
/// their values and places, a new key goes last. A damaged file is first moved aside as
/// "<name>.bad-<stamp>" (stamp from `clock`) and `log` gets one line; when that move
/// fails nothing is written. Throws Error "提示词保存失败：<reason>" on any failure; the
/// file then keeps its old content.
void save_task_prompts(const std::filesystem::path& file, const std::string& key,
                       const std::vector<std::string>& values, Clock& clock,
                       const std::function<void(const std::string&)>& log,
                       const PromptStoreDisk& disk = {});

}  // namespace velmar
