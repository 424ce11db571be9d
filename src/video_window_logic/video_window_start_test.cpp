/*
 * Tests the start checks, the task list and the output names with real temporary folders but no
 * window. Most tests take an input that would be accepted and change a few fields, so a refusal
 * can be traced to that change. The last one builds tasks by hand and follows their reserved names
 * through the life of a lease.
 */
#include "video_window_logic/video_window_start.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "testing/temp_dir.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;

// An input that passes the checks as long as `out` can be created and written to. The spaces
// around the model are there to show that it is trimmed.
VideoStartInput text_input(const fs::path& out) {
  VideoStartInput input;
  input.paragraphs = {"p1", "p2", "p3"};
  input.model = " seedance-2.0 ";
  input.duration = "8";
  input.concurrency = "1";
  input.prompt_count = "10";
  input.output_dir = out.string();
  input.mode = "文生视频";
  input.aspect_ratio = "16:9";
  input.resolution = "720p";
  return input;
}

TEST(VideoWindowStart, TheChecksRefuseInTheirOrder) {
  TempDir dir;
  struct Case {
    const char* name;
    std::function<void(VideoStartInput&)> change;
    std::string title;
  };
  // Where a case breaks two things, the expected title belongs to the check that runs first.
  const Case cases[] = {
      {"no paragraph", [](VideoStartInput& in) { in.paragraphs.clear(); }, "缺少提示词"},
      {"5001 code points, also beyond the count",
       [](VideoStartInput& in) {
         // A count of 1 would use just the first paragraph, yet the overlong fourth one is still
         // refused.
         in.prompt_count = "1";
         std::string long_text;
         // The character takes three bytes in UTF-8, so this is 5001 code points but 15003 bytes;
         // the paragraph below of exactly 5000 shows that bytes are not what is counted.
         for (int i = 0; i < 5001; ++i) long_text += "字";
         in.paragraphs.push_back(long_text);
       },
       "提示词过长"},
      {"blank model before a bad duration",
       [](VideoStartInput& in) {
         // The duration is bad as well, but the model is checked before the numbers are read.
         in.model = "  ";
         in.duration = "x";
       },
       "缺少模型"},
      {"letters for the duration", [](VideoStartInput& in) { in.duration = "八秒"; }, "参数错误"},
      {"an empty count", [](VideoStartInput& in) { in.prompt_count = ""; }, "参数错误"},
      {"duration 3", [](VideoStartInput& in) { in.duration = "3"; }, "时长错误"},
      {"duration 16", [](VideoStartInput& in) { in.duration = "16"; }, "时长错误"},
      {"blank output folder", [](VideoStartInput& in) { in.output_dir = "  "; }, "缺少输出目录"},
      {"image mode with an empty folder text",
       [](VideoStartInput& in) {
         in.mode = "图生视频";
         in.image_dir = "   ";
       },
       "缺少参考图"},
  };
  for (const Case& c : cases) {
    // A fresh input for each case, so one change does not carry over to the next.
    VideoStartInput input = text_input(dir / "out");
    c.change(input);
    const VideoStartCheck check = check_video_start(input);
    ASSERT_TRUE(check.refusal) << c.name;
    EXPECT_EQ(check.refusal->title, c.title) << c.name;
  }
  const VideoStartCheck empty_folder = [&] {
    VideoStartInput input = text_input(dir / "out");
    input.mode = "图生视频";
    // The folder text names an existing file, so the existence check passes and the image search
    // finds nothing. Both refusals share a title, which is why the text is compared.
    input.image_dir = dir.write("a_file.txt", "x").string();
    return check_video_start(input);
  }();
  ASSERT_TRUE(empty_folder.refusal);
  EXPECT_EQ(empty_folder.refusal->text, "文件夹中没有 png/jpg/webp 图片。");
}

TEST(VideoWindowStart, AnOutputFolderThatTakesNoFileIsRefusedBeforeAnyTask) {
  TempDir dir;
  // On Linux /proc exists as a folder but takes no new files, so creating the folder succeeds and
  // the trial for a new file is what fails.
  VideoStartInput input = text_input("/proc");
  const VideoStartCheck check = check_video_start(input);
  ASSERT_TRUE(check.refusal);
  EXPECT_EQ(check.refusal->title, "输出文件夹不可写");
  EXPECT_TRUE(contains(check.refusal->text, "/proc")) << check.refusal->text;
  EXPECT_TRUE(check.tasks.empty());
  // A folder that cannot be made (below a file) gets the same box, without a throw.
  input = text_input(dir.write("a_file", "x") / "out");
  const VideoStartCheck below_a_file = check_video_start(input);
  ASSERT_TRUE(below_a_file.refusal);
  EXPECT_EQ(below_a_file.refusal->title, "输出文件夹不可写");
  EXPECT_TRUE(
      starts_with(below_a_file.refusal->text, "无法创建输出文件夹（文件夹不存在或不接受新文件），"))
      << below_a_file.refusal->text;
  EXPECT_TRUE(below_a_file.tasks.empty());
  // A folder that takes files is checked without a trace.
  input = text_input(dir / "out");
  EXPECT_FALSE(check_video_start(input).refusal);
  // The folder itself was created by the check and stays, but nothing is left in it.
  EXPECT_TRUE(fs::is_empty(dir / "out"));
}

