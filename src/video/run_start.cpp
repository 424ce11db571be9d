/*
 * Decides whether a video run may start and, if it may, fixes the values it runs with. Text checks
 * come before folder checks, so the disk is read only in image mode and only once the rest has
 * passed. Any return of a refusal drops the half-filled values.
 */
#include "video/run_start.h"

#include <filesystem>

#include "base/path_text.h"
#include "base/text.h"
#include "video/models.h"
#include "video/payloads.h"
#include "video/product_groups.h"

namespace velmar {

namespace fs = std::filesystem;

std::variant<VideoStartRefusal, VideoRunValues> plan_video_run(const VideoStartInput& input) {
  const VideoRunOptions& options = input.options;
  const bool image_mode = options.work_mode.is(WorkMode::image_to_video);
  VideoRunValues v;
  v.mode = options.work_mode.text;
  v.prompt_options = options.prompt;
  v.use_template = image_mode && options.template_enabled;
  v.extra_text = input.extra_text;
  v.prompts = input.prompts;

  // A template run may start with an empty box because its prompt is written later; text to video
  // never has the template, so it needs a paragraph.
  if (!v.use_template && v.prompts.empty()) {
    return VideoStartRefusal{"缺少提示词",
                             "请至少输入一段视频提示词。未启用模板时，输入内容将原样提交。"};
  }
  if (options.output_dir.empty()) return VideoStartRefusal{"缺少输出目录", "请选择输出文件夹。"};
  v.model = options.model;
  if (v.model.empty()) return VideoStartRefusal{"缺少模型", "请输入视频模型名称。"};
  v.prompt_limit = is_sd5_video_model(v.model) ? 1200 : 5000;
  if (!v.use_template) {
    for (const std::string& paragraph : v.prompts) {
      // At a limit of 1200, a paragraph of 1200 passes and 1201 is refused. Template runs skip
      // this, and the worker measures the finished prompt again.
      if (static_cast<long long>(utf8_length(paragraph)) > v.prompt_limit) {
        return VideoStartRefusal{"提示词过长", "当前模型每条视频提示词不能超过 " +
                                                   std::to_string(v.prompt_limit) + " 字符。"};
      }
    }
  }
  v.duration = normalize_video_duration(v.model, options.duration);
  v.resolution = normalize_video_resolution(v.model, options.resolution);
  v.aspect_ratio = normalize_video_aspect(v.model, options.aspect_ratio);
  v.api_resolution = video_api_resolution(v.resolution);
  if (image_mode) {
    std::error_code ec;
    // The error_code overload makes a failed lookup count as a missing folder instead of throwing.
    if (options.input_dir.empty() || !fs::exists(path_from_text(options.input_dir), ec)) {
      return VideoStartRefusal{"缺少参考图", "请选择包含产品图、人物图或场景图的输入文件夹。"};
    }
    v.input_dir = path_from_text(options.input_dir);
    if (!folder_has_video_reference_image(*v.input_dir)) {
      return VideoStartRefusal{"未发现图片", "文件夹内没有找到 JPG、PNG 或 WEBP 参考图。"};
    }
  }
  v.output_dir = path_from_text(options.output_dir);
  return v;
}

}  // namespace velmar
