#pragma once

// The run start of the separate video window without the window: the eight checks in order,
// the ordered task list (one video per prompt paragraph, or per image of the reference folder
// at any depth with the paragraphs cycled), and the output names, reserved in the
// process-wide set for the run's whole life.
// Thread rule: any thread (the window calls it on the event-loop thread).

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "records/reserved_output_names.h"

namespace velmar {

/// What the start reads of the window.
struct VideoStartInput {
  /// The prompt paragraphs of the prompt box.
  std::vector<std::string> paragraphs;
  std::string model;
  std::string duration;
  std::string concurrency;
  std::string prompt_count;
  std::string output_dir;
  std::string mode;
  std::string image_dir;
  std::string aspect_ratio;
  std::string resolution;
  bool audio = true;
};

/// The fixed parameters of one run.
struct VideoRunParameters {
  std::string model;
  std::string aspect_ratio;
  int duration = 8;
  std::string resolution;
  bool generate_audio = true;
  int concurrency = 1;
};

/// One video of a run.
struct VideoWindowTask {
  long long index = 0;
  std::string prompt;
  /// Image mode: the reference image.
  std::optional<std::filesystem::path> image;
  std::filesystem::path output;
};

/// The warning box of a refused start.
struct VideoStartRefusal {
  std::string title;
  std::string text;
};

/// What the checks came to: a refusal, or the run's parameters and tasks (outputs empty).
struct VideoStartCheck {
  std::optional<VideoStartRefusal> refusal;
  VideoRunParameters params;
  std::vector<VideoWindowTask> tasks;
  std::filesystem::path output_dir;
};

/// Checks 1 to 8 and the task list. Creates the output folder after check 6 and refuses a
/// folder that cannot be created or in which no new file can be created
/// (`prepare_output_folder`, the box "输出文件夹不可写"). An image-folder text that is empty after
/// trimming fails check 7.
VideoStartCheck check_video_start(const VideoStartInput& input);

/// The image files below `folder` at any depth (.png, .jpg, .jpeg, .webp in any case),
/// ordered by their lower-cased path text.
std::vector<std::filesystem::path> video_reference_images(const std::filesystem::path& folder);

/// Gives each task its output in `output_dir`: "text_video_<index, five digits>.mp4" in text
/// mode, `safe_name` of the image's stem + ".mp4" in image mode; a name on disk or reserved
/// in the process gets "_2", "_3", ... Each name is held by `lease`.
void resolve_video_outputs(std::vector<VideoWindowTask>& tasks,
                           const std::filesystem::path& output_dir, OutputNameLease& lease);

}  // namespace velmar
