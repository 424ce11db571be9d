#pragma once

// The video controls per model and work mode, as a pure function: the choices and fitted
// values of the resolution, aspect-ratio and duration boxes, the states of the boxes and of
// the template switch, and in the video modes the prompt box's look and label. The window's
// trace callback applies the result in one pass (a stored value does not wait for a nested
// trace run).
// Thread rule: pure; the window calls it on the event-loop thread.

#include <optional>
#include <string>
#include <vector>

namespace velmar {

/// The window's values when a traced variable changed.
struct VideoControlsInput {
  /// `video_model_var` as it stands.
  std::string model{};
  /// The first entry of VIDEO_MODELS, used when the model text is blank.
  std::string first_model = "seedance-2.0-mini";
  std::string resolution{};
  std::string ratio{};
  /// `video_duration_var`; nullopt when the box holds no number.
  std::optional<long long> duration{};
  /// `video_gpt_enabled_var`.
  bool template_switch = false;
  /// `work_mode_var`.
  std::string mode{};
  /// `ui_theme`: "light" or anything else for dark.
  std::string theme = "dark";
};

/// How the duration spin box is configured: a value list (empty: whole seconds) and bounds.
struct DurationSpinConfig {
  std::vector<long long> values{};
  long long from = 4;
  long long to = 15;
};

/// The prompt box of the video modes.
struct VideoPromptBoxState {
  std::string state{};
  std::string background{};
  std::string foreground{};
  std::string cursor{};
  std::string label{};
  std::string count_spin_state{};
};

/// Everything the controls show for one input.
struct VideoControlsState {
  /// The family row of the table: "1", "2a", "2b", "2c", "3" ... "8".
  std::string row{};
  std::vector<std::string> resolution_choices{};
  /// The fitted resolution; store it when it differs from the variable.
  std::string resolution{};
  std::vector<std::string> ratio_choices{};
  std::string ratio{};
  std::string resolution_box_state{};
  std::string duration_spin_state{};
  /// nullopt: the spin box keeps its configuration (row 3).
  std::optional<DurationSpinConfig> duration_config{};
  /// A duration to store (rows 1, 2, 4 and 6 only).
  std::optional<long long> store_duration{};
  /// True when the row reads the duration and it is no number: the window raises the
  /// reading error after applying the box states and the spin configuration (and stops).
  bool duration_unreadable = false;
  /// `image_video_template_enabled` to store (image to video only).
  std::optional<bool> store_template_enabled{};
  std::string gpt_check_state{};
  std::string template_box_state{};
  std::string language_box_state{};
  /// The prompt box in the video modes; nullopt in the image modes.
  std::optional<VideoPromptBoxState> prompt_box{};
};

/// The state of the video controls for `input`.
VideoControlsState video_controls_state(const VideoControlsInput& input);

}  // namespace velmar
