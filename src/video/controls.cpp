/*
 * Turns a snapshot of the window's values into the state its video controls should take, without
 * touching the window itself. The model text settles resolution and ratio first, then a chain of
 * family tests picks the row, the box states and a rule for the duration. That rule may ask for a
 * corrected duration or end the pass early. Otherwise the work mode decides the template, language
 * and prompt controls.
 */
#include "video/controls.h"

#include "base/text.h"
#include "video/models.h"
#include "video/run_worker.h"

namespace velmar {

namespace {

/// Reads the stored duration the way the rows that fit it do (a stored 0 counts as 8).
long long as_read(long long stored) { return stored == 0 ? 8 : stored; }

}  // namespace

VideoControlsState video_controls_state(const VideoControlsInput& in) {
  VideoControlsState s;
  const std::string typed = strip(in.model);
  // Blank text, such as two spaces, strips to empty and falls back to the first listed model.
  // Everything below works on this resolved name, not on the raw input.
  const std::string model = typed.empty() ? in.first_model : typed;
  const std::string key = video_model_key(model);
  s.resolution_choices = video_resolution_options(model);
  s.resolution = normalize_video_resolution(model, in.resolution);
  s.ratio_choices = video_aspect_options(model);
  s.ratio = normalize_video_aspect(model, in.ratio);

  enum class Duration { fitted, minimum_five, untouched };
  Duration rule = Duration::untouched;
  // The first matching family wins, so moving a branch can change the row of a model that
  // satisfies two tests. Branches that leave the rule untouched accept a stored duration outside
  // the spin bounds: 99 in row 5 stays 99.
  if (is_cang_seedance25_model(model)) {
    s.row = "1";
    s.resolution_box_state = "disabled";
    s.duration_spin_state = "normal";
    s.duration_config =
        DurationSpinConfig{{}, 4, ends_with(cang_seedance25_api_model(model), "-480p") ? 30 : 29};
    rule = Duration::fitted;
  } else if (is_yman_video_model(model)) {
    s.duration_spin_state = "readonly";
    rule = Duration::fitted;
    if (key == "seedance2.5-9图") {
      s.row = "2a";
      s.resolution_box_state = "readonly";
      s.duration_config = DurationSpinConfig{{30}, 30, 30};
    } else if (key == "seedance2.5-kl") {
      s.row = "2b";
      s.resolution_box_state = "disabled";
      s.duration_config = DurationSpinConfig{{15, 30}, 15, 30};
    } else {
      s.row = "2c";
      s.resolution_box_state = "disabled";
      s.duration_config = DurationSpinConfig{{10, 15}, 10, 15};
    }
  } else if (is_omni_v2v_model(model)) {
    s.row = "3";
    s.resolution_box_state = "disabled";
    s.duration_spin_state = "disabled";
  } else if (is_sd8_video_model(model)) {
    s.row = "4";
    s.resolution_box_state = "disabled";
    s.duration_spin_state = "readonly";
    s.duration_config = DurationSpinConfig{{5, 10, 15}, 5, 15};
    rule = Duration::fitted;
  } else if (is_sd7_video_model(model) || is_keik_video_model(model)) {
    s.row = "5";
    s.resolution_box_state = "disabled";
    s.duration_spin_state = "normal";
    s.duration_config = DurationSpinConfig{{}, 4, 15};
  } else if (key == "minimax-h3-2k") {
    s.row = "6";
    s.resolution_box_state = "readonly";
    s.duration_spin_state = "normal";
    s.duration_config = DurationSpinConfig{{}, 5, 15};
    rule = Duration::minimum_five;
  } else if (is_grok_video_model(model)) {
    s.row = "7";
    s.resolution_box_state = "readonly";
    s.duration_spin_state = "normal";
    s.duration_config = DurationSpinConfig{{}, 1, 15};
  } else {
    s.row = "8";
    s.resolution_box_state = "readonly";
    s.duration_spin_state = "normal";
    s.duration_config = DurationSpinConfig{{}, 4, 15};
  }

  if (rule != Duration::untouched) {
    // Returning here leaves the mode-dependent fields at their defaults: empty state strings, no
    // template value and no prompt box. Rows with the untouched rule skip this check and carry on.
    if (!in.duration) {
      s.duration_unreadable = true;
      return s;
    }
    const long long stored = *in.duration;
    if (rule == Duration::fitted) {
      const long long fitted = normalize_video_duration(model, stored);
      // The raw value is fitted, but the comparison reads a stored 0 as 8, so a fit of 8 causes no
      // store.
      if (as_read(stored) != fitted) s.store_duration = fitted;
    } else if (as_read(stored) < 5) {
      // Short values are raised but long ones are left alone: 3 becomes 5, 0 reads as 8 and stays,
      // and 20 stays despite the upper bound of 15.
      s.store_duration = 5;
    }
  }

  const bool image_mode = in.mode == IMAGE_TO_VIDEO_MODE;
  const bool video_mode = image_mode || in.mode == TEXT_TO_VIDEO_MODE;
  const bool template_on = image_mode && in.template_switch;
  // In the other modes the optional stays empty, which tells the caller to store nothing rather
  // than to store false.
  if (image_mode) s.store_template_enabled = in.template_switch;
  s.gpt_check_state = image_mode ? "normal" : "disabled";
  s.template_box_state = template_on ? "readonly" : "disabled";
  s.language_box_state = video_mode ? "readonly" : "disabled";
  if (!video_mode) return s;

  const bool light = in.theme == "light";
  const std::string field = light ? "#ffffff" : "#1f1f1f";
  const std::string button = light ? "#e3e3e3" : "#383838";
  VideoPromptBoxState box;
  box.foreground = light ? "#252525" : "#d6d6d6";
  box.cursor = light ? "#20252b" : "#ffffff";
  if (image_mode) {
    box.state = template_on ? "disabled" : "normal";
    box.background = template_on ? button : field;
    box.count_spin_state = "disabled";
    box.label = template_on ? "模板模式\n（无需填写）" : "视频提示词\n（每段一条）";
  } else {
    box.state = "normal";
    box.background = field;
    box.count_spin_state = "normal";
    box.label = "视频提示词\n（每段一条）";
  }
  s.prompt_box = box;
  return s;
}

}  // namespace velmar
