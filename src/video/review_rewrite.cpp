/*
 * Asks the chat service to reword a video prompt and hands back either its answer or the prompt it
 * was given. The level picks a rule, the rule takes in the dialogue language, and the instruction
 * puts the original prompt after both. Sending is kept apart from the status check and parsing, so
 * the raw exchange can be used alone. Failures of the exchange, from a refused status to an empty
 * answer, meet in one handler that logs them and falls back to the old prompt.
 */
#include "video/review_rewrite.h"

#include "base/text.h"
#include "image_client/errors.h"
#include "records/builtin_services.h"
#include "video/video_prompt_templates.h"

namespace velmar {

std::string video_dialogue_language(const VideoPromptOptions& video) {
  return std::string(video_language_english_name(video.language));
}

// Levels of 1 or lower share the first text and all higher ones the second, so going from 2 to 3
// changes the logged level but not the instruction.
std::string video_review_rule(int level, const std::string& language) {
  if (level <= 1) {
    return "保持原提示词的完整复杂度、镜头数量、时间结构和模板创意，不要缩短成简版。仅做审核友好改"
           "写：\n"
           "1. "
           "把“不要购买、危险、警告、副作用、威胁、伤害”等可能被误解的负面或危险表达，改成轻松、正"
           "向、幽默但仍有反差的商业表达。\n"
           "2. "
           "删除医疗、安全、绝对化功效和无法由参考图证明的断言；不要求生成字幕、可读品牌文字或购买"
           "页面。\n"
           "3. 真人参考图只用于成年演员的发型、服装和整体气质，不要求复刻真实身份或精确脸部身份。\n"
           "4. 保留对白，对白使用" +
           language + "，但措辞必须友好、自然、无攻击性。";
  }
  // The @image numbers have to survive the rewrite because they refer to the reference images by
  // position; renumbering would point the prompt at other pictures.
  return "这是第二级审核友好改写。保持原模板的镜头数量、完整画面细节、运镜和节奏，不压缩创意，同时"
         "进一步降低语义冲突：\n"
         "1. "
         "全部改为正向、日常、无危险暗示的产品展示，不出现“不要买、警告、危险、副作用、让人无法离开"
         "”等表达。\n"
         "2. 不复刻任何真实人物身份；@image2及后续人物图只作为成年虚构演员的造型气质参考。\n"
         "3. "
         "不声称具体效果，不让演员按下参考图无法确认存在的按键，不添加参考图没有的功能、配件或人物"
         "。\n"
         "4. 不生成字幕、文字、品牌拼写和购买页面；对白使用" +
         language +
         "，只保留简短、正向的日常口播。\n"
         "5. 保留@image编号及模板镜头结构，不新增编号。";
}

std::string video_review_instruction(const std::string& prompt, int level,
                                     const std::string& language) {
  // The answer is used as the new prompt word for word, so the instruction has to rule out
  // headings, explanations and alternatives.
  return "请把下面的Seedance 2.0视频提示词改写为更容易通过视频生成审核的版本。\n全文仍使用中文。" +
         video_review_rule(level, language) +
         "\n只输出改写后的最终提示词，不要解释审核规则，不要标题或备选方案。\n\n原提示词：\n" +
         prompt;
}

HttpResponse send_chat_request(const VideoServices& services, const Json& body, double connect,
                               double read, const VideoSeams& seams) {
  HttpRequest request{.method = "POST", .url = services.chat_url};
  request.headers = {{"Authorization", "Bearer " + services.chat_api_key},
                     {"Content-Type", "application/json"}};
  request.body = HttpBody::json(body);
  request.connect_timeout = connect;
  request.read_timeout = read;
  request.hops = HopRule::secure;
  return seams.send(request);
}

Json chat_reply_json(const VideoServices& services, const Json& body, double connect, double read,
                     const VideoSeams& seams, std::string_view service, std::string_view context) {
  const HttpResponse reply = send_chat_request(services, body, connect, read, seams);
  // Tested before parsing, so an error page that is not JSON is still reported with its status.
  if (reply.status >= 400) {
    throw Error(std::string(service) + " HTTP " + std::to_string(reply.status) + ": " +
                short_api_error(reply.body));
  }
  return parse_video_reply(reply, context);
}

std::string _rewrite_seedance_prompt_for_review(const std::string& prompt,
                                                const VideoPromptOptions& video, int level,
                                                const VideoEmit& emit, const VideoSeams& seams) {
  const std::string language = video_dialogue_language(video);
  // Fetched outside the try block because the handler needs the key to scrub it from the logged
  // error.
  const VideoServices services = seams.current_services();
  const Json body = {
      {"model", std::string(BUILTIN_PROMPT_MODEL)},
      {"messages",
       Json::array(
           {{{"role", "user"}, {"content", video_review_instruction(prompt, level, language)}}})}};
  try {
    const Json parsed =
        chat_reply_json(services, body, seams.timeouts.rewrite_connect, seams.timeouts.rewrite_read,
                        seams, "审核友好改写接口", "GPT-5.6审核友好改写");
    const std::string answer = chat_answer_text(parsed);
    // Thrown so that an empty answer takes the same fallback as a failed request; otherwise it
    // would replace a usable prompt with nothing.
    if (answer.empty()) throw Error("审核友好改写接口没有返回有效内容");
    const auto [input, output] = chat_token_counts(parsed);
    if (emit) {
      emit("第" + std::to_string(level) + "级审核友好改写完成：输入Token " + input +
           "，输出Token " + output + "。");
    }
    return answer;
  } catch (const std::exception& error) {
    if (emit) {
      emit("审核友好改写失败，将使用当前提示词重试：" +
           scrub_secret(short_api_error(error), services.chat_api_key));
    }
    return prompt;
  }
}

}  // namespace velmar
