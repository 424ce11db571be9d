/*
 * Builds the runtime configuration in layers: the compiled-in defaults, then the local runtime
 * file, then the protected cache if its version is high enough. Insecure endpoints are blanked
 * after the last merge, so the rule covers every layer. Reading is lenient and falls back to the
 * lower layers, whereas validate_runtime_config is strict and throws at the first broken rule.
 * Shared between calls are the default record, built once, and the mutex-guarded set of endpoint
 * lines already reported.
 */
#include "runtime/runtime_config.h"

#include <mutex>
#include <set>

#include "base/http.h"
#include "base/text.h"
#include "base/values.h"
#include "platform/startup_log.h"
#include "records/builtin_services.h"
#include "runtime/endpoint_security.h"
#include "runtime/protected_storage.h"
#include "runtime/runtime_paths.h"

namespace velmar {

std::string insecure_endpoint_text(const std::string& field, const std::string& url) {
  // The query goes first, so that a token in it is not shown; line breaks become spaces to keep
  // the report on one line, and the result is cut to 200.
  const std::string shown = utf8_substr(join(splitlines(url_without_query(url)), " "), 0, 200);
  return "运行配置中的 " + field + " 不是安全的HTTPS地址，已忽略并改用内置地址：" + shown;
}

RuntimeConfig make_default_runtime_config() {
  RuntimeConfig config = Json::object();
  // Version 1 is the lowest that validate_runtime_config accepts, so a configuration that passes
  // it can overlay these defaults unless the local file sets a higher version.
  config["version"] = 1;
  Json image = Json::object();
  image["protocol"] = "openai_async";
  image["edit_url"] = std::string(DEFAULT_BUILTIN_EDIT_URL);
  image["generation_url"] = std::string(DEFAULT_BUILTIN_GENERATION_URL);
  image["models"] = default_runtime_image_models();
  image["failure_threshold"] = DEFAULT_FAILURE_THRESHOLD;
  image["document"] =
      "OpenAI兼容异步图片接口：有参考图使用images/edits，无参考图使用images/generations。";
  config["image"] = image;
  Json video = Json::object();
  video["protocol"] = "existing_video_adapters";
  video["default_url"] = std::string(DEFAULT_KEIK_VIDEO_URL);
  video["default_model"] = "seedance-2.0-fast";
  video["document"] = "视频生成继续使用客户端已有的视频接口适配器。";
  config["video"] = video;
  return config;
}

const RuntimeConfig& default_runtime_config() {
  // Initialisation of a local static is thread-safe, so concurrent first calls still build one
  // record.
  static const RuntimeConfig config = make_default_runtime_config();
  return config;
}

std::int64_t runtime_version_number(const Json& value, std::int64_t fallback) {
  // Falsy values leave before the type check: an empty list gives `fallback`, while [1] throws
  // below. The number 0 also gives `fallback`, not 0.
  if (!is_truthy(value)) return fallback;
  if (value.is_array() || value.is_object()) {
    throw VersionConversionError("版本号无法转换为整数：" + text_form(value));
  }
  std::optional<std::int64_t> number = try_to_int(value);
  if (!number) throw VersionConversionError("版本号无法转换为整数：" + text_form(value));
  return *number;
}

std::int64_t config_version(const Json& config) {
  const Json* version = find_member(config, "version");
  return runtime_version_number(version != nullptr ? *version : Json(nullptr), 0);
}

Json _merge(const Json& base, const Json& override) {
  Json result = base.is_object() ? base : Json::object();
  if (!override.is_object()) return result;
  // With base {"a":{"x":1,"y":2}}, the override {"a":{"y":3}} gives {"a":{"x":1,"y":3}}. An
  // override {"a":null} replaces the whole record, since null is a value like any other here.
  for (auto it = override.begin(); it != override.end(); ++it) {
    auto existing = result.find(it.key());
    if (it.value().is_object() && existing != result.end() && existing->is_object()) {
      *existing = _merge(*existing, it.value());
    } else {
      result[it.key()] = it.value();
    }
  }
  return result;
}

RuntimeConfig bundled_runtime_config() {
  return _merge(default_runtime_config(), runtime_config());
}

std::int64_t lenient_config_version(const Json& config) {
  try {
    return config_version(config);
  } catch (const VersionConversionError&) {
    return 0;
  }
}

namespace {

// Tells the user once per process of each endpoint ignored as insecure: the configuration is
// read again at every refresh, and the same line each time would bury the others.
void report_ignored_endpoint(const std::string& line) {
  static std::mutex mutex;
  static std::set<std::string> reported;  // guarded by `mutex`
  {
    // The lock covers only the set and is released before the report is written. The full line is
    // the key: the same field with another address is reported again, but addresses that differ
    // only in their query count as one.
    std::lock_guard lock(mutex);
    if (!reported.insert(line).second) return;
  }
  platform::report_startup_problem(line);
}

// Blanks `key` of `section` when it holds something that is not a secure endpoint.
void blank_insecure_endpoint(Json& section, const char* section_name, const char* key) {
  auto it = section.find(key);
  // An absent or falsy endpoint already means "use the built-in one", so it is neither changed nor
  // reported.
  if (it == section.end() || !is_truthy(*it)) return;
  const std::string url = strip(text_form(*it));
  if (is_secure_endpoint_url(url)) return;
  *it = "";
  report_ignored_endpoint(insecure_endpoint_text(std::string(section_name) + "." + key, url));
}

// Uses find instead of indexing so that absent sections are not created; a section that a layer
// replaced by a plain value has no endpoints to blank.
void blank_insecure_endpoints(RuntimeConfig& config) {
  auto image = config.find("image");
  if (image != config.end() && image->is_object()) {
    for (const char* key : {"edit_url", "generation_url", "base_url"}) {
      blank_insecure_endpoint(*image, "image", key);
    }
  }
  auto video = config.find("video");
  if (video != config.end() && video->is_object()) {
    for (const char* key : {"default_url", "base_url"}) {
      blank_insecure_endpoint(*video, "video", key);
    }
  }
}

Json cached_runtime_config() {
  try {
    // _cache_path() is evaluated outside the reader's own handler, so this try is what catches an
    // exception from it.
    return read_protected_json(_cache_path());
  } catch (const std::exception&) {
    return Json::object();
  }
}

}  // namespace

RuntimeConfig active_runtime_config() {
  RuntimeConfig result = bundled_runtime_config();
  Json cached = cached_runtime_config();
  try {
    // A cache whose version cannot be read plays no part.
    if (config_version(cached) >= lenient_config_version(result)) result = _merge(result, cached);
  } catch (const VersionConversionError&) {
  }
  blank_insecure_endpoints(result);
  return result;
}

namespace {

// The member `key` of `record` when present and not empty, else an empty record; a
// present, non-empty value that is no record is an error of its own.
Json section_or_empty(const Json& record, const char* key, const char* label) {
  const Json* value = find_member(record, key);
  // Null or empty counts as absent, so the caller's next rule fails with its own message instead
  // of the one about JSON objects.
  if (value == nullptr || !is_truthy(*value)) return Json::object();
  if (!value->is_object()) {
    throw InvalidRuntimeConfig(std::string("运行配置中的") + label + "必须是JSON对象。");
  }
  return *value;
}

// Takes only real text and does not strip it, unlike blank_insecure_endpoint: a leading space or a
// number is refused.
bool is_secure_text_endpoint(const Json* value) {
  return value != nullptr && value->is_string() &&
         is_secure_endpoint_url(value->get_ref<const std::string&>());
}

}  // namespace

void validate_runtime_config(const Json& value) {
  if (!value.is_object()) throw InvalidRuntimeConfig("运行配置必须是JSON对象。");
  // A missing version reads as 0 and fails here; one that cannot be converted leaves as
  // VersionConversionError instead.
  if (config_version(value) < 1) throw InvalidRuntimeConfig("运行配置版本必须大于0。");

  Json image = section_or_empty(value, "image", "image");
  const Json* protocol = find_member(image, "protocol");
  if (protocol == nullptr || !protocol->is_string() ||
      (*protocol != "openai_async" && *protocol != "openai_compatible_async")) {
    throw InvalidRuntimeConfig("当前客户端只允许发布已内置的OpenAI兼容异步图片协议。");
  }

  for (const char* key : {"edit_url", "generation_url"}) {
    if (!is_secure_text_endpoint(find_member(image, key))) {
      throw InvalidRuntimeConfig(std::string(key) + "必须使用HTTPS。");
    }
  }

  Json models = section_or_empty(image, "models", "models");
  for (const char* level : {"1K", "2K", "4K"}) {
    const Json* model = find_member(models, level);
    // Only a missing level or blank text is refused; a number such as 4 passes as a model.
    if (model == nullptr ||
        (model->is_string() && strip(model->get_ref<const std::string&>()).empty())) {
      throw InvalidRuntimeConfig("图片1K/2K/4K模型映射必须完整。");
    }
  }

  // The video endpoints carry a key as well: when given, they must be secure too.
  const Json* video = find_member(value, "video");
  if (video != nullptr && video->is_object()) {
    for (const char* key : {"default_url", "base_url"}) {
      const Json* url = find_member(*video, key);
      if (url != nullptr && is_truthy(*url) && !is_secure_text_endpoint(url)) {
        throw InvalidRuntimeConfig(std::string(key) + "必须使用HTTPS。");
      }
    }
  }
}

}  // namespace velmar
