/*
 * Gives every window variable its start value in a single initializer list. The video variables
 * take theirs from the values read from the settings, the service ones from the built-in services,
 * and the others from constants or fixed texts; the body does nothing more.
 */
#include "main_window/main_window_variables.h"

#include <memory>
#include <string>

#include "images/size_presets.h"
#include "prompts/library.h"
#include "prompts/options.h"
#include "prompts/sources.h"
#include "records/builtin_services.h"
#include "records/input_discovery.h"
#include "records/task_plan.h"
#include "run_options/labels.h"

namespace velmar {

namespace {

// A string_view does not turn into a std::string by itself, so the view constants need this
// explicit copy.
std::string text(std::string_view value) { return std::string(value); }

}  // namespace

// Members are initialized in the order the header declares them, whatever the order here, so keep
// both lists alike when adding one. Some values belong together: the provider with the key,
// address and model of the built-in services, and the size with ratio and level, since a square at
// 1K gives 1024x1024. The key takes no interpreter because it is a plain string. `video` should
// come from start_video_values: a default-made one has an empty template name.
MainWindowVariables::MainWindowVariables(tk::Interp& in, const VideoStartValues& video)
    : work_mode_var(in, std::string(label(WorkMode::image_to_image))),
      main_prompt_label_var(in, "提示词\n（每段一条）"),
      text_prompt_count_var(in, 1),
      text_prompt_detected_var(in, "已识别 0 段"),
      input_dir_var(in, ""),
      output_dir_var(in, ""),
      reference_dir_var(in, ""),
      provider_var(in, text(BUILTIN_PROVIDER)),
      api_key_var(builtin_services()->builtin_api_key),
      base_url_var(in, builtin_services()->builtin_edit_url),
      model_var(in, builtin_services()->builtin_model),
      show_key_var(in, false),
      cost_mode_var(in, "标准批量模式"),
      generation_mode_var(in, "实时生成"),
      group_mode_var(in, text(DEFAULT_GROUP_MODE)),
      size_var(in, "1024x1024"),
      image_ratio_var(in, "1:1 · 方"),
      image_size_level_var(in, "1K"),
      quality_var(in, "high"),
      format_var(in, "jpg"),
      image_background_var(in, std::string(label(Background::normal))),
      storage_mode_var(in, "总文件夹"),
      art_style_var(in, ART_STYLE_OPTIONS.front()),
      artist_style_var(in, ARTIST_STYLE_OPTIONS.front()),
      pattern_layout_var(in, "无"),
      ornament_pattern_var(in, "无"),
      similarity_var(in, "无"),
      max_refs_var(in, 3),
      timeout_var(in, 1800),
      retries_var(in, 1),
      delay_var(in, 1.0),
      concurrency_var(in, 5),
      prompt_mode_var(in, text(PROMPT_MODE_ALL_PROMPTS)),
      output_language_var(in, "English"),
      prompt_source_mode_var(in, text(DEFAULT_PROMPT_SOURCE_MODE)),
      builtin_generation_mode_var(in, text(DEFAULT_BUILTIN_GENERATION_MODE)),
      builtin_style_var(in, text(DEFAULT_BUILTIN_STYLE)),
      builtin_framework_var(in, "常用极简风格"),
      builtin_prompt_kind_var(in, text(DEFAULT_BUILTIN_PROMPT_KIND)),
      builtin_prompt_count_var(in, 6),
      builtin_product_name_var(in, ""),
      builtin_product_size_var(in, ""),
      builtin_product_length_var(in, ""),
      builtin_product_width_var(in, ""),
      builtin_product_height_var(in, ""),
      pet_outfit_requirement_var(in, ""),
      hot_element_text_var(in, ""),
      ref_mode_var(in, text(REFERENCE_MODE_OPTIONS.front())),
      prompt_summary_var(in, "当前已填写 0 / 10 条提示词"),
      video_model_var(in, video.model),
      video_ratio_var(in, video.aspect_ratio),
      video_duration_var(in, video.duration),
      video_resolution_var(in, video.resolution),
      video_gpt_enabled_var(in, video.gpt_enabled),
      video_template_var(in, video.prompt_template),
      video_language_var(in, video.language),
      background_waiting_var(in, "后台等待：0"),
      update_status_var(in, "") {}

}  // namespace velmar
