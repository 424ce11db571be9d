/*
 * Asks a chat model to write the prompt for one product's video. The instruction is put together
 * from the template, the run's settings and the user's own text, then joined with the reference
 * images in a single user message. That request is sent until an answer with text arrives, the
 * attempts run out or a failure counts as fatal. Progress and failures go to emit when one is
 * given, and the final failure is thrown as an Error.
 */
#include "video/prompt_writer.h"

#include "base/text.h"
#include "image_client/errors.h"
#include "records/builtin_services.h"
#include "video/failures.h"
#include "video/models.h"
#include "video/review_rewrite.h"
#include "video/video_prompt_templates.h"

namespace velmar {

namespace {

// Counts every request, the first one included.
constexpr int kAttempts = 3;

// For three images this gives "@image1、@image2、@image3". The labels must match those
// video_writer_body puts before the images, or the instruction would speak of pictures the model
// cannot find.
std::string reference_list(std::size_t count) {
  if (count == 0) return "无参考图";
  std::vector<std::string> labels;
  for (std::size_t i = 1; i <= count; ++i) labels.push_back("@image" + std::to_string(i));
  return join(labels, "、");
}

}  // namespace

std::string video_writer_instruction(const std::string& prefix, std::size_t reference_count,
                                     const VideoPromptOptions& video,
                                     const std::string& extra_instruction) {
  // An empty name selects the first template row. From here on the resolved name is used, so the
  // silent check and the printed name agree with the template text.
  const std::string template_name = video.template_name.empty()
                                        ? std::string(video_prompt_template_rows().front().name)
                                        : video.template_name;
  const std::string template_text(video_prompt_template_text(template_name));
  const std::string language = video_dialogue_language(video);
  // These two templates are recognized by the beginning of their names, so renaming them would
  // bring the spoken-language sentence back into their instruction.
  const bool silent =
      starts_with(template_name, "模板二十二") || starts_with(template_name, "模板二十三");
  const std::string dialogue =
      silent ? "本模板保持零对白、零旁白，不让模型直接生成字幕。"
             : "视频人物对白、画外音和旁白使用" + language + "；不要让视频模型直接生成字幕。";
  const std::string& model = video.model;
  const std::string& aspect = video.aspect_ratio;
  // The parameters named here follow what the video body carries: an omni body has no duration or
  // resolution, so the writer is told not to count on them.
  const std::string parameters = is_omni_v2v_model(model)
                                     ? "参数：" + aspect + "；该模型不提交时长、清晰度或音频字段。"
                                     : "参数：" + video.duration + "秒，" + aspect + "，" +
                                           video.resolution + "，原生音频固定开启。";
  const std::string length_rule = is_sd5_video_model(model)
                                      ? "当前为SD5线路，最终提示词必须不超过1200字符。"
                                      : "最终提示词不得超过5000字符。";
  // Stripped before the empty check, so a supplement of blanks alone is shown as "无".
  const std::string supplement = strip(extra_instruction);
  // The text names @image1 as the only main product, so the caller has to pass the main image as
  // the first address.
  return "请根据参考图和所选模板，写一条可直接提交当前视频生成模型的爆款短视频提示词。\n产品编号"
         "：" +
         prefix + "；模板：" + template_name + "；模板要求：" + template_text + "\n模型：" + model +
         "。" + parameters + length_rule + "\n用户补充：" +
         (supplement.empty() ? "无" : supplement) + "。语言：" + dialogue + "\n参考关系：" +
         reference_list(reference_count) +
         "。@"
         "image1固定为唯一主产品和外观依据；其余图片只补充细节、人物、配件或场景，参考板中的多个小"
         "画面不能当成多个主产品。"
         "\n\n硬性要求：\n"
         "1. "
         "整条提示词使用中文，保留所选模板需要的完整创意、节奏和镜头数量；镜头数量按模板与实际时长"
         "合理安排，不做固定上限。\n"
         "2. "
         "对白或旁白数量按模板需要安排且保持自然；不要求Seedance生成字幕、可读品牌文字或画面文字。"
         "\n"
         "3. "
         "产品款式、颜色、材质、结构和印花以@image1为准；不要重复罗列外观，也不要堆砌“不得”条款。\n"
         "4. 不虚构参考图无法证明的功能；包含开场钩子、运镜、动作、光线、声音和模板需要的CTA。\n"
         "5. 只返回最终提示词，不要分析、标题、表格、解释或备选方案。";
}

Json video_writer_body(const std::string& instruction, const std::vector<std::string>& video_uris) {
  Json content = Json::array({{{"type", "text"}, {"text", instruction}}});
  // Each image follows its own text label, which ties the number to the picture. Two addresses
  // give five entries: the instruction, then label and image twice. Without addresses only the
  // instruction is sent.
  for (std::size_t i = 0; i < video_uris.size(); ++i) {
    content.push_back(
        {{"type", "text"}, {"text", "Seedance视频参考图@image" + std::to_string(i + 1) + "："}});
    content.push_back(
        {{"type", "image_url"}, {"image_url", {{"url", video_uris[i]}, {"detail", "low"}}}});
  }
  // The chat model is fixed here; the video model chosen for the run appears only inside the
  // instruction text.
  return {{"model", std::string(BUILTIN_PROMPT_MODEL)},
          {"messages", Json::array({{{"role", "user"}, {"content", content}}})}};
}

std::string _write_seedance_prompt(const std::string& prefix,
                                   const std::vector<std::string>& video_uris,
                                   const VideoPromptOptions& video,
                                   const std::string& extra_instruction, const VideoEmit& emit,
                                   const VideoSeams& seams) {
  // Built once, since nothing in it depends on the attempt; each retry sends the same request.
  const Json body = video_writer_body(
      video_writer_instruction(prefix, video_uris.size(), video, extra_instruction), video_uris);
  // Read once before the loop, so all attempts use the same services and the key removed from
  // error texts is the one that was sent.
  const VideoServices services = seams.current_services();
  std::string last_failure;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    try {
      const Json parsed =
          chat_reply_json(services, body, seams.timeouts.writer_connect, seams.timeouts.writer_read,
                          seams, "写词接口", "GPT-5.6视频写词");
      const std::string answer = chat_answer_text(parsed);
      // Thrown inside the try, so an answer without text is reported and retried like a failed
      // call.
      if (answer.empty()) throw Error("写词接口没有返回有效内容：" + short_api_error(parsed));
      const auto [input, output] = chat_token_counts(parsed);
      if (emit) emit("GPT-5.6写词完成：输入Token " + input + "，输出Token " + output + "。");
      return answer;
    } catch (const std::exception& error) {
      // The chat key is removed before the text goes anywhere, because it is both emitted and put
      // into the final error.
      last_failure = scrub_secret(short_api_error(error), services.chat_api_key);
      if (emit) {
        emit("GPT-5.6写词第 " + std::to_string(attempt) + "/" + std::to_string(kAttempts) +
             " 次失败：" + last_failure);
      }
      // Judged from the full error text, not the shortened one, so no detail needed for the
      // decision is lost. A fatal failure ends the loop without waiting.
      if (video_writer_failure_is_fatal(error.what())) break;
      // Waits 3 seconds after the first failure and 6 after the second. After the last there is
      // nothing to wait for.
      if (attempt < kAttempts) seams.current_clock().sleep(3.0 * attempt);
    }
  }
  // Reached only after a caught failure, so last_failure has been set by then.
  throw Error("GPT-5.6写词失败：" + last_failure);
}

}  // namespace velmar
