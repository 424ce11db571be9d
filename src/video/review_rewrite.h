#pragma once

// The moderation rewrite of a video prompt before a retry: the built-in chat service turns
// the prompt into a version that passes a video service's review more easily (level 1:
// positive commercial wording; level 2 and above: everyday positive display only), keeping
// shots, timing and the reference numbering. It never fails: on any problem it logs one line
// and returns the prompt unchanged.
// Thread rule: runs on the video run's worker thread and blocks it for one exchange.

#include <string>
#include <string_view>

#include "base/json.h"
#include "run_options/video_run_options.h"
#include "video/services.h"

namespace velmar {

/// The review rule of `level` (1 or lower: the five-line rule; 2 or higher: the six-line
/// rule) with `language` (an English language name) in its dialogue line.
std::string video_review_rule(int level, const std::string& language);

/// The instruction sent to the chat service for `prompt`.
std::string video_review_instruction(const std::string& prompt, int level,
                                     const std::string& language);

/// Sends one chat request (model BUILTIN_PROMPT_MODEL, the chat key, 20 s / 180 s) and
/// returns its answer, logging "第<level>级审核友好改写完成：输入Token <in>，输出Token <out>。";
/// on any failure logs "审核友好改写失败，将使用当前提示词重试：<short error>" and returns
/// `prompt`. The dialogue language is the English name of `video`'s language.
std::string _rewrite_seedance_prompt_for_review(const std::string& prompt,
                                                const VideoPromptOptions& video, int level,
                                                const VideoEmit& emit,
                                                const VideoSeams& seams = {});

/// The dialogue language of the video choices: the English name of their language label
/// ("English" when it is not in VIDEO_LANGUAGES).
std::string video_dialogue_language(const VideoPromptOptions& video);

/// The chat request shared by the rewrite and the prompt writer: POST `body` to the chat
/// endpoint with the chat key; returns the reply (any status).
HttpResponse send_chat_request(const VideoServices& services, const Json& body, double connect,
                               double read, const VideoSeams& seams);

/// `send_chat_request`, then the reply parsed: a status of 400 or more throws
/// "<service> HTTP <status>: <short error>"; a reply that is no JSON object throws as
/// `parse_video_reply` does with `context`.
Json chat_reply_json(const VideoServices& services, const Json& body, double connect, double read,
                     const VideoSeams& seams, std::string_view service, std::string_view context);

}  // namespace velmar
