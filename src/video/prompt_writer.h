#pragma once

// The video prompt writer: in the image-to-video template mode the final prompt of each
// job is written by the built-in chat model from the chosen template, the video settings and
// the product's reference images (sent by address with "detail": "low"). Up to 3 attempts,
// 3 × n seconds apart, stopping at once on a failure no retry can cure.
// Thread rule: runs on the video run's worker thread and blocks it; it does not watch the
// run's stop event.

#include <string>
#include <vector>

#include "base/json.h"
#include "run_options/video_run_options.h"
#include "video/services.h"

namespace velmar {

/// The instruction for one product (`prefix`), its reference count, the video choices and
/// the user's supplement (no template chosen: the first template).
std::string video_writer_instruction(const std::string& prefix, std::size_t reference_count,
                                     const VideoPromptOptions& video,
                                     const std::string& extra_instruction);

/// The chat body: the instruction, then per reference address a label part
/// "Seedance视频参考图@image<n>：" and an image part {"url", "detail": "low"}.
Json video_writer_body(const std::string& instruction, const std::vector<std::string>& video_uris);

/// Writes the prompt and returns it (trimmed, never empty), logging each failed attempt
/// ("GPT-5.6写词第 <n>/3 次失败：<error>") and the success ("GPT-5.6写词完成：输入Token <in>，
/// 输出Token <out>。"). Fails with "GPT-5.6写词失败：<last failure>".
std::string _write_seedance_prompt(const std::string& prefix,
                                   const std::vector<std::string>& video_uris,
                                   const VideoPromptOptions& video,
                                   const std::string& extra_instruction, const VideoEmit& emit,
                                   const VideoSeams& seams = {});

}  // namespace velmar
