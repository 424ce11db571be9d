#include "runs/start_checks.h"

#include <system_error>

#include "base/errors.h"
#include "base/path_text.h"
#include "base/values.h"
#include "images/size_presets.h"
#include "prompts/sources.h"
#include "records/folder_listing.h"
#include "records/settings_file.h"

namespace velmar::runs {

namespace fs = std::filesystem;

namespace {

std::string text_of(const Settings& settings, std::string_view key) {
  const Json* value = find_member(settings, key);
  if (value == nullptr || value->is_null()) return "";
  return value->is_string() ? value->get<std::string>() : text_form(*value);
}

bool names_something(const std::string& path_text_value) {
  if (path_text_value.empty()) return false;
  std::error_code error;
  return fs::exists(fs::symlink_status(path_from_text(path_text_value), error));
}

bool is_regular_file(const std::string& path_text_value) {
  if (path_text_value.empty()) return false;
  std::error_code error;
  return fs::is_regular_file(path_from_text(path_text_value), error);
}

bool is_folder(const std::string& path_text_value) {
  if (path_text_value.empty()) return false;
  std::error_code error;
  return fs::is_directory(path_from_text(path_text_value), error);
}

StartRefusal warning(std::string title, std::string text) {
  return StartRefusal{NoticeKind::warning, std::move(title), std::move(text)};
}

/// Checks 6 and 7: the reference folder, when the start needs one.
std::optional<StartRefusal> reference_refusal(const Settings& settings, bool resume) {
  if (resume) return std::nullopt;
  const std::string source = text_of(settings, "prompt_source_mode");
  const bool explicit_reference = source == "参考图出图";
  if (!explicit_reference && !get_bool(settings, "optional_reference_enabled", false)) {
    return std::nullopt;
  }
  if (explicit_reference && is_regular_file(text_of(settings, "tertiary_style_reference"))) {
    return std::nullopt;  // the task page's style reference serves as the reference
  }
  const std::string folder = text_of(settings, "reference_dir");
  if (!is_folder(folder)) return warning("缺少参考图", "请选择参考图文件夹。");
  if (list_images(path_from_text(folder)).empty()) {
    return warning("缺少参考图",
                   "参考图文件夹内没有可用图片。支持 JPG、JPEG、PNG、WEBP 等常用格式。");
  }
  return std::nullopt;
}

/// Checks 8 to 10: at least one prompt.
std::optional<StartRefusal> prompt_refusal(const Settings& settings) {
  if (!resolve_prompts_from_settings(settings).empty()) return std::nullopt;
  const std::string source = text_of(settings, "prompt_source_mode");
  if (source == "参考图出图") return warning("缺少提示词", "请在顶部提示词框填写参考图出图要求。");
  if (source == "手动10条提示词") return warning("缺少提示词", "请先填写至少 1 条图片提示词。");
  return warning("缺少内置提示词", "当前内置提示词组合没有生成出可用提示词，请检查一键出图选项。");
}

}  // namespace

StartRoute start_route(const Settings& settings, std::string_view work_mode_var, bool resume) {
  const std::string mode = text_of(settings, "work_mode");
  if (resume && mode != "图生图") return StartRoute::resume_refused;
  if (mode == "图生视频" || mode == "文生视频") return StartRoute::video;
  if (work_mode_var == "文生图" || mode == "文生图") return StartRoute::text_to_image;
  return StartRoute::image_to_image;
}

StartRefusal resume_mode_refusal() {
  return StartRefusal{NoticeKind::information, "继续未完成", "‘继续未完成’只用于图生图批量任务。"};
}

Settings text_to_image_settings(Settings settings, std::string_view generation_url) {
  settings["work_mode"] = "文生图";
  settings["base_url"] = std::string(generation_url);
  return settings;
}

std::string storage_mode_of(const Settings& settings) {
  return find_member(settings, "storage_mode") == nullptr ? std::string("总文件夹")
                                                          : text_of(settings, "storage_mode");
}

fs::path image_output_folder(const Settings& settings) {
  const std::string key = storage_mode_of(settings) == "无文件夹" ? "input_dir" : "output_dir";
  return path_from_text(text_of(settings, key));
}

std::optional<StartRefusal> image_start_refusal(const Settings& settings, bool resume) {
  if (text_of(settings, "api_key").empty()) return warning("缺少API Key", "请先填写 API Key。");
  if (text_of(settings, "base_url").empty()) return warning("缺少接口地址", "请先填写接口地址。");
  if (text_of(settings, "model").empty()) return warning("缺少模型", "请先填写模型名称。");
  if (!names_something(text_of(settings, "input_dir"))) {
    return warning("输入错误", "输入文件夹不存在。");
  }
  if (storage_mode_of(settings) != "无文件夹" && text_of(settings, "output_dir").empty()) {
    return warning("输出错误", "请选择输出文件夹。");
  }
  if (std::optional<StartRefusal> refusal = reference_refusal(settings, resume)) return refusal;
  if (std::optional<StartRefusal> refusal = prompt_refusal(settings)) return refusal;
  if (!parse_size_pixels(text_of(settings, "size"))) {
    return warning("尺寸错误", "当前比例与分辨率级别没有对应的像素预设，请重新选择。");
  }
  return std::nullopt;
}

void prepare_image_start_files(const Settings& settings) {
  const fs::path output = image_output_folder(settings);
  std::error_code error;
  fs::create_directories(output, error);
  if (error) {
    throw Error("无法创建输出文件夹：" + display_path_text(output) + "（" + error.message() + "）");
  }
  save_settings(settings);
}

}  // namespace velmar::runs
