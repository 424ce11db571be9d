/*
 * Drives plan_video_run through the real options parser, so each expectation covers both how a
 * stored setting is read and what the start makes of it. The first table pins the full refusal
 * texts and the order of the checks, the second test pins the fitting to a model, and the last
 * table walks through odd stored values key by key. Helpers flatten the returned variant into one
 * string, so a case needs only one comparison.
 */
#include "video/run_start.h"

#include <gtest/gtest.h>

#include "records/file_names.h"
#include "settings/video_options_parse.h"
#include "testing/temp_dir.h"

namespace velmar {
namespace {

// Joins title and text with a bar, and gives an empty string when the run was planned. An expected
// "" in the table therefore means that the start was accepted.
std::string refusal_of(const VideoStartInput& input) {
  const auto planned = plan_video_run(input);
  if (const auto* refusal = std::get_if<VideoStartRefusal>(&planned))
    return refusal->title + "|" + refusal->text;
  return "";
}

// Builds the start's input the way a stored record would, but with the paragraphs handed over
// directly. The mode and folders go through the parser, so a blank such as "  " arrives as the
// parser leaves it.
VideoStartInput input(std::string mode, Json video, std::vector<std::string> prompts,
                      std::string output, std::string input_dir = "") {
  VideoStartInput in;
  in.options = parse_video_run_options({{"work_mode", mode},
                                        {"video_generation", video},
                                        {"output_dir", output},
                                        {"input_dir", input_dir}});
  in.prompts = std::move(prompts);
  // Only the first paragraph stands in for the whole box text. That is enough here, because
  // plan_video_run copies extra_text into the values without checking it.
  in.extra_text = in.prompts.empty() ? "" : in.prompts.front();
  return in;
}

TEST(VideoStartTest, TheSixChecksInOrder) {
  TempDir dir;
  // The image sits in a subfolder and has an upper-case extension, so the accepted image case also
  // shows that the search goes below the chosen folder and ignores the extension's case.
  dir.write("images/sub/a.PNG", "x");
  // A GIF is not an accepted reference type, so this folder exists but yields no image. That gets
  // past the missing-folder check and reaches the last one.
  dir.write("gifs/a.gif", "x");
  const std::string images = path_text(dir / "images");
  // The template flag is left out on purpose: in image to video an absent flag counts as on, which
  // lets the cases with an empty box get past the prompt check.
  const Json model = {{"model", "seedance-2.0"}};
  const Json sd5 = {{"model", "sd5-seedance-2.0"}, {"gpt_enabled", false}};
  // The two lengths sit on either side of the SD5 limit: 1200 is accepted and 1201 is the shortest
  // text refused.
  const std::string p1200(1200, 'a'), p1201(1201, 'a');
  struct Case {
    const char* name;
    VideoStartInput in;
    std::string refusal;
  };
  // Each refused case passes the checks that precede the one it names. The first case also has an
  // empty output folder, yet expects the prompt refusal, which proves that the prompt check runs
  // first. The last case gives text to video a folder that is not there and still starts, since
  // only image mode looks at it.
  const Case cases[] = {
      {"text to video without prompts, template flag or not",
       input("文生视频", {{"model", "m"}, {"gpt_enabled", true}}, {}, ""),
       "缺少提示词|请至少输入一段视频提示词。未启用模板时，输入内容将原样提交。"},
      {"no output folder", input("文生视频", model, {"p"}, "  "),
       "缺少输出目录|请选择输出文件夹。"},
      {"no model", input("文生视频", {{"model", "  "}}, {"p"}, "out"),
       "缺少模型|请输入视频模型名称。"},
      {"a paragraph over the SD5 limit", input("文生视频", sd5, {p1201}, "out"),
       "提示词过长|当前模型每条视频提示词不能超过 1200 字符。"},
      {"a paragraph at the SD5 limit", input("文生视频", sd5, {p1200}, "out"), ""},
      {"5000 characters elsewhere", input("文生视频", model, {std::string(5000, 'a')}, "out"), ""},
      {"image to video without an input folder",
       input("图生视频", model, {}, "out", path_text(dir / "none")),
       "缺少参考图|请选择包含产品图、人物图或场景图的输入文件夹。"},
      {"image to video without images",
       input("图生视频", model, {}, "out", path_text(dir / "gifs")),
       "未发现图片|文件夹内没有找到 JPG、PNG 或 WEBP 参考图。"},
      {"image to video with the template and an empty box starts",
       input("图生视频", model, {}, "out", images), ""},
      {"text to video ignores a missing input folder",
       input("文生视频", model, {"p"}, "out", "/nowhere"), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal_of(c.in), c.refusal) << c.name;
}

// Shows the three outcomes of fitting: a duration of 99 is lowered to 15, a ratio of 5:4 that is
// not offered falls back to 16:9, and an offered resolution is kept. The padding around the model
// and output folder is gone by the time the values are read.
TEST(VideoStartTest, ValuesAreFittedToTheModel) {
  VideoStartInput in = input("文生视频",
                             {{"model", " minimax-h3-2k "},
                              {"duration", "99"},
                              {"resolution", "2K"},
                              {"aspect_ratio", "5:4"}},
                             {"p"}, " out ");
  const VideoRunValues v = std::get<VideoRunValues>(plan_video_run(in));
  EXPECT_EQ(v.model, "minimax-h3-2k");
  EXPECT_EQ(v.duration, 15);
  EXPECT_EQ(v.resolution, "2K");
  // The resolution keeps the spelling shown to people, while the value for the service is kept
  // apart in lower case.
  EXPECT_EQ(v.api_resolution, "2k");
  EXPECT_EQ(v.aspect_ratio, "16:9");
  EXPECT_EQ(v.output_dir, "out");
  EXPECT_FALSE(v.use_template);
  // Text to video leaves the input folder unset rather than empty, so later code can tell the two
  // apart.
  EXPECT_FALSE(v.input_dir.has_value());
  // A model with its resolution built in gets a fixed text as its service value, and a record
  // without a duration gives 8.
  const VideoRunValues fixed = std::get<VideoRunValues>(
      plan_video_run(input("文生视频", {{"model", "sd2-900"}, {"resolution", ""}}, {"p"}, "o")));
  EXPECT_EQ(fixed.api_resolution, "模型固定");
  EXPECT_EQ(fixed.duration, 8);
}

/// What a start makes of a record: the refusal's title, or the run values in one line.
std::string outcome_of(const VideoStartInput& input) {
  // The result needs a name of its own: both the refusal pointer and the reference to the values
  // point into it.
  const auto planned = plan_video_run(input);
  if (const auto* refusal = std::get_if<VideoStartRefusal>(&planned)) return refusal->title;
  const VideoRunValues& v = std::get<VideoRunValues>(planned);
  // Puts nearly every planned value in one line, so a case fails when a setting it did not mean to
  // touch changes. A dash stands for an unset input folder. The prompt limit, the prompts and the
  // service resolution are not included.
  return "mode=" + v.mode + " template=" + (v.use_template ? "on" : "off") + " model=" + v.model +
         " duration=" + std::to_string(v.duration) + " resolution=" + v.resolution +
         " aspect=" + v.aspect_ratio + " output=" + path_text(v.output_dir) +
         " input=" + (v.input_dir ? path_text(*v.input_dir) : "-");
}

TEST(VideoStartTest, StoredValuesAreReadPerKey) {
  TempDir dir;
  dir.write("images/a.png", "x");
  const std::string images = path_text(dir / "images");
  const Json model = {{"model", "seedance-2.0"}};
  struct Case {
    const char* name;
    Json settings;
    std::string outcome;
  };
  // The tail shared by cases that end in the default values. The mode is left out because the
  // cases vary it, and a text run has no input folder even when one is stored.
  const std::string text_run =
      " template=off model=seedance-2.0 duration=8 resolution=480p aspect=16:9 output=out input=-";
  // A stored value of the wrong type is mostly turned into text or a number, not refused: null
  // becomes "None" as mode or output folder, and 3 as mode becomes "3", which runs as text to
  // video. Durations go through two steps, so true reads as 1 and is then raised to 4, while 6.9
  // is cut to 6. The array record has neither output folder nor model, and the output refusal wins
  // because that check comes first.
  const Case cases[] = {
      {"the plain text run",
       {{"work_mode", "文生视频"}, {"video_generation", model}, {"output_dir", "out"}},
       "mode=文生视频" + text_run},
      {"no work mode is text to video",
       {{"video_generation", model}, {"output_dir", "out"}},
       "mode=文生视频" + text_run},
      {"a number for the work mode is its text",
       {{"work_mode", 3}, {"video_generation", model}, {"output_dir", "out"}},
       "mode=3" + text_run},
      {"a null work mode is its text",
       {{"work_mode", nullptr}, {"video_generation", model}, {"output_dir", "out"}},
       "mode=None" + text_run},
      {"no video member has no model",
       {{"work_mode", "文生视频"}, {"output_dir", "out"}},
       "缺少模型"},
      {"a video member that is a text has no model",
       {{"work_mode", "文生视频"}, {"video_generation", "seedance-2.0"}, {"output_dir", "out"}},
       "缺少模型"},
      {"a record that is no object", Json::array({1}), "缺少输出目录"},
      {"a false model",
       {{"video_generation", {{"model", false}}}, {"output_dir", "out"}},
       "缺少模型"},
      {"a number for the model is its text",
       {{"video_generation", {{"model", 123}}}, {"output_dir", "out"}},
       "mode=文生视频 template=off model=123 duration=8 resolution=480p aspect=16:9 output=out "
       "input=-"},
      {"a padded model is trimmed",
       {{"video_generation", {{"model", "  seedance-2.0 "}}}, {"output_dir", "out"}},
       "mode=文生视频" + text_run},
      {"no output folder", {{"video_generation", model}}, "缺少输出目录"},
      {"a blank output folder",
       {{"video_generation", model}, {"output_dir", " \t"}},
       "缺少输出目录"},
      {"a number for the output folder is its text",
       {{"video_generation", model}, {"output_dir", 5}},
       "mode=文生视频 template=off model=seedance-2.0 duration=8 resolution=480p aspect=16:9 "
       "output=5 input=-"},
      {"a null output folder is its text",
       {{"video_generation", model}, {"output_dir", nullptr}},
       "mode=文生视频 template=off model=seedance-2.0 duration=8 resolution=480p aspect=16:9 "
       "output=None input=-"},
      {"a padded output folder is trimmed",
       {{"video_generation", model}, {"output_dir", " out "}},
       "mode=文生视频" + text_run},
      {"a duration text is read as a number",
       {{"video_generation", {{"model", "seedance-2.0"}, {"duration", " 12 "}}},
        {"output_dir", "out"}},
       "mode=文生视频 template=off model=seedance-2.0 duration=12 resolution=480p aspect=16:9 "
       "output=out input=-"},
      {"a fractional duration is cut",
       {{"video_generation", {{"model", "seedance-2.0"}, {"duration", 6.9}}},
        {"output_dir", "out"}},
       "mode=文生视频 template=off model=seedance-2.0 duration=6 resolution=480p aspect=16:9 "
       "output=out input=-"},
      {"a null duration counts as 8",
       {{"video_generation", {{"model", "seedance-2.0"}, {"duration", nullptr}}},
        {"output_dir", "out"}},
       "mode=文生视频" + text_run},
      {"a true duration is one second, raised to the model's least",
       {{"video_generation", {{"model", "seedance-2.0"}, {"duration", true}}},
        {"output_dir", "out"}},
       "mode=文生视频 template=off model=seedance-2.0 duration=4 resolution=480p aspect=16:9 "
       "output=out input=-"},
      {"an empty resolution and ratio take the defaults",
       {{"video_generation", {{"model", "seedance-2.0"}, {"resolution", ""}, {"aspect_ratio", ""}}},
        {"output_dir", "out"}},
       "mode=文生视频" + text_run},
      {"a stored resolution and ratio the model offers",
       {{"video_generation",
         {{"model", "seedance-2.0"}, {"resolution", "720p"}, {"aspect_ratio", "9:16"}}},
        {"output_dir", "out"}},
       "mode=文生视频 template=off model=seedance-2.0 duration=8 resolution=720p aspect=9:16 "
       "output=out input=-"},
      {"numbers for the resolution and ratio are their texts, then fitted",
       {{"video_generation", {{"model", "seedance-2.0"}, {"resolution", 720}, {"aspect_ratio", 1}}},
        {"output_dir", "out"}},
       "mode=文生视频" + text_run},
      {"image to video takes the template when the flag is absent",
       {{"work_mode", "图生视频"},
        {"video_generation", model},
        {"output_dir", "out"},
        {"input_dir", images}},
       "mode=图生视频 template=on model=seedance-2.0 duration=8 resolution=480p aspect=16:9 "
       "output=out input=" +
           images},
      {"a zero flag turns the template off",
       {{"work_mode", "图生视频"},
        {"video_generation", {{"model", "seedance-2.0"}, {"gpt_enabled", 0}}},
        {"output_dir", "out"},
        {"input_dir", images}},
       "mode=图生视频 template=off model=seedance-2.0 duration=8 resolution=480p aspect=16:9 "
       "output=out input=" +
           images},
      {"a null flag turns the template off",
       {{"work_mode", "图生视频"},
        {"video_generation", {{"model", "seedance-2.0"}, {"gpt_enabled", nullptr}}},
        {"output_dir", "out"},
        {"input_dir", images}},
       "mode=图生视频 template=off model=seedance-2.0 duration=8 resolution=480p aspect=16:9 "
       "output=out input=" +
           images},
      {"a text flag keeps the template on",
       {{"work_mode", "图生视频"},
        {"video_generation", {{"model", "seedance-2.0"}, {"gpt_enabled", "no"}}},
        {"output_dir", "out"},
        {"input_dir", images}},
       "mode=图生视频 template=on model=seedance-2.0 duration=8 resolution=480p aspect=16:9 "
       "output=out input=" +
           images},
      {"text to video never takes the template",
       {{"work_mode", "文生视频"},
        {"video_generation", {{"model", "seedance-2.0"}, {"gpt_enabled", true}}},
        {"output_dir", "out"}},
       "mode=文生视频" + text_run},
      {"a padded input folder is trimmed",
       {{"work_mode", "图生视频"},
        {"video_generation", model},
        {"output_dir", "out"},
        {"input_dir", " " + images + " "}},
       "mode=图生视频 template=on model=seedance-2.0 duration=8 resolution=480p aspect=16:9 "
       "output=out input=" +
           images},
      {"no input folder",
       {{"work_mode", "图生视频"}, {"video_generation", model}, {"output_dir", "out"}},
       "缺少参考图"},
      {"a null input folder names no folder",
       {{"work_mode", "图生视频"},
        {"video_generation", model},
        {"output_dir", "out"},
        {"input_dir", nullptr}},
       "缺少参考图"},
  };
  for (const Case& c : cases) {
    VideoStartInput in;
    in.options = parse_video_run_options(c.settings);
    // The paragraphs are not part of the record, so one is set by hand. Without it the text cases
    // would stop at the prompt check and never reach the setting under test.
    in.prompts = {"p"};
    EXPECT_EQ(outcome_of(in), c.outcome) << c.name;
  }
}

}  // namespace
}  // namespace velmar