TEST(VideoWindowStart, NumbersAreReadAsWholeNumbersAndClamped) {
  TempDir dir;
  struct Case {
    std::string duration, concurrency, count;
    int want_duration, want_concurrency;
    std::size_t want_tasks;
  };
  // Row by row: 0 and 0 are raised to 1 and 1; 8 is cut to 5 and a count of 2 drops the third
  // paragraph; "7.9" is read as 7 and -5 becomes one task; a count of 10 is bounded by the three
  // paragraphs.
  const Case cases[] = {{"4", "0", "0", 4, 1, 1},
                        {"15", "8", "2", 15, 5, 2},
                        {"7.9", "3", "-5", 7, 3, 1},
                        {"8", "1", "10", 8, 1, 3}};
  for (const Case& c : cases) {
    VideoStartInput input = text_input(dir / "out");
    input.duration = c.duration;
    input.concurrency = c.concurrency;
    input.prompt_count = c.count;
    std::string exactly;
    for (int i = 0; i < 5000; ++i) exactly += "字";
    // The longest paragraph allowed, placed third so that it is checked even in rows that make
    // fewer tasks.
    input.paragraphs[2] = exactly;
    const VideoStartCheck check = check_video_start(input);
    ASSERT_FALSE(check.refusal) << c.duration << ": " << check.refusal->title;
    EXPECT_EQ(check.params.duration, c.want_duration) << c.duration;
    EXPECT_EQ(check.params.concurrency, c.want_concurrency) << c.concurrency;
    EXPECT_EQ(check.tasks.size(), c.want_tasks) << c.count;
    EXPECT_EQ(check.params.model, "seedance-2.0");
  }
}

TEST(VideoWindowStart, ImageModeSortsTheFolderAndCyclesThePrompts) {
  TempDir dir;
  // Upper-case suffixes must be accepted and must not affect the order: by raw bytes "B.PNG" would
  // sort before "a.jpg".
  dir.write("B.PNG", "b");
  dir.write("a.jpg", "a");
  dir.write("c.gif", "c");
  dir.write("sub/d.webp", "d");
  dir.write("sub/e.JPEG", "e");
  // A folder with an image suffix must not become a task, and the text file inside it is skipped
  // for its own suffix.
  dir.write("z.png/inner.txt", "a folder named like an image");
  // The output folder lies inside the scanned folder, but it is still empty at the scan and adds
  // no image.
  VideoStartInput input = text_input(dir / "out");
  input.mode = "图生视频";
  input.image_dir = dir.path().string();
  input.paragraphs = {"p1", "p2"};
  const VideoStartCheck check = check_video_start(input);
  ASSERT_FALSE(check.refusal);
  std::vector<std::string> images;
  std::vector<std::string> prompts;
  for (const VideoWindowTask& task : check.tasks) {
    images.push_back(fs::relative(*task.image, dir.path()).string());
    prompts.push_back(task.prompt);
  }
  // The paths share the temporary folder as prefix, so the part below it decides the order. The
  // GIF is missing because its suffix is not accepted.
  EXPECT_EQ(images, (std::vector<std::string>{"a.jpg", "B.PNG", "sub/d.webp", "sub/e.JPEG"}));
  EXPECT_EQ(prompts, (std::vector<std::string>{"p1", "p2", "p1", "p2"}));
}

TEST(VideoWindowStart, OutputNamesAvoidFilesAndEachOtherAndGoBackWithTheLease) {
  TempDir dir;
  // An existing file occupies the first text name, so that task has to move on to "_2" and the old
  // video is kept.
  dir.write("out/text_video_00001.mp4", "old");
  std::vector<VideoWindowTask> text_tasks = {{1, "a", std::nullopt, {}},
                                             {2, "b", std::nullopt, {}}};
  // Two images with the same stem in different folders want the same output name; no such file is
  // on disk, so the reservation alone keeps them apart.
  std::vector<VideoWindowTask> image_tasks = {{1, "a", dir / "x" / "cat.png", {}},
                                              {2, "b", dir / "y" / "cat.jpg", {}}};
  {
    // Scoped to the inner block, so its destructor gives the names back before the last check.
    OutputNameLease lease;
    resolve_video_outputs(text_tasks, dir / "out", lease);
    resolve_video_outputs(image_tasks, dir / "out", lease);
    EXPECT_EQ(text_tasks[0].output.filename(), "text_video_00001_2.mp4");
    EXPECT_EQ(text_tasks[1].output.filename(), "text_video_00002.mp4");
    EXPECT_EQ(image_tasks[0].output.filename(), "cat.mp4");
    EXPECT_EQ(image_tasks[1].output.filename(), "cat_2.mp4");
    EXPECT_TRUE(reserved_output_names().is_reserved(dir / "out" / "cat_2.mp4"));
  }
  EXPECT_FALSE(reserved_output_names().is_reserved(dir / "out" / "cat.mp4"))
      << "a start that ends gives its names back";
}

}  // namespace
}  // namespace velmar
