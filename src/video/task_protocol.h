#pragma once

// One video from request to file over the asynchronous, OpenAI-style video interface of a
// relay: the endpoint and key chosen by the model family, one POST that creates the task,
// polls until the service reports an end (6 s apart, 8 s after 408, 429, 5xx or a reply that
// is no JSON record, at most an hour), and the download of the finished video. A task once
// created is always followed to its end. Once it exists, only the service's answer that it
// failed or is gone (404, 410) lets the caller make a new one; once a poll has had the task's
// status, a gone answer is asked again after the busy wait and counts only when it comes
// VIDEO_GONE_ANSWERS times in a row. A refused poll and the time limit are VideoPollFailures
// that carry the task id and are never answered with a new task. The download of a completed
// (paid) task is tried again after a server error, a broken transfer, an empty or addressless
// reply, 408 or 429 (up to 3 more times, 5 s apart); a 403, or those retries used up, asks the
// task once more for a fresh address; any other client error, and a download past its
// deadline, ends the attempt at once. Every failure after completion is a
// VideoDownloadFailure, for which no new task is ever made.
// Thread rule: runs wholly on the calling worker thread and blocks it; several calls may run
// at once (they share nothing).

#include <filesystem>

#include "base/clock.h"
#include "base/gone_answers.h"
#include "records/reserved_output_names.h"
#include "video/payloads.h"
#include "video/services.h"

namespace velmar {

/// Waits of the poll loop and of the download retries, in seconds.
inline constexpr double VIDEO_POLL_WAIT = 6;
inline constexpr double VIDEO_POLL_BUSY_WAIT = 8;
inline constexpr double VIDEO_POLL_LIMIT = 3600;
inline constexpr double VIDEO_DOWNLOAD_RETRY_WAIT = 5;
/// Gone answers (404, 410) in a row that end a task whose status a poll has had.
inline constexpr int VIDEO_GONE_ANSWERS = GONE_ANSWERS_IN_A_ROW;
/// Downloads of a completed task after the first failed one.
inline constexpr int VIDEO_DOWNLOAD_RETRIES = 3;

/// The endpoint and key for the model named in a body.
struct VideoRoute {
  std::string endpoint{};
  std::string key{};
};
/// keik models to the keik relay, yman models to the yman relay, every other model to the
/// built-in service.
VideoRoute video_route(std::string_view model, const VideoServices& services);

/// Creates the task for `payload`, polls it and downloads the video into the file `output`
/// (a name reserved through `lease`); returns the path the video was saved under (`output`,
/// or the next free name, held by `lease`, when a file of that name appeared meanwhile). `stop` is
/// looked at once, before anything is sent: when set, fails with "任务已停止，未提交。". Progress
/// lines go to `emit`; once the task exists, a failing `emit` is ignored (the first failure is told
/// on the seams' window log) so that a paid task is never abandoned. Failures are Errors with the
/// messages of the protocol ("视频任务提交失败 HTTP <status>: …", "视频任务提交成功但没有
/// task_id：…", "视频任务处理失败：<id>，…"), `parse_response_json`'s message for a creation
/// reply, the HTTP layer's transport error of the creation, a VideoPollFailure with the task
/// id ("视频任务轮询失败 HTTP <status>: …", "视频任务轮询超过60分钟：<id>"), or a
/// VideoDownloadFailure with the task id and the download's own failure text. A poll reply
/// that is no JSON record is a passing failure, told as "轮询返回内容无法识别，保留 task_id
/// 继续查询：<id>，…"; so is a gone answer after the task's status, told as a busy one
/// ("轮询暂时不可用 HTTP 404，保留 task_id：<id>") until the third in a row, which fails with
/// "视频任务轮询失败 HTTP <the three, as they came>（连续3次），task_id=<id>: …". The stop event is
/// read once, before anything is sent: a created task is followed to its end and its video
/// downloaded.
std::filesystem::path _create_poll_download_video(const VideoPayload& payload,
                                                  OutputNameLease& lease,
                                                  const std::filesystem::path& output,
                                                  const VideoEmit& emit, const StopEvent& stop,
                                                  const VideoSeams& seams = {});

}  // namespace velmar
