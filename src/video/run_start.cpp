#include "video/run_start.h"

#include <filesystem>

#include "base/text.h"
#include "base/values.h"
#include "records/file_names.h"
#include "video/models.h"
#include "video/payloads.h"
#include "video/product_groups.h"

namespace velmar {

namespace fs = std::filesystem;

namespace {

/// The member as text when it is present and truthy, else `fallback`.
std::string truthy_text(const Json& record, const char* key, const std::string& fallback) {
  const Json* value = record.is_object() ? find_member(record, key) : nullptr;
  if (value == nullptr || !is_truthy(*value)) return fallback;
  return value->is_string() ? value->get<std::string>() : text_form(*value);
}

std::string text_member(const Json& record, const char* key, const std::string& fallback) {
  const Json* value = record.is_object() ? find_member(record, key) : nullptr;
  if (value == nullptr) return fallback;
  return value->is_string() ? value->get<std::string>() : text_form(*value);
}

}  // namespace

std::variant<VideoStartRefusal, VideoRunValues> plan_video_run(const VideoStartInput& input) {
  const Json& settings = input.settings;
  VideoRunValues v;
  v.mode = text_member(settings, "work_mode", std::string(TEXT_TO_VIDEO_MODE));
  const Json* video = settings.is_object() ? find_member(settings, "video_generation") : nullptr;
  v.video = video != nullptr && video->is_object() ? *video : Json::object();
  const Json* gpt = find_member(v.video, "gpt_enabled");
  const bool gpt_enabled = gpt == nullptr || is_truthy(*gpt);
  v.use_template = v.mode == IMAGE_TO_VIDEO_MODE && gpt_enabled;
  v.extra_text = input.extra_text;
  v.prompts = input.prompts;

  if (!v.use_template && v.prompts.empty()) {
    return VideoStartRefusal{"缺少提示词",
                             "请至少输入一段视频提示词。未启用模板时，输入内容将原样提交。"};
  }
  const std::string output_text = strip(text_member(settings, "output_dir", ""));
  if (output_text.empty()) return VideoStartRefusal{"缺少输出目录", "请选择输出文件夹。"};
  v.model = strip(truthy_text(v.video, "model", ""));
  if (v.model.empty()) return VideoStartRefusal{"缺少模型", "请输入视频模型名称。"};
  v.prompt_limit = is_sd5_video_model(v.model) ? 1200 : 5000;
  if (!v.use_template) {
    for (const std::string& paragraph : v.prompts) {
      if (static_cast<long long>(utf8_length(paragraph)) > v.prompt_limit) {
        return VideoStartRefusal{"提示词过长", "当前模型每条视频提示词不能超过 " +
                                                   std::to_string(v.prompt_limit) + " 字符。"};
      }
    }
  }
  const Json* duration = find_member(v.video, "duration");
  v.duration = normalize_video_duration(v.model, duration != nullptr ? *duration : Json(8));
  v.resolution = normalize_video_resolution(v.model, truthy_text(v.video, "resolution", "480p"));
  v.aspect_ratio = normalize_video_aspect(v.model, truthy_text(v.video, "aspect_ratio", "16:9"));
  v.api_resolution = video_api_resolution(v.resolution);
  if (v.mode == IMAGE_TO_VIDEO_MODE) {
    const std::string input_text = strip(text_member(settings, "input_dir", ""));
    std::error_code ec;
    if (input_text.empty() || !fs::exists(path_from_text(input_text), ec)) {
      return VideoStartRefusal{"缺少参考图", "请选择包含产品图、人物图或场景图的输入文件夹。"};
    }
    v.input_dir = path_from_text(input_text);
    if (!folder_has_video_reference_image(*v.input_dir)) {
      return VideoStartRefusal{"未发现图片", "文件夹内没有找到 JPG、PNG 或 WEBP 参考图。"};
    }
  }
  v.output_dir = path_from_text(output_text);
  return v;
}

}  // namespace velmar
