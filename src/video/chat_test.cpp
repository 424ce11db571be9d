/*
 * Checks the two chat requests of a video run, one that softens a prompt for review and one that
 * writes a prompt from settings and reference images. The text builders are tested directly; the
 * senders run against a fake HTTP service and a fake clock, and are judged by their result, the
 * requests sent and the lines logged. They fail differently: the rewrite logs the reason and
 * returns the prompt it was given, while the writer retries and finally throws. Stored settings
 * reach both through choices().
 */
#include <gtest/gtest.h>

#include "base/text.h"
#include "settings/video_options_parse.h"
#include "video/prompt_writer.h"
#include "video/review_rewrite.h"
#include "video/test_support.h"
#include "video/video_prompt_templates.h"

namespace velmar {
namespace {

using video_test::Lines;
using video_test::seams_for;

/// The video choices of a stored video record, as the run reads them.
VideoPromptOptions choices(const Json& video) { return parse_video_prompt_options(video); }

// Builds a chat reply with a single choice. The content may be a string or an array of parts, and
// a null usage leaves the key out altogether, which the log lines later show as "-".
FakeReply answer(const Json& content, const Json& usage = nullptr) {
  Json reply = {{"choices", Json::array({{{"message", {{"content", content}}}}})}};
  if (!usage.is_null()) reply["usage"] = usage;
  return FakeReply::json(reply);
}

class VideoChatTest : public ::testing::Test {
 protected:
  FakeVideoService fake_;
  FakeClock clock_;
  // Built from fake_ and clock_, so it must stay declared after them.
  VideoSeams seams_ = seams_for(fake_, clock_);
  Lines lines_;
};

// Levels are limited to 1 and 2: 0 gives the same rule as 1, and 3 the same as 2. The second level
// has one line more, six against five. A missing or unknown language falls back to English.
TEST_F(VideoChatTest, TheRewriteRuleFollowsLevelAndLanguage) {
  EXPECT_EQ(video_review_rule(0, "English"), video_review_rule(1, "English"));
  EXPECT_EQ(video_review_rule(3, "English"), video_review_rule(2, "English"));
  EXPECT_EQ(split(video_review_rule(1, "x"), "\n").size(), 5u);
  EXPECT_EQ(split(video_review_rule(2, "x"), "\n").size(), 6u);
  EXPECT_TRUE(
      contains(video_review_rule(1, "Simplified Chinese"),
               "4. 保留对白，对白使用Simplified Chinese，但措辞必须友好、自然、无攻击性。"));
  EXPECT_EQ(video_dialogue_language(choices({{"language", "简体中文"}})), "Simplified Chinese");
  EXPECT_EQ(video_dialogue_language(choices(Json::object())), "English");
  EXPECT_EQ(video_dialogue_language(choices({{"language", "Klingon"}})), "English");
  const std::vector<std::string> lines =
      split(video_review_instruction("原文", 1, "English"), "\n");
  EXPECT_EQ(lines[1],
            "全文仍使用中文。保持原提示词的完整复杂度、镜头数量、时间结构和模板创意，不要缩短成简版"
            "。仅做审核友好改写：");
  // The original prompt closes the instruction, directly after its heading line. Here it is a
  // single line, so back() is the whole prompt.
  EXPECT_EQ(lines.back(), "原文");
  EXPECT_EQ(lines[lines.size() - 2], "原提示词：");
}

TEST_F(VideoChatTest, TheRewriteSendsOneRequestAndReturnsTheAnswer) {
  // The content comes as an array: the two text parts are joined by a newline, the bare string
  // between them is passed over, and the outer spaces are trimmed.
  fake_.http().on("POST", "/v1/chat/completions",
                  answer(Json::array({{{"text", " 第一段"}}, "skip", {{"text", "第二段 "}}}),
                         {{"input_tokens", 7}, {"output_tokens", 9}}));
  const std::string got = _rewrite_seedance_prompt_for_review(
      " 原 ", choices({{"language", "简体中文"}}), 2, lines_.emit(), seams_);
  EXPECT_EQ(got, "第一段\n第二段");
  EXPECT_EQ(lines_.all(),
            std::vector<std::string>{"第2级审核友好改写完成：输入Token 7，输出Token 9。"});
  const std::vector<FakeRequest> sent = fake_.http().requests("POST", "/v1/chat/completions");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer sk-chat");
  const Json body = sent[0].json();
  // Two keys in all, the model and the messages, so an extra request parameter would fail here.
  EXPECT_EQ(body.size(), 2u);
  EXPECT_EQ(body["model"], "gpt-5.6-sol");
  // The prompt goes into the instruction with its surrounding spaces; only the answer is trimmed.
  EXPECT_EQ(body["messages"][0]["content"],
            video_review_instruction(" 原 ", 2, "Simplified Chinese"));
}

// Covers an HTTP error, a blank answer, an empty choice list, a page that is not JSON despite
// status 200, and a choice of the wrong type. Each must yield the unchanged prompt and exactly one
// log line with the fixed opening and its own reason.
TEST_F(VideoChatTest, EveryRewriteFailureKeepsThePrompt) {
  struct Case {
    const char* name;
    FakeReply reply;
    std::string line;
  };
  const Case cases[] = {
      {"a server error", FakeReply::text("boom", 500), "审核友好改写接口 HTTP 500: boom"},
      {"a blank answer", answer("   "), "审核友好改写接口没有返回有效内容"},
      {"no choices", FakeReply::json({{"choices", Json::array()}}),
       "审核友好改写接口没有返回有效内容"},
      {"a page", FakeReply::text("<html>", 200, "text/html"),
       "GPT-5.6审核友好改写返回空内容或非JSON内容 HTTP 200"},
      {"a malformed choice", FakeReply::json({{"choices", Json::array({"x"})}}), "choices"},
  };
  for (const Case& c : cases) {
    // A fresh collector per case keeps the count at one and the reason at index 0.
    Lines lines;
    fake_.http().on("POST", "/v1/chat/completions", c.reply);
    EXPECT_EQ(_rewrite_seedance_prompt_for_review("原", choices({}), 1, lines.emit(), seams_), "原")
        << c.name;
    ASSERT_EQ(lines.all().size(), 1u) << c.name;
    EXPECT_TRUE(starts_with(lines.all()[0], "审核友好改写失败，将使用当前提示词重试：")) << c.name;
    EXPECT_TRUE(contains(lines.all()[0], c.line)) << c.name << ": " << lines.all()[0];
  }
  // A successful reply without usage: both token counts are logged as "-". The returned text is
  // ignored because only the log line matters here.
  fake_.http().on("POST", "/v1/chat/completions", answer("改写"));
  _rewrite_seedance_prompt_for_review("原", choices({}), 1, lines_.emit(), seams_);
  EXPECT_EQ(lines_.all().back(), "第1级审核友好改写完成：输入Token -，输出Token -。");
}

TEST_F(VideoChatTest, TheWriterInstructionIsBuiltFromTheSettings) {
  // Zero images, an empty record and a blank user note show the defaults: the first template row,
  // 8 seconds, 16:9 and 480p, with the note written as "无".
  const std::string plain = video_writer_instruction("shoe", 0, choices(Json::object()), "  ");
  EXPECT_TRUE(starts_with(plain,
                          "请根据参考图和所选模板，写一条可直接提交当前视频生成模型的爆款短视频提示"
                          "词。\n产品编号：shoe；模板：" +
                              std::string(video_prompt_template_rows()[0].name) + "；模板要求：" +
                              std::string(video_prompt_template_rows()[0].text) + "\n"));
  // Even without reference images the text still fixes @image1 as the main product.
  EXPECT_TRUE(contains(plain,
                       "\n模型：seedance-2.0-fast。参数：8秒，16:"
                       "9，480p，原生音频固定开启。最终提示词不得超过5000字符。\n用户补充：无。语言"
                       "：视频人物对白、画外音和旁白使用English；不要让视频模型直接生成字幕。\n参考"
                       "关系：无参考图。@image1固定为唯一主产品"));
  EXPECT_TRUE(ends_with(plain, "5. 只返回最终提示词，不要分析、标题、表格、解释或备选方案。"));

  // The model name is trimmed before use. This model gets only the aspect ratio, with no duration,
  // resolution or audio setting. The template name matches no row, so it is kept as given while
  // the requirement text comes from the first row.
  const Json omni = {{"model", " omni-v2v-no-water "},
                     {"aspect_ratio", "9:16"},
                     {"language", "简体中文"},
                     {"prompt_template", "自定义模板"}};
  const std::string o = video_writer_instruction("p", 3, choices(omni), " 多拍细节 ");
  EXPECT_TRUE(contains(
      o, "；模板：自定义模板；模板要求：" + std::string(video_prompt_template_rows()[0].text)));
  EXPECT_TRUE(contains(o,
                       "模型：omni-v2v-no-water。参数：9:"
                       "16；该模型不提交时长、清晰度或音频字段。最终提示词不得超过5000字符。"));
  EXPECT_TRUE(
      contains(o, "用户补充：多拍细节。语言：视频人物对白、画外音和旁白使用Simplified Chinese"));
  // The image count of 3 becomes the tags @image1 to @image3.
  EXPECT_TRUE(contains(o, "参考关系：@image1、@image2、@image3。"));

  // This model lowers the prompt limit from 5000 to 1200 characters. The chosen template row also
  // replaces the usual language sentence with one asking for no dialogue or narration.
  const Json sd5 = {{"model", "sd5-seedance-2.0"},
                    {"duration", 10},
                    {"resolution", "720p"},
                    {"prompt_template", std::string(video_prompt_template_rows()[22].name)}};
  const std::string s = video_writer_instruction("p", 1, choices(sd5), "");
  EXPECT_TRUE(contains(
      s,
      "参数：10秒，16:9，720p，原生音频固定开启。当前为SD5线路，最终提示词必须不超过1200字符。"));
  EXPECT_TRUE(contains(s, "语言：本模板保持零对白、零旁白，不让模型直接生成字幕。\n"));
}

// The keys do not share one fallback rule. A false template or an empty model takes the default,
// whereas duration, aspect ratio and resolution do so only when their key is missing.
TEST_F(VideoChatTest, TheWriterReadsTheStoredChoicesPerKey) {
  const std::string first(video_prompt_template_rows()[0].name);
  struct Case {
    const char* name;
    Json video;
    std::string template_name;
    std::string model_and_parameters;
    std::string language;
  };
  // Present values are turned to text unchanged: 6.0 stays "6.0", 720 gains no "p", null becomes
  // "None" and false "False", and an empty aspect ratio leaves two commas side by side. A record
  // that is an array is read like an empty one.
  const Case cases[] = {
      {"an empty record", Json::object(), first, "seedance-2.0-fast。参数：8秒，16:9，480p",
       "English"},
      {"a record that is no object", Json::array({"x"}), first,
       "seedance-2.0-fast。参数：8秒，16:9，480p", "English"},
      {"a false template and model take the first and the default",
       {{"prompt_template", false}, {"model", ""}},
       first,
       "seedance-2.0-fast。参数：8秒，16:9，480p",
       "English"},
      {"numbers are their texts",
       {{"prompt_template", 5},
        {"model", 7},
        {"duration", 6.0},
        {"aspect_ratio", 1},
        {"resolution", 720}},
       "5",
       "7。参数：6.0秒，1，720",
       "English"},
      {"stored texts are taken as they are, not fitted to the model",
       {{"model", " seedance-2.0 "},
        {"duration", "99"},
        {"aspect_ratio", "5:4"},
        {"resolution", "2K"}},
       first,
       "seedance-2.0。参数：99秒，5:4，2K",
       "English"},
      {"present but empty or null values are their texts",
       {{"duration", nullptr}, {"aspect_ratio", ""}, {"resolution", false}},
       first,
       "seedance-2.0-fast。参数：None秒，，False",
       "English"},
      {"a known language",
       {{"language", "简体中文"}},
       first,
       "seedance-2.0-fast。参数：8秒，16:9，480p",
       "Simplified Chinese"},
      {"a null language is English",
       {{"language", nullptr}},
       first,
       "seedance-2.0-fast。参数：8秒，16:9，480p",
       "English"},
      {"an unknown language is English",
       {{"language", 3}},
       first,
       "seedance-2.0-fast。参数：8秒，16:9，480p",
       "English"},
  };
  // The language is checked twice, in the instruction and through video_dialogue_language, so the
  // two cannot drift apart.
  for (const Case& c : cases) {
    const std::string instruction = video_writer_instruction("p", 1, choices(c.video), "");
    EXPECT_TRUE(contains(instruction, "；模板：" + c.template_name + "；模板要求：")) << c.name;
    EXPECT_TRUE(contains(instruction, "\n模型：" + c.model_and_parameters + "，原生音频固定开启。"))
        << c.name << ": " << instruction.substr(0, 400);
    EXPECT_TRUE(contains(instruction, "旁白使用" + c.language + "；")) << c.name;
    EXPECT_EQ(video_dialogue_language(choices(c.video)), c.language) << c.name;
  }
}

TEST_F(VideoChatTest, TheWriterSendsImagesByAddressAndReturnsTheAnswer) {
  fake_.http().on("POST", "/v1/chat/completions", answer("  写好的提示词  "));
  const std::string got =
      _write_seedance_prompt("shoe", {"https://i/1.jpg", "https://i/2.jpg", "https://i/3.jpg"},
                             choices(Json::object()), "", lines_.emit(), seams_);
  EXPECT_EQ(got, "写好的提示词");
  EXPECT_EQ(lines_.all(), std::vector<std::string>{"GPT-5.6写词完成：输入Token -，输出Token -。"});
  const Json body = fake_.http().requests("POST", "/v1/chat/completions").at(0).json();
  EXPECT_EQ(body.size(), 2u);
  const Json& content = body["messages"][0]["content"];
  // One instruction part plus a label and an image for each of three addresses makes 1 + 3 * 2 =
  // 7. The second image therefore has its label at index 3 and its address at index 4.
  ASSERT_EQ(content.size(), 7u);
  EXPECT_EQ(content[0]["type"], "text");
  EXPECT_EQ(content[3]["text"], "Seedance视频参考图@image2：");
  // Comparing the dumped text also pins the key order, with "type" ahead of "image_url".
  EXPECT_EQ(content[4].dump(),
            R"({"type":"image_url","image_url":{"url":"https://i/2.jpg","detail":"low"}})");
}

TEST_F(VideoChatTest, TheWriterTriesThreeTimesUnlessTheFailureIsFatal) {
  fake_.http().on("POST", "/v1/chat/completions", FakeReply::text("upstream", 500));
  // The exception is caught by hand so that its message can be compared; ADD_FAILURE reports a
  // call that returns normally.
  try {
    _write_seedance_prompt("p", {}, choices({}), "", lines_.emit(), seams_);
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "GPT-5.6写词失败：写词接口 HTTP 500: upstream");
  }
  // Three attempts log three lines, but the waits are only 3 and 6 seconds: none follows the last
  // attempt. The exception carries the last reason under its own heading.
  EXPECT_EQ(lines_.all().size(), 3u);
  EXPECT_EQ(lines_.all()[2], "GPT-5.6写词第 3/3 次失败：写词接口 HTTP 500: upstream");
  EXPECT_EQ(clock_.sleeps(), (std::vector<double>{3, 6}));

  Lines fatal;
  // Drops the three recorded requests so that the count below covers this call alone.
  fake_.http().clear_requests();
  // Status 401 is fatal, so one request and one log line are expected instead of three.
  fake_.http().on("POST", "/v1/chat/completions", FakeReply::text("no", 401));
  EXPECT_THROW(_write_seedance_prompt("p", {}, choices({}), "", fatal.emit(), seams_), Error);
  EXPECT_EQ(fake_.http().count("POST", "/v1/chat/completions"), 1u);
  EXPECT_EQ(fatal.all().size(), 1u);
  Lines empty;
  // The replies are served in order. The blank answer can be retried, and the 404 with
  // model_not_found then ends the run, so the count is 2 and not 3.
  fake_.http().on(
      "POST", "/v1/chat/completions",
      std::vector<FakeReply>{answer(" "), FakeReply::json({{"error", "model_not_found"}}, 404)});
  fake_.http().clear_requests();
  EXPECT_THROW(_write_seedance_prompt("p", {}, choices({}), "", empty.emit(), seams_), Error);
  EXPECT_EQ(fake_.http().count("POST", "/v1/chat/completions"), 2u);
  // The first log line belongs to the blank answer, which shows that it was treated as a failed
  // attempt.
  EXPECT_TRUE(contains(empty.all()[0], "写词接口没有返回有效内容："));
}

}  // namespace
}  // namespace velmar
