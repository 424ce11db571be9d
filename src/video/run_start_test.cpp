#include "video/run_start.h"

#include <gtest/gtest.h>

#include "records/file_names.h"
#include "testing/temp_dir.h"

namespace velmar {
namespace {

std::string refusal_of(const VideoStartInput& input) {
  const auto planned = plan_video_run(input);
  if (const auto* refusal = std::get_if<VideoStartRefusal>(&planned))
    return refusal->title + "|" + refusal->text;
  return "";
}

VideoStartInput input(std::string mode, Json video, std::vector<std::string> prompts,
                      std::string output, std::string input_dir = "") {
  VideoStartInput in;
  in.settings = {{"work_mode", mode},
                 {"video_generation", video},
                 {"output_dir", output},
                 {"input_dir", input_dir}};
  in.prompts = std::move(prompts);
  in.extra_text = in.prompts.empty() ? "" : in.prompts.front();
  return in;
}

TEST(VideoStartTest, TheSixChecksInOrder) {
  TempDir dir;
  dir.write("images/sub/a.PNG", "x");
  dir.write("gifs/a.gif", "x");
  const std::string images = path_text(dir / "images");
  const Json model = {{"model", "seedance-2.0"}};
  const Json sd5 = {{"model", "sd5-seedance-2.0"}, {"gpt_enabled", false}};
  const std::string p1200(1200, 'a'), p1201(1201, 'a');
  struct Case {
    const char* name;
    VideoStartInput in;
    std::string refusal;
  };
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
  EXPECT_EQ(v.api_resolution, "2k");
  EXPECT_EQ(v.aspect_ratio, "16:9");
  EXPECT_EQ(v.output_dir, "out");
  EXPECT_FALSE(v.use_template);
  EXPECT_FALSE(v.input_dir.has_value());
  const VideoRunValues fixed = std::get<VideoRunValues>(
      plan_video_run(input("文生视频", {{"model", "sd2-900"}, {"resolution", ""}}, {"p"}, "o")));
  EXPECT_EQ(fixed.api_resolution, "模型固定");
  EXPECT_EQ(fixed.duration, 8);
}

}  // namespace
}  // namespace velmar
