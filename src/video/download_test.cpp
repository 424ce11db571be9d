#include "video/download.h"

#include <gtest/gtest.h>

#include "base/atomic_file.h"
#include "base/text.h"
#include "testing/temp_dir.h"
#include "video/failures.h"
#include "video/test_support.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;
using video_test::seams_for;

TEST(VideoResultUrlTest, CandidatesAndKeysInTheirOrder) {
  struct Case {
    const char* name;
    const char* reply;
    const char* url;
  };
  const Case cases[] = {
      {"a list", R"(["https://a"])", ""},
      {"a text", R"("https://a")", ""},
      {"null", "null", ""},
      {"a data list element, trimmed", R"({"data":[{"url":"  https://a/v.mp4 "}]})",
       "https://a/v.mp4"},
      {"the reply itself before data",
       R"({"data":{"video_url":"https://d"},"download_url":"https://top"})", "https://top"},
      {"a blank key gives way to the next", R"({"video_url":"   ","url":"https://u"})",
       "https://u"},
      {"a number is passed over", R"({"video_url":5,"download_url":"https://dl"})", "https://dl"},
      {"result and output records",
       R"({"result":{"url":"https://r"},"output":{"url":"https://o"}})", "https://r"},
      {"only data lists are opened", R"({"result":[{"url":"https://r"}]})", ""},
      {"data record before the data list elements", R"({"output":{"url":"https://o"}})",
       "https://o"},
  };
  for (const Case& c : cases) EXPECT_EQ(_video_result_url(parse_json(c.reply)), c.url) << c.name;
}

class VideoDownloadTest : public ::testing::Test {
 protected:
  fs::path download(const std::string& url, const HttpHeaders& headers = {}) {
    lease_.release(target_);
    target_ = lease_.reserve(dir_ / "out" / "clip.mp4");
    return _download_video_stream(url, lease_, target_, headers, seams_);
  }
  std::vector<fs::path> files() const {
    std::vector<fs::path> out;
    if (!fs::exists(dir_ / "out")) return out;
    for (const auto& entry : fs::directory_iterator(dir_ / "out"))
      out.push_back(entry.path().filename());
    return out;
  }
  std::string error_of(const std::string& url, const HttpHeaders& headers = {}) {
    try {
      download(url, headers);
    } catch (const std::exception& error) {
      return error.what();
    }
    return "(no error)";
  }

  TempDir dir_;
  FakeVideoService fake_;
  FakeClock clock_;
  VideoSeams seams_ = seams_for(fake_, clock_);
  OutputNameLease lease_;
  fs::path target_;
};

TEST_F(VideoDownloadTest, AVideoIsSavedWholeAndNoPartFileStays) {
  const fs::path saved = download(fake_.file_url("video.mp4"));
  EXPECT_EQ(saved, dir_ / "out" / "clip.mp4");
  EXPECT_EQ(read_file_bytes(saved), fake_.video_bytes());
  EXPECT_EQ(files(), std::vector<fs::path>{"clip.mp4"});
}

TEST_F(VideoDownloadTest, ABodyOverOnePieceIsStreamedInOrder) {
  std::string big;
  for (int i = 0; i < 3 * 1024 * 1024 + 17; ++i) big += static_cast<char>('a' + i % 23);
  fake_.set_video_bytes(big);
  EXPECT_EQ(read_file_bytes(download(fake_.file_url("video.mp4"))), big);
}

TEST_F(VideoDownloadTest, AGzipCodedBodyIsSavedDecoded) {
  EXPECT_EQ(read_file_bytes(download(fake_.file_url("gzip"))), FakeVideoService::gzip_plain_text());
}

TEST_F(VideoDownloadTest, AJsonReplyIsFollowedWithoutTheCallersHeaders) {
  download(fake_.file_url("json-video"), {{"Authorization", "Bearer sk-test"}});
  const std::vector<FakeRequest> first = fake_.http().requests("GET", "/files/json-video");
  const std::vector<FakeRequest> second = fake_.http().requests("GET", "/files/video.mp4");
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(first[0].header("Authorization"), "Bearer sk-test");
  EXPECT_FALSE(second[0].has_header("Authorization"));
  EXPECT_EQ(read_file_bytes(dir_ / "out" / "clip.mp4"), fake_.video_bytes());
}

TEST_F(VideoDownloadTest, ARedirectToAnotherHostLosesTheKey) {
  download(fake_.file_url("other-host"), {{"Authorization", "Bearer sk-test"}});
  const std::vector<FakeRequest> hops = fake_.http().requests("GET", "/files/video.mp4");
  ASSERT_EQ(hops.size(), 1u);
  EXPECT_FALSE(hops[0].has_header("Authorization"));
  // A plain redirect on the same origin keeps it.
  fake_.http().clear_requests();
  download(fake_.file_url("redirect"), {{"Authorization", "Bearer sk-test"}});
  EXPECT_EQ(fake_.http().requests("GET", "/files/video.mp4").at(0).header("Authorization"),
            "Bearer sk-test");
}

TEST_F(VideoDownloadTest, RepliesWithoutAVideoFailAndLeaveNothing) {
  struct Case {
    const char* name;
    std::string url;
    std::string message_start;
  };
  const Case cases[] = {
      {"a reply naming itself", fake_.file_url("self?token=secret-query"),
       "视频下载接口未返回视频内容："},
      {"two replies naming each other", fake_.file_url("loop-a"), "视频下载接口未返回视频内容："},
      {"more than three JSON replies", fake_.file_url("chain"), "视频下载接口未返回视频内容："},
      {"a text page", fake_.file_url("html"), "视频下载接口未返回视频内容："},
      {"an empty body", fake_.file_url("empty"), "视频下载结果为空。"},
      {"a missing file", fake_.file_url("missing"), "HTTP 404 Client Error"},
      {"a stalled body", fake_.file_url("slow"), "ReadTimeout"},
  };
  for (const Case& c : cases) {
    const std::string message = error_of(c.url);
    EXPECT_TRUE(starts_with(message, c.message_start)) << c.name << ": " << message;
    EXPECT_EQ(message.find("secret-query"), std::string::npos) << c.name;
    EXPECT_TRUE(files().empty()) << c.name;
  }
  EXPECT_NE(error_of(fake_.file_url("html")).find("Bad Gateway"), std::string::npos);
}

TEST_F(VideoDownloadTest, AnEmptyBodyLeavesAnExistingFileOfTheNameUntouched) {
  dir_.write("out/clip.mp4", "older video");
  EXPECT_EQ(error_of(fake_.file_url("empty")), "视频下载结果为空。");
  EXPECT_EQ(read_file_bytes(dir_ / "out" / "clip.mp4"), "older video");
  EXPECT_EQ(files(), std::vector<fs::path>{"clip.mp4"});
}

TEST_F(VideoDownloadTest, AJsonBodyLabelledAsVideoIsTheVideo) {
  fake_.http().on("GET", "/files/labelled",
                  FakeReply::bytes(R"({"url":"https://x"})", "video/mp4"));
  EXPECT_EQ(read_file_bytes(download(fake_.file_url("labelled"))), R"({"url":"https://x"})");
}

TEST_F(VideoDownloadTest, AddressesThatAreNotHttpAreRefusedAsNonRetryable) {
  fake_.http().on("GET", "/files/to-file", FakeReply::redirect("file:///etc/passwd"));
  fake_.http().on("GET", "/files/json-file", FakeReply::json({{"url", "file:///etc/passwd"}}));
  for (const std::string& url : {std::string("file:///etc/passwd"), fake_.file_url("to-file"),
                                 fake_.file_url("json-file")}) {
    try {
      download(url);
      ADD_FAILURE() << url << " was downloaded";
    } catch (const VideoFailure& failure) {
      EXPECT_EQ(failure.kind(), VideoFailureKind::address_refused) << url;
      EXPECT_TRUE(_video_failure_is_non_retryable(failure)) << url;
    }
    EXPECT_TRUE(files().empty()) << url;
  }
}

TEST_F(VideoDownloadTest, AKeyIsNeverSentOverPlainHttpToAnotherMachine) {
  try {
    download("http://203.0.113.9/v.mp4", {{"Authorization", "Bearer sk-test"}});
    ADD_FAILURE() << "sent";
  } catch (const VideoFailure& failure) {
    EXPECT_EQ(failure.kind(), VideoFailureKind::address_refused);
  }
}

}  // namespace
}  // namespace velmar
