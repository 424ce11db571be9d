#pragma once

// The title model file "title_models.json": which chat-completions models the title writer
// offers and, optionally, replacement texts of its two platform prompts. It is looked for
// first in the per-user title model folder, then in the program folder, and only read,
// never written. Nothing is cached: every call reads the files again. The loaders run on
// the event-loop thread (page build and page show); their results are values.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"
#include "platform/user_dirs.h"

namespace velmar::titles {

/// The name of the title model file in either folder.
inline constexpr std::string_view TITLE_MODELS_FILE = "title_models.json";

/// One model entry of the file, a record exactly as the file gives it ("name", "model",
/// "base_url" and any further keys), except that "provider" holds the file's value turned
/// into text, trimmed and lower-cased ("openai" when the entry has none), so that the
/// default choice, the key lookup and the request read one and the same value.
using TitleModelConfig = Json;

/// The built-in platform prompts after the file's replacements: exactly the labels
/// "亚马逊" and "TEMU", in this order.
struct TitlePrompts {
  std::vector<std::pair<std::string, std::string>> entries;
  /// The prompt of `label`, or null when the label is none of the two.
  const std::string* find(std::string_view label) const;
};

/// The folders the title writer reads: the per-user title model folder (none when it
/// could not be made) and the program folder, which also holds "title_templates".
struct TitleModelFolders {
  std::optional<std::filesystem::path> user_folder;
  std::filesystem::path program_folder;
};

/// The per-user title model folder "VelmarAI/标题模型" under APPDATA when not empty, else
/// LOCALAPPDATA when not empty, else the home folder; created with its parents on every
/// call. Throws Error (naming the folder) when there is no base folder or it cannot be made.
std::filesystem::path _appdata_root(const platform::UserEnvironment& environment);
/// The same for the process environment as it is now.
std::filesystem::path _appdata_root();

/// The program folder (platform::program_dir). Throws Error when it cannot be located.
std::filesystem::path _runtime_dir();

/// The two folders, with the per-user one made now. When it cannot be made,
/// `user_folder` stays empty and `error` carries the reason as one line for the log;
/// only the program folder is read then.
struct TitleModelFolderSetup {
  TitleModelFolders folders;
  std::string error;
};
TitleModelFolderSetup title_model_folders(const platform::UserEnvironment& environment,
                                          const std::filesystem::path& program_folder);

/// The model entries of the first candidate file whose "models" is a non-empty list: its
/// records with a non-empty "name" and "model", in file order (possibly none: the other
/// candidate is then not read). Empty when no candidate has such a list. A missing,
/// unreadable or malformed file is passed over silently; never throws.
std::vector<TitleModelConfig> load_title_models(const TitleModelFolders& folders);

/// BUILTIN_TITLE_PROMPTS with the replacements of the first candidate file that is a JSON
/// object whose "builtin_prompts" is absent or an object: a non-empty trimmed text under
/// "亚马逊" or "TEMU" replaces that prompt. Never throws.
TitlePrompts load_builtin_title_prompts(const TitleModelFolders& folders);

/// The built-in prompts unchanged.
TitlePrompts builtin_title_prompts();

/// The text of a model entry's member: a JSON text as itself, a missing member or null
/// as "", any other value in its plain text form.
std::string title_model_text(const TitleModelConfig& config, std::string_view key);

/// The page's default model: the name of the first entry whose provider is "volcengine"
/// or whose name contains "火山", else the first entry's name, else "".
std::string preferred_title_model(const std::vector<TitleModelConfig>& models);

/// The hosts (lower case) of the "base_url"s of the program folder's model file, which
/// are trusted with the title keys beside the providers' own hosts. Empty when the file
/// is missing or malformed; never throws.
std::vector<std::string> program_file_title_hosts(const std::filesystem::path& program_folder);

}  // namespace velmar::titles
