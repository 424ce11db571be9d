/*
 * Finds the title model file in the per-user or the program folder and turns it into model
 * entries, platform prompts and host names. The loaders for models and prompts walk the same
 * candidate list and stop at the first file that meets their own condition, so one call may take
 * models from one file while another takes prompts from the other. Reading goes through
 * read_candidate, which turns every standard exception into "no document". Folder setup comes
 * first, because a per-user folder that cannot be made drops out of the candidates.
 */
#include "titles/model_file.h"

#include <system_error>

#include "base/atomic_file.h"
#include "base/errors.h"
#include "base/path_text.h"
#include "base/text.h"
#include "base/values.h"
#include "platform/program_dir.h"
#include "records/file_names.h"
#include "titles/tables.h"
#include "titles/title_endpoint.h"

namespace velmar::titles {

namespace fs = std::filesystem;

namespace {

/// The candidate files in the order they are read.
std::vector<fs::path> candidates(const TitleModelFolders& folders) {
  std::vector<fs::path> files;
  // The user's file comes first, and both loaders stop at the first file that suits them, so this
  // order is the precedence.
  if (folders.user_folder) files.push_back(*folders.user_folder / TITLE_MODELS_FILE);
  files.push_back(folders.program_folder / TITLE_MODELS_FILE);
  return files;
}

/// The candidate as a JSON object, or nullopt when it is missing, unreadable, not UTF-8
/// JSON or not an object.
std::optional<Json> read_candidate(const fs::path& file) {
  try {
    Json value = parse_json(read_file_bytes(file), /*allow_bom=*/true);
    // A valid document of another kind, such as a list, leaves the try block and ends in the same
    // nullopt as a failed read.
    if (value.is_object()) return value;
  } catch (const std::exception&) {
    // A broken candidate is passed over without a message, as the format asks.
  }
  return std::nullopt;
}

/// The entry with its provider in the one form every reader uses.
TitleModelConfig normalised_entry(Json entry) {
  // Only an entry without the member gets "openai"; a given value is cleaned, so " VolcEngine "
  // becomes "volcengine". The text is worked out before the assignment below, which may add a
  // member to the object `provider` points into.
  const Json* provider = find_member(entry, "provider");
  const std::string value =
      provider == nullptr ? "openai" : to_lower(strip(title_model_text(entry, "provider")));
  entry["provider"] = value;
  return entry;
}

std::string base_folder(const platform::UserEnvironment& environment) {
  if (!environment.appdata.empty()) return environment.appdata;
  if (!environment.local_appdata.empty()) return environment.local_appdata;
  // May be empty as well; _appdata_root turns that into an Error.
  return environment.home;
}

}  // namespace

const std::string* TitlePrompts::find(std::string_view label) const {
  for (const auto& [key, text] : entries) {
    // Points into this object, so it is valid only while the TitlePrompts lives and its entries
    // stay unchanged.
    if (key == label) return &text;
  }
  return nullptr;
}

fs::path _appdata_root(const platform::UserEnvironment& environment) {
  const std::string base = base_folder(environment);
  if (base.empty()) throw Error("找不到用户文件夹，无法建立标题模型文件夹。");
  const fs::path folder = path_from_text(base) / "VelmarAI" / "标题模型";
  std::error_code error;
  fs::create_directories(folder, error);
  // `error` can be clear while the path is still no directory, so the message then gives a fixed
  // reason.
  if (error || !fs::is_directory(folder)) {
    throw Error("无法建立标题模型文件夹：" + display_path_text(folder) + "（" +
                (error ? error.message() : std::string("不是文件夹")) + "）");
  }
  return folder;
}

fs::path _appdata_root() { return _appdata_root(platform::user_environment()); }

fs::path _runtime_dir() { return platform::program_dir(); }

TitleModelFolderSetup title_model_folders(const platform::UserEnvironment& environment,
                                          const fs::path& program_folder) {
  TitleModelFolderSetup setup;
  setup.folders.program_folder = program_folder;
  try {
    // If this throws, `user_folder` stays empty and candidates() yields the program file alone.
    setup.folders.user_folder = _appdata_root(environment);
  } catch (const Error& error) {
    setup.error = std::string(error.what()) + "，只读取程序文件夹中的 title_models.json。";
  }
  return setup;
}

std::vector<TitleModelConfig> load_title_models(const TitleModelFolders& folders) {
  for (const fs::path& file : candidates(folders)) {
    const std::optional<Json> document = read_candidate(file);
    if (!document) continue;
    const Json models = get_value(*document, "models", Json::array());
    // An empty list passes the choice on to the next candidate.
    if (!models.is_array() || models.empty()) continue;
    std::vector<TitleModelConfig> entries;
    for (const Json& entry : models) {
      if (!entry.is_object()) continue;
      if (!is_truthy(get_value(entry, "name")) || !is_truthy(get_value(entry, "model"))) continue;
      entries.push_back(normalised_entry(entry));
    }
    // Returned even when every entry was dropped: a user file whose only model is "" yields no
    // models and still hides the program file.
    return entries;
  }
  return {};
}

TitlePrompts builtin_title_prompts() {
  TitlePrompts prompts;
  for (const auto& [label, text] : BUILTIN_TITLE_PROMPTS) {
    prompts.entries.emplace_back(std::string(label), std::string(text));
  }
  return prompts;
}

TitlePrompts load_builtin_title_prompts(const TitleModelFolders& folders) {
  TitlePrompts prompts = builtin_title_prompts();
  for (const fs::path& file : candidates(folders)) {
    const std::optional<Json> document = read_candidate(file);
    if (!document) continue;
    // A missing member counts as an empty object, so this file decides and the built-in texts
    // stand; a list passes to the next candidate.
    const Json overrides = get_value(*document, "builtin_prompts", Json::object());
    if (!overrides.is_object()) continue;
    // Walks the known labels, not the file's keys, so unknown labels are ignored and the order
    // stays fixed.
    for (auto& [label, text] : prompts.entries) {
      const std::string replacement = strip(title_model_text(overrides, label));
      if (!replacement.empty()) text = replacement;
    }
    return prompts;
  }
  return prompts;
}

std::string title_model_text(const TitleModelConfig& config, std::string_view key) {
  const Json* value = find_member(config, key);
  if (value == nullptr || value->is_null()) return "";
  return text_form(*value);
}

std::string preferred_title_model(const std::vector<TitleModelConfig>& models) {
  for (const TitleModelConfig& model : models) {
    // One pass tests both conditions, so file order decides between a provider match and a name
    // match. Lower-casing here also serves entries that did not come through load_title_models.
    if (to_lower(title_model_text(model, "provider")) == "volcengine" ||
        contains(title_model_text(model, "name"), "火山")) {
      return title_model_text(model, "name");
    }
  }
  return models.empty() ? std::string() : title_model_text(models.front(), "name");
}

std::vector<std::string> program_file_title_hosts(const fs::path& program_folder) {
  std::vector<std::string> hosts;
  // Reads the program folder only; a "base_url" in the per-user file adds no host.
  const std::optional<Json> document = read_candidate(program_folder / TITLE_MODELS_FILE);
  if (!document) return hosts;
  const Json models = get_list(*document, "models");
  for (const Json& entry : models) {
    if (!entry.is_object()) continue;
    const std::optional<UrlOrigin> origin = url_origin(strip(title_model_text(entry, "base_url")));
    // Entries without a name or model still count here, unlike in load_title_models, and repeated
    // hosts are kept.
    if (origin) hosts.push_back(origin->host);
  }
  return hosts;
}

}  // namespace velmar::titles
