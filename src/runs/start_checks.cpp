/*
 * Decides where a start goes and whether an image batch may begin, working from options that were
 * already parsed. start_route picks the run, and for an image batch image_start_refusal then
 * yields the first failing check as a ready message. Up to that point the disk is only read.
 * prepare_image_start_files is the one step that writes, and it repeats none of the checks, so it
 * belongs after a start that was not refused.
 */
#include "runs/start_checks.h"

#include <system_error>

#include "base/errors.h"
#include "base/path_text.h"
#include "images/size_presets.h"
#include "prompts/sources.h"
#include "records/folder_listing.h"
#include "records/settings_file.h"

namespace velmar::runs {

namespace fs = std::filesystem;

namespace {

// Looks at the entry itself without following a link, so a file or a dangling link passes too. The
// error code overload keeps a failed lookup from throwing.
bool names_something(const std::string& path_text_value) {
  if (path_text_value.empty()) return false;
  std::error_code error;
  return fs::exists(fs::symlink_status(path_from_text(path_text_value), error));
}

// Follows links, unlike names_something: a link to a file passes and a dangling one fails.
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
std::optional<StartRefusal> reference_refusal(const StartCheckOptions& options, bool resume) {
  if (resume) return std::nullopt;
  const bool explicit_reference = options.prompt_source.is(PromptSource::reference_image);
  if (!explicit_reference && !options.optional_reference) return std::nullopt;
  // A style file replaces the folder only for the explicit reference source. If it is missing on
  // disk, control falls through to the folder checks, which also apply when the reference is
  // merely optional.
  if (explicit_reference && is_regular_file(options.style_reference)) {
    return std::nullopt;  // the task page's style reference serves as the reference
  }
  if (!is_folder(options.reference_dir)) return warning("缺少参考图", "请选择参考图文件夹。");
  if (list_images(path_from_text(options.reference_dir)).empty()) {
    return warning("缺少参考图",
                   "参考图文件夹内没有可用图片。支持 JPG、JPEG、PNG、WEBP 等常用格式。");
  }
  return std::nullopt;
}

/// Checks 8 to 10: at least one prompt.
std::optional<StartRefusal> prompt_refusal(const StartCheckOptions& options) {
  // The resolved list decides for every source; the branches below only choose the wording.
  if (!resolve_prompts(options.prompts).empty()) return std::nullopt;
  if (options.prompt_source.is(PromptSource::reference_image)) {
    return warning("缺少提示词", "请在顶部提示词框填写参考图出图要求。");
  }
  if (options.prompt_source.is(PromptSource::manual)) {
    return warning("缺少提示词", "请先填写至少 1 条图片提示词。");
  }
  return warning("缺少内置提示词", "当前内置提示词组合没有生成出可用提示词，请检查一键出图选项。");
}

}  // namespace

StartRoute start_route(const StartCheckOptions& options, std::string_view work_mode_var,
                       bool resume) {
  const Labeled<WorkMode>& mode = options.work_mode;
  // Must come before the video test, or a resumed video mode would start a video run.
  if (resume && !mode.is(WorkMode::image_to_image)) return StartRoute::resume_refused;
  if (mode.is(WorkMode::image_to_video) || mode.is(WorkMode::text_to_video)) {
    return StartRoute::video;
  }
  if (work_mode_var == label(WorkMode::text_to_image) || mode.is(WorkMode::text_to_image)) {
    return StartRoute::text_to_image;
  }
  return StartRoute::image_to_image;
}

StartRefusal resume_mode_refusal() {
  return StartRefusal{NoticeKind::information, "继续未完成", "‘继续未完成’只用于图生图批量任务。"};
}

Settings text_to_image_settings(Settings settings, std::string_view generation_url) {
  settings["work_mode"] = std::string(label(WorkMode::text_to_image));
  settings["base_url"] = std::string(generation_url);
  return settings;
}

std::string storage_mode_of(const StartCheckOptions& options) { return options.storage_mode; }

fs::path image_output_folder(const StartCheckOptions& options) {
  return path_from_text(options.storage_mode == label(StorageMode::no_folder) ? options.input_dir
                                                                              : options.output_dir);
}

std::optional<StartRefusal> image_start_refusal(const StartCheckOptions& options, bool resume) {
  if (options.api_key.empty()) return warning("缺少API Key", "请先填写 API Key。");
  if (options.base_url.empty()) return warning("缺少接口地址", "请先填写接口地址。");
  if (options.model.empty()) return warning("缺少模型", "请先填写模型名称。");
  if (!names_something(options.input_dir)) return warning("输入错误", "输入文件夹不存在。");
  // Only an empty text is refused. The folder need not exist yet, since prepare_image_start_files
  // creates it.
  if (options.storage_mode != label(StorageMode::no_folder) && options.output_dir.empty()) {
    return warning("输出错误", "请选择输出文件夹。");
  }
  if (std::optional<StartRefusal> refusal = reference_refusal(options, resume)) return refusal;
  if (std::optional<StartRefusal> refusal = prompt_refusal(options)) return refusal;
  if (!parse_size_pixels(options.size)) {
    return warning("尺寸错误", "当前比例与分辨率级别没有对应的像素预设，请重新选择。");
  }
  return std::nullopt;
}

void prepare_image_start_files(const StartCheckOptions& options, const Settings& settings) {
  const fs::path output = image_output_folder(options);
  std::error_code error;
  // The return value is also false when the folder already exists, so only the error code tells a
  // failure. Throwing here leaves the settings file unwritten.
  fs::create_directories(output, error);
  if (error) {
    throw Error("无法创建输出文件夹：" + display_path_text(output) + "（" + error.message() + "）");
  }
  save_settings(settings);
}

}  // namespace velmar::runs
