/*
 * Sorts failed video attempts and words the lines that tell about the tasks they leave behind. The
 * overloads taking an exception look at its type first, which may settle the answer, and hand the
 * rest to the overload that searches the message text for markers. The line builders work from the
 * type and its fields, never from the message. Nothing here keeps state between calls.
 */
#include "video/failures.h"

#include <algorithm>
#include <array>

#include "base/gone_answers.h"
#include "base/text.h"

namespace velmar {

namespace {

// Entries must be lower case, since holds_marker() lowers the message but not the marker. The
// array sizes are written out: removing an entry without lowering the number leaves an empty
// marker at the end.
constexpr std::array<std::string_view, 21> kExplicitMarkers = {"content_policy_violation",
                                                               "moderation_blocked",
                                                               "safety_blocked",
                                                               "因内容政策拒绝",
                                                               "明确违反内容政策",
                                                               "敏感内容被拒绝",
                                                               "http 400",
                                                               "invalid_request",
                                                               "unsupported",
                                                               "not supported",
                                                               "invalid image",
                                                               "invalid_image",
                                                               "invalid duration",
                                                               "invalid resolution",
                                                               "invalid aspect",
                                                               "http 401",
                                                               "http 403",
                                                               "invalid token",
                                                               "unauthorized",
                                                               "insufficient",
                                                               "余额不足"};

constexpr std::array<std::string_view, 10> kReuploadMarkers = {
    "参考图上传失败",
    "参考图片上传失败",
    "参考图下载失败",
    "参考图片下载失败",
    "reference image upload failed",
    "failed to fetch reference image",
    "failed to download reference image",
    "reference image is not publicly accessible",
    "链接须 https 公网可访问",
    "公网不可访问"};

// Four of these also stand in kExplicitMarkers; "model_not_found" and "no available channel" do
// not, so the same text can stop the writer and still let a video attempt be retried.
constexpr std::array<std::string_view, 6> kWriterFatalMarkers = {
    "model_not_found", "no available channel", "invalid token", "unauthorized", "http 401",
    "http 403"};

template <std::size_t N>
bool holds_marker(std::string_view message, const std::array<std::string_view, N>& markers) {
  const std::string text = to_lower(message);
  return std::any_of(markers.begin(), markers.end(),
                     [&](std::string_view marker) { return contains(text, marker); });
}

}  // namespace

std::string paid_video_lost_line(std::string_view prefix, std::string_view task_id) {
  return std::string(prefix) + "：视频已生成并已计费，但下载保存失败，不再重新生成；任务 ID：" +
         std::string(task_id);
}

std::optional<std::string> task_left_at_service_line(std::string_view prefix,
                                                     const std::exception& failure) {
  if (const auto* paid = dynamic_cast<const VideoDownloadFailure*>(&failure))
    return paid_video_lost_line(prefix, paid->task_id());
  const auto* poll = dynamic_cast<const VideoPollFailure*>(&failure);
  // A gone task leaves nothing at the service to report, so the caller gets no line. Past this
  // point the end is overdue or refused, which is why the choice below needs only two branches.
  if (poll == nullptr || poll->end() == VideoPollEnd::gone) return std::nullopt;
  const std::string reason =
      poll->end() == VideoPollEnd::overdue
          ? "视频任务轮询超过60分钟仍未结束"
          : "视频任务查询被拒绝（HTTP " + std::to_string(poll->status()) + "）";
  return std::string(prefix) + "：" + reason + "，任务可能仍会完成并计费，不再重新生成；任务 ID：" +
         poll->task_id();
}

std::string abandoned_task_line(std::string_view prefix, const VideoPollFailure& failure) {
  // Only a task the service no longer has, or a refused poll whose references are sent again,
  // leads to a new task: the time limit ends the job.
  const std::string status = "（HTTP " + std::to_string(failure.status()) + "）";
  // Stands for a refused poll and is replaced for a gone one. A single gone answer with status 404
  // gives "服务端已无此任务（HTTP 404）"; repeated answers are listed instead. An overdue failure must not
  // be passed in, as it would be worded as a refusal.
  std::string reason = "查询被拒绝" + status;
  if (failure.end() == VideoPollEnd::gone) {
    reason = failure.gone_answers().empty()
                 ? "服务端已无此任务" + status
                 : "服务端已无此任务：" + repeated_gone_answers_text(failure.gone_answers());
  }
  return std::string(prefix) + "：放弃任务 " + failure.task_id() + "，" + reason +
         "，重新创建视频任务";
}

bool _video_failure_is_non_retryable(const std::exception& exc) {
  if (dynamic_cast<const VideoFailure*>(&exc) != nullptr) return true;
  if (dynamic_cast<const VideoDownloadFailure*>(&exc) != nullptr) return true;
  // A gone end is not yet a no: it falls through to the text, where a marker such as "unsupported"
  // can still forbid a retry.
  if (const auto* poll = dynamic_cast<const VideoPollFailure*>(&exc)) {
    if (poll->end() != VideoPollEnd::gone) return true;
  }
  return _video_failure_is_non_retryable(std::string_view(exc.what()));
}

bool _video_failure_is_non_retryable(std::string_view message) {
  return holds_marker(message, kExplicitMarkers);
}

bool _video_failure_needs_reference_reupload(const std::exception& exc) {
  if (dynamic_cast<const VideoDownloadFailure*>(&exc) != nullptr) return false;
  // Of the poll ends only overdue is excluded. A refused poll goes on to the text, so one reading
  // "failed to fetch reference image" is true here and in _video_failure_is_non_retryable() as
  // well; a caller must weigh both answers.
  if (const auto* poll = dynamic_cast<const VideoPollFailure*>(&exc)) {
    if (poll->end() == VideoPollEnd::overdue) return false;
  }
  return _video_failure_needs_reference_reupload(std::string_view(exc.what()));
}

bool _video_failure_needs_reference_reupload(std::string_view message) {
  return holds_marker(message, kReuploadMarkers);
}

bool video_writer_failure_is_fatal(std::string_view message) {
  return holds_marker(message, kWriterFatalMarkers);
}

}  // namespace velmar
