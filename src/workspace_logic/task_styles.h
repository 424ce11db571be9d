#pragma once

// The styles of the playbook open on the task page and what a run takes of one style: its
// prompts (with the count check of the custom style) and its reference picture. Also the
// prompt summary line and the prompt-count rules of the task page, as values the page
// shows. Plain functions over the catalog tables: no window, callable from any thread.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "catalog/tables.h"

namespace velmar {

using catalog::StyleDefinition;

/// The playbook open on the task page and the catalog tables it is read from.
struct TaskEntry {
  /// The replaceable tables as the last catalog application left them.
  const catalog::EntryTables* tables = nullptr;
  /// The catalog's lookup maps.
  const catalog::CatalogMaps* maps = nullptr;
  /// The tables no catalog changes.
  const catalog::FixedTables* fixed = nullptr;
  int category_index = 0;
  /// 0 is the custom playbook card.
  int playbook_index = 0;
  std::string playbook_name;
};

/// The category row of the entry; throws Error when the index lies outside the table.
const catalog::EntryRow& task_category(const TaskEntry& entry);
/// The category key (third field) of the entry's category.
std::string task_category_key(const TaskEntry& entry);

/// The built-in prompt kind that asks for one prompt, and the multi-prompt kind.
inline constexpr std::string_view kSinglePromptKind = "Amazon A+ 提示词";
inline constexpr std::string_view kMultiPromptKind = "轮播图提示词";

/// The custom style name of a playbook: the name itself when it begins with "自定义",
/// otherwise "自定义" before it.
std::string custom_style_name(std::string_view playbook_name);

/// The style list of the open playbook, never empty; index 0 is its custom style.
std::vector<StyleDefinition> task_style_definitions(const TaskEntry& entry);

/// `index` clamped into a list of `size` entries (0 for an empty list).
int clamp_style_index(int index, std::size_t size);

/// Too few filled prompt rows for the requested count; what() is the user's sentence.
class PromptCountError : public Error {
 public:
  using Error::Error;
};

/// What the prompt rows and the window hold when the prompts of a style are asked for.
struct PromptInputs {
  /// The count box's text (the count is its whole number, at least 1; 1 when unreadable).
  std::string count_text;
  /// The non-blank trimmed texts of the prompt rows, in row order.
  std::vector<std::string> custom_prompts;
  /// The built-in prompt kind.
  std::string builtin_kind;
  /// The single built-in prompt for a framework name; empty function: none.
  std::function<std::string(std::string_view)> builtin_single_prompt;
};

/// The prompts of one style for a run.
struct StylePrompts {
  StyleDefinition style;
  bool custom = false;
  std::vector<std::string> prompts;
};

/// The prompts of style `index` of the list (which must hold it: throws Error otherwise).
/// Throws PromptCountError "当前选择生成 N 条，但只填写了 M 条有效提示词。" when the custom
/// style has fewer filled rows than requested.
StylePrompts prompts_for_task_style(const TaskEntry& entry, int index, const PromptInputs& inputs);

/// Resolves an entry image name to a path, confined to the asset folders (a refused or
/// missing name gives a path that names no file).
using AssetResolver = std::function<std::filesystem::path(std::string_view)>;

/// The reference picture of style `index` as a path text, or "" for none: never for a
/// custom style, a category with the optional reference folder, a style whose reference
/// is not enabled (the legacy iron-art pictures excepted), or a name that is no regular
/// file below the asset folders.
std::string task_style_reference(const TaskEntry& entry, int index, bool custom_entry,
                                 const AssetResolver& asset_path);

/// A count box's text read as a whole number; empty when it is none.
std::optional<long long> read_count(std::string_view text);

/// The summary line under the prompt rows and, for the custom style, the count to write.
struct PromptSummary {
  std::string text;
  std::optional<long long> new_count;
};

/// The summary for the current style `style_index`, the count box's text, the filled rows
/// and the built-in kind.
PromptSummary task_prompt_summary(const TaskEntry& entry, int style_index,
                                  std::string_view count_text, int filled_rows,
                                  std::string_view builtin_kind);

/// The count spin box as the count mode leaves it.
struct CountMode {
  long long upper = 999;
  bool enabled = true;
  /// The count to write; empty: the count stays.
  std::optional<long long> count;
  /// The remembered multi-prompt count of the one-click categories after the call.
  long long last_multi_count = 10;
};

/// The prompt-count rules (full-custom category, custom entry, catalog style, one-click
/// catalog style), from the state before the call.
CountMode task_count_mode(const TaskEntry& entry, int style_index, std::string_view count_text,
                          int filled_rows, std::string_view builtin_kind,
                          long long last_multi_count);

}  // namespace velmar
