#pragma once

// The main window's variables and value lists the task page is bound to, one named member
// each, so that a renamed or missing binding fails to compile instead of leaving a
// control unbound. Event-loop thread only.

#include <functional>
#include <string>
#include <vector>

#include "tk/variable.h"

namespace velmar {

/// The main window's variables the task page shows and writes; the variables belong to the
/// main window and outlive the page. A null member leaves its control without a variable.
struct TaskPageVariables {
  tk::Variable* input_dir = nullptr;
  tk::Variable* output_dir = nullptr;
  tk::Variable* storage_mode = nullptr;
  tk::Variable* image_ratio = nullptr;
  tk::Variable* image_size_level = nullptr;
  tk::Variable* quality = nullptr;
  tk::Variable* image_background = nullptr;
  tk::Variable* format = nullptr;
  tk::Variable* concurrency = nullptr;
  tk::Variable* art_style = nullptr;
  tk::Variable* artist_style = nullptr;
  tk::Variable* pattern_layout = nullptr;
  tk::Variable* ornament_pattern = nullptr;
  tk::Variable* similarity = nullptr;
  tk::Variable* output_language = nullptr;
  tk::Variable* ref_mode = nullptr;
  tk::Variable* max_refs = nullptr;
  tk::Variable* group_mode = nullptr;
  tk::Variable* builtin_prompt_kind = nullptr;
  tk::Variable* builtin_product_name = nullptr;
  tk::Variable* builtin_product_length = nullptr;
  tk::Variable* builtin_product_width = nullptr;
  tk::Variable* builtin_product_height = nullptr;
  tk::Variable* pet_outfit_requirement = nullptr;
  tk::Variable* hot_element_text = nullptr;
};

/// Reads the value list of one of the main window's boxes or option tables as it stands.
using BoxValuesSource = std::function<std::vector<std::string>()>;

/// The value lists the task page's boxes take from the main window, read when the page
/// builds them; an empty source or list: the page's own default list.
struct TaskPageBoxValues {
  BoxValuesSource image_ratio = {};
  BoxValuesSource image_size_level = {};
  BoxValuesSource image_background = {};
  BoxValuesSource output_language = {};
  BoxValuesSource art_style = {};
  BoxValuesSource artist_style = {};
  BoxValuesSource pattern_layout = {};
  BoxValuesSource ornament_pattern = {};
};

/// Everything of the main window the task page's controls are bound to.
struct TaskPageBindings {
  TaskPageVariables variables = {};
  TaskPageBoxValues boxes = {};
};

}  // namespace velmar
