#include "video/failures.h"

#include <gtest/gtest.h>

namespace velmar {
namespace {

TEST(VideoFailuresTest, MarkersDecideRetryReuploadAndWriterStop) {
  struct Case {
    const char* text;
    bool non_retryable;
    bool reupload;
    bool writer_fatal;
  };
  const Case cases[] = {
      {"视频任务提交失败 HTTP 400: bad", true, false, false},
      {"视频任务提交失败 HTTP 502: gateway", false, false, false},
      {"ReadTimeout: Read timed out.", false, false, false},
      {"Unsupportedness of the request", true, false, false},
      {"invalid-image given", false, false, false},
      {"invalid_image given", true, false, false},
      {"上游：参考图下载失败 http 400", true, true, false},
      {"公网不可访问", false, true, false},
      {"链接须 https 公网可访问", false, true, false},
      {"账户余额不足", true, false, false},
      {"HTTP 401 Unauthorized", true, false, true},
      {"写词接口 HTTP 403: x", true, false, true},
      {"model_not_found", false, false, true},
      {"No Available Channel for model", false, false, true},
      {"写词接口 HTTP 429: slow down", false, false, false},
      {"FAILED TO FETCH REFERENCE IMAGE", false, true, false},
      {"因内容政策拒绝", true, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(_video_failure_is_non_retryable(c.text), c.non_retryable) << c.text;
    EXPECT_EQ(_video_failure_needs_reference_reupload(c.text), c.reupload) << c.text;
    EXPECT_EQ(video_writer_failure_is_fatal(c.text), c.writer_fatal) << c.text;
    EXPECT_EQ(_video_failure_is_non_retryable(Error(c.text)), c.non_retryable) << c.text;
  }
  // The program's own refusals are never retried, whatever their text.
  EXPECT_TRUE(_video_failure_is_non_retryable(
      VideoFailure(VideoFailureKind::address_refused, "视频地址不受支持")));
  // Nor is a completed task's failed download, whatever its text: a new task would buy the
  // video again. Its references were read, so it never asks for a re-upload either.
  for (const char* text : {"HTTP 502 Server Error", "视频下载结果为空。", "参考图下载失败"}) {
    const VideoDownloadFailure paid("task_1", text, nullptr);
    EXPECT_TRUE(_video_failure_is_non_retryable(paid)) << text;
    EXPECT_FALSE(_video_failure_needs_reference_reupload(paid)) << text;
  }
}

}  // namespace
}  // namespace velmar
