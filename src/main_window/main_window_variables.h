#pragma once

// The main window's variables: the values its controls show and edit, which the runs
// and the settings read. Made before the controls and ended after them. Event-loop
// thread only.

#include <string>

#include "main_window/main_window_start_values.h"
#include "tk/interp.h"
#include "tk/variable.h"

namespace velmar {

/// Every window variable of the main window with its start value (the settings restore
/// may replace them later); the video ones start from the saved video settings.
struct MainWindowVariables {
  MainWindowVariables(tk::Interp& interp, const VideoStartValues& video);

  // ---- work mode (header) ----
  tk::StringVar work_mode_var;

  // ---- materials and prompt panel ----
  tk::StringVar main_prompt_label_var;
  tk::IntVar text_prompt_count_var;
  tk::StringVar text_prompt_detected_var;
  tk::StringVar input_dir_var;
  tk::StringVar output_dir_var;
  tk::StringVar reference_dir_var;
  tk::StringVar provider_var;
  /// The service key of the current provider. Held in memory only, never in a Tcl
  /// variable (a key must not be readable through the interpreter); no control shows it.
  std::string api_key_var;
  tk::StringVar base_url_var;
  tk::StringVar model_var;
  tk::BooleanVar show_key_var;
  /// No control of this window edits the parameter preset or the generation mode.
  tk::StringVar cost_mode_var;
  tk::StringVar generation_mode_var;

  // ---- generation parameters ----
  tk::StringVar group_mode_var;
  tk::StringVar size_var;
  tk::StringVar image_ratio_var;
  tk::StringVar image_size_level_var;
  tk::StringVar quality_var;
  tk::StringVar format_var;
  tk::StringVar image_background_var;
  tk::StringVar storage_mode_var;
  tk::StringVar art_style_var;
  tk::StringVar artist_style_var;
  tk::StringVar pattern_layout_var;
  tk::StringVar ornament_pattern_var;
  tk::StringVar similarity_var;
  tk::IntVar max_refs_var;
  tk::IntVar timeout_var;
  tk::IntVar retries_var;
  tk::DoubleVar delay_var;
  tk::IntVar concurrency_var;
  tk::StringVar prompt_mode_var;
  tk::StringVar output_language_var;
  tk::StringVar prompt_source_mode_var;
  tk::StringVar builtin_generation_mode_var;
  tk::StringVar builtin_style_var;
  tk::StringVar builtin_framework_var;
  tk::StringVar builtin_prompt_kind_var;
  tk::IntVar builtin_prompt_count_var;
  tk::StringVar builtin_product_name_var;
  tk::StringVar builtin_product_size_var;
  tk::StringVar builtin_product_length_var;
  tk::StringVar builtin_product_width_var;
  tk::StringVar builtin_product_height_var;
  tk::StringVar pet_outfit_requirement_var;
  tk::StringVar hot_element_text_var;
  tk::StringVar ref_mode_var;

  // ---- prompt source summary ----
  tk::StringVar prompt_summary_var;

  // ---- video settings page ----
  tk::StringVar video_model_var;
  tk::StringVar video_ratio_var;
  tk::IntVar video_duration_var;
  tk::StringVar video_resolution_var;
  tk::BooleanVar video_gpt_enabled_var;
  tk::StringVar video_template_var;
  tk::StringVar video_language_var;

  // ---- run bar and update status bar ----
  tk::StringVar background_waiting_var;
  tk::StringVar update_status_var;
};

}  // namespace velmar
