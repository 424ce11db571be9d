/*
 * Turns the window's raw texts into a checked list of video tasks, or into the first refusal that
 * applies. The checks that need just the input come first, then the output folder is prepared, and
 * in image mode the reference folder is scanned last. Output paths stay empty until
 * `resolve_video_outputs` reserves them, so a refused start holds no names.
 */
#include "video_window_logic/video_window_start.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "base/path_text.h"
#include "base/text.h"
#include "records/file_names.h"
#include "run_options/labels.h"
#include "text_to_image_logic/text_to_image_settings.h"
#include "video/output_folder.h"

namespace velmar {

namespace fs = std::filesystem;

namespace {

// The tasks and parameters stay at their defaults, so a caller must look at `refusal` before using
// them.
VideoStartCheck refused(const char* title, const char* text) {
  VideoStartCheck check;
  check.refusal = VideoStartRefusal{title, text};
  return check;
}

bool is_reference_suffix(const fs::path& path) {
  const std::string suffix = to_lower(path_text(path.extension()));
  return suffix == ".png" || suffix == ".jpg" || suffix == ".jpeg" || suffix == ".webp";
}

}  // namespace

std::vector<fs::path> video_reference_images(const fs::path& folder) {
  std::vector<std::pair<std::string, fs::path>> found;
  std::error_code error;
  // A missing path, or one that is a file, gives an empty list rather than an exception.
  if (!fs::is_directory(folder, error)) return {};
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator();
       ++it) {
    // The file test comes first, so a folder named "z.png" is not taken for an image, though the
    // files in it are still visited.
    if (!it->is_regular_file() || !is_reference_suffix(it->path())) continue;
    // The lower-cased text is kept as the sort key, so "a.jpg" comes before "B.PNG"; the path
    // itself keeps its case for opening.
    found.emplace_back(to_lower(path_text(it->path())), it->path());
  }
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<fs::path> images;
  for (auto& [key, path] : found) images.push_back(std::move(path));
  return images;
}

VideoStartCheck check_video_start(const VideoStartInput& input) {
  const std::vector<std::string>& paragraphs = input.paragraphs;
  if (paragraphs.empty()) return refused("缺少提示词", "请至少输入一段视频提示词。");
  for (const std::string& paragraph : paragraphs) {
    // Counts code points, not bytes: 5000 pass and 5001 are refused. Paragraphs beyond the task
    // count are checked too.
    if (utf8_length(paragraph) > 5000)
      return refused("提示词过长", "每条视频提示词不能超过5000字符。");
  }
  const std::string model = strip(input.model);
  if (model.empty()) return refused("缺少模型", "请输入视频模型名称。");
  std::int64_t duration = 0;
  std::int64_t concurrency = 0;
  std::int64_t limit = 0;
  try {
    duration = spin_box_integer(input.duration, "时长");
    // Out-of-range concurrency and counts are corrected silently (8 becomes 5, a count of -5
    // becomes 1), unlike the duration, which is refused below.
    concurrency = std::clamp<std::int64_t>(spin_box_integer(input.concurrency, "并发"), 1, 5);
    limit = std::max<std::int64_t>(1, spin_box_integer(input.prompt_count, "任务数量"));
  } catch (const std::exception&) {
    return refused("参数错误", "时长、任务数量和并发必须是整数。");
  }
  if (duration < 4 || duration > 15) return refused("时长错误", "视频时长只能是4–15秒。");
  const std::string output_text = strip(input.output_dir);
  if (output_text.empty()) return refused("缺少输出目录", "请选择视频输出文件夹。");
  const fs::path output_dir = path_from_text(output_text);
  // A folder that cannot be made or takes no file would lose every paid video: refuse before
  // anything is sent.
  const std::string unwritable = prepare_output_folder(output_dir);
  if (!unwritable.empty()) {
    VideoStartCheck check;
    check.refusal = VideoStartRefusal{OUTPUT_FOLDER_REFUSAL_TITLE, unwritable};
    return check;
  }

  VideoStartCheck check;
  check.output_dir = output_dir;
  // The narrowing to int loses nothing: duration is within 4 to 15 and concurrency within 1 to 5
  // by now.
  check.params = VideoRunParameters{
      model,       input.aspect_ratio,           static_cast<int>(duration), input.resolution,
      input.audio, static_cast<int>(concurrency)};
  if (input.mode == label(WorkMode::image_to_video)) {
    const std::string folder_text = strip(input.image_dir);
    // With an error code, a path that cannot be examined counts as missing and is refused instead
    // of throwing.
    std::error_code error;
    // An empty text names no folder (never the working folder).
    if (folder_text.empty() || !fs::exists(path_from_text(folder_text), error)) {
      return refused("缺少参考图", "请选择正确的参考图文件夹。");
    }
    const std::vector<fs::path> images = video_reference_images(path_from_text(folder_text));
    if (images.empty()) return refused("缺少参考图", "文件夹中没有 png/jpg/webp 图片。");
    const std::size_t count = std::min<std::size_t>(images.size(), static_cast<std::size_t>(limit));
    for (std::size_t i = 0; i < count; ++i) {
      // The prompts repeat when there are more images: with two paragraphs, images 1 to 4 get p1,
      // p2, p1, p2. With more paragraphs than images, the surplus goes unused.
      check.tasks.push_back(VideoWindowTask{
          static_cast<long long>(i) + 1, paragraphs[i % paragraphs.size()], images[i], {}});
    }
    return check;
  }
  // Three paragraphs with a count of 10 give three tasks; a count of 2 drops the third.
  const std::size_t count =
      std::min<std::size_t>(paragraphs.size(), static_cast<std::size_t>(limit));
  for (std::size_t i = 0; i < count; ++i)
    check.tasks.push_back(
        VideoWindowTask{static_cast<long long>(i) + 1, paragraphs[i], std::nullopt, {}});
  return check;
}

void resolve_video_outputs(std::vector<VideoWindowTask>& tasks, const fs::path& output_dir,
                           OutputNameLease& lease) {
  // Reserving in task order makes the suffixes predictable: "cat.png" and then "cat.jpg" become
  // "cat.mp4" and "cat_2.mp4". The lease must live as long as the names are needed.
  for (VideoWindowTask& task : tasks) {
    std::string stem;
    if (task.image) {
      stem = safe_name(path_text(task.image->stem()));
    } else {
      char digits[32];
      // Pads to at least five digits: 1 gives "00001", and a longer number is written whole.
      std::snprintf(digits, sizeof digits, "%05lld", task.index);
      stem = "text_video_" + std::string(digits);
    }
    task.output = lease.reserve(output_dir / path_from_text(stem + ".mp4"));
  }
}

}  // namespace velmar
