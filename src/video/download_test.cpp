/*
 * Checks how a finished video reaches the disk: picking its address from a JSON reply, streaming
 * it to a reserved name, and refusing replies, addresses and sizes that must not be saved.
 * VideoDownloadTest drives the download against a fake service through seams whose caps a test may
 * change, then looks at the recorded requests and the output folder. TricklingDownloadTest runs
 * the download on its own thread against a real loopback socket with a fake clock; there the test
 * waits on the clock's read count before each advance, and reads the outcome only after finish()
 * has joined the thread.
 */
#include "video/download.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <thread>

#include "base/atomic_file.h"
#include "base/text.h"
#include "testing/loopback_listener.h"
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
  // Each row isolates one rule of the search: surrounding blanks are cut, a blank or non-text
  // value yields to the next key, the reply's own keys win over those in data, result wins over
  // output, and a list is opened under data but not under result. An empty expected url means that
  // no address is found.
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
  // Saves to out/clip.mp4. The previous reservation is given back first, so a test may call this
  // several times and ask for the same name again; on the first call target_ is still an empty
  // path.
  fs::path download(const std::string& url, const HttpHeaders& headers = {}) {
    lease_.release(target_);
    target_ = lease_.reserve(dir_ / "out" / "clip.mp4");
    return _download_video_stream(url, lease_, target_, headers, seams_);
  }
  // Gives bare file names, part files included, and an empty list when the folder was never made.
  // Directory order is unspecified, so a comparison with a fixed list is reliable only for at most
  // one entry.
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
  // 3145745 bytes: three MiB and a tail of 17. The letters repeat every 23 bytes, and 23 divides
  // no power of two; 1048576 % 23 is 6, which puts each MiB six letters on from the last. Swapped
  // or repeated pieces of such a size therefore change the result.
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
    // Only the first case has this text in its address; it checks that the query part of a URL
    // does not end up in the message.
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
  // The body would pass for a reply naming another address. The declared type video/mp4 decides,
  // so the bytes are saved as they are and the address inside is not followed.
  fake_.http().on("GET", "/files/labelled",
                  FakeReply::bytes(R"({"url":"https://x"})", "video/mp4"));
  EXPECT_EQ(read_file_bytes(download(fake_.file_url("labelled"))), R"({"url":"https://x"})");
}

TEST_F(VideoDownloadTest, AddressesThatAreNotHttpAreRefusedAsNonRetryable) {
  fake_.http().on("GET", "/files/to-file", FakeReply::redirect("file:///etc/passwd"));
  fake_.http().on("GET", "/files/json-file", FakeReply::json({{"url", "file:///etc/passwd"}}));
  // The same refused address arrives in three ways: given by the caller, as a redirect target, and
  // inside a JSON reply. Only VideoFailure is caught, so a failure of another type escapes the
  // loop and fails the test.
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

TEST(VideoDownloadDeadlineTest, TheAnnouncedLengthAtTheSlowestRateBetweenTenMinutesAndTwoHours) {
  struct Case {
    std::optional<std::uint64_t> length;
    double seconds;
  };
  // The expected seconds are length / 65536, held between 600 and 7200. 65536 * 1000 bytes gives
  // 1000; one byte less than 65536 * 600 would give just under 600 and is raised to it; 10 GiB
  // would give 163840 and is cut to 7200. With no announced length the longest time applies.
  const Case cases[] = {
      {std::nullopt, 7200},      {0, 600},
      {65536ull * 600 - 1, 600}, {65536ull * 1000, 1000},
      {65536ull * 7200, 7200},   {10ull << 30, 7200},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(video_download_deadline(c.length), c.seconds)
        << (c.length ? std::to_string(*c.length) : "none");
  }
}

TEST_F(VideoDownloadTest, TheCapsRefuseOneByteMoreAndLeaveNoPartFile) {
  struct Case {
    const char* name;
    std::size_t reply_cap;
    std::uint64_t download_cap;
    FakeReply reply;
    std::string message_start;  // "" when the download is saved
  };
  const std::string video(1000, 'v');
  // 8 bytes before the filler, 990 of filler and 2 after it make the 1000, so a cap of 999 refuses
  // the reply and a cap of 1000 lets it through.
  const std::string reply = R"({"url":")" + std::string(990, 'x') + "\"}";  // 1000 bytes
  FakeReply chunked = FakeReply::bytes(video, "video/mp4");
  chunked.chunked = true;
  const Case cases[] = {
      {"a video of the cap", 8 << 20, 1000, FakeReply::bytes(video, "video/mp4"), ""},
      {"a video one byte over", 8 << 20, 999, FakeReply::bytes(video, "video/mp4"),
       "视频文件超过999字节上限，已停止下载："},
      {"a chunked video one byte over", 8 << 20, 999, chunked,
       "视频文件超过999字节上限，已停止下载："},
      {"a JSON reply one byte over", 999, 2ull << 30,
       FakeReply::text(reply, 200, "application/json"), "视频下载接口回复超过上限："},
  };
  for (const Case& c : cases) {
    seams_.reply_byte_cap = c.reply_cap;
    seams_.download_byte_cap = c.download_cap;
    fake_.http().on("GET", "/files/capped", c.reply);
    if (c.message_start.empty()) {
      EXPECT_EQ(read_file_bytes(download(fake_.file_url("capped"))), video) << c.name;
      // The saved file has to go, or the empty-folder check of the following rows would find it.
      fs::remove(dir_ / "out" / "clip.mp4");
      continue;
    }
    try {
      download(fake_.file_url("capped"));
      ADD_FAILURE() << c.name << ": saved";
    } catch (const std::exception& error) {
      EXPECT_TRUE(starts_with(error.what(), c.message_start)) << c.name << ": " << error.what();
      // Over the video cap no new task can help.
      const auto* failure = dynamic_cast<const VideoFailure*>(&error);
      // The 999 download cap marks the rows where the video itself is too large; they must carry
      // the too_large kind. The JSON row has the large cap, so both sides are false there: its
      // failure must not be of that kind.
      EXPECT_EQ(failure != nullptr && failure->kind() == VideoFailureKind::too_large,
                c.download_cap == 999)
          << c.name;
    }
    EXPECT_TRUE(files().empty()) << c.name;
  }
  // Replies read whole keep the same cap.
  fake_.http().on("GET", "/whole", FakeReply::text(reply, 200, "application/json"));
  seams_.reply_byte_cap = 999;
  try {
    seams_.send({.url = fake_.http().url("/whole")});
    ADD_FAILURE() << "read whole";
  } catch (const Error& error) {
    EXPECT_TRUE(starts_with(error.what(), "接口回复超过 999字节 上限：")) << error.what();
  }
  seams_.reply_byte_cap = 1000;
  EXPECT_EQ(seams_.send({.url = fake_.http().url("/whole")}).body, reply);
}

TEST_F(VideoDownloadTest, LocalWriteFailuresAreNotRetryableAndLeaveNothing) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::string message_start;
  };
  const fs::path out = dir_ / "out";
  // In one row a non-empty directory occupies the part path, and in the other a plain file takes
  // the folder's name. Neither obstacle depends on file permissions.
  const Case cases[] = {
      {"the temporary file cannot be created",
       [&] { fs::create_directories(video_part_path(out / "clip.mp4") / "x"); },
       "无法创建临时文件："},
      {"the output folder cannot be created",
       [&] {
         fs::remove_all(out);
         dir_.write("out", "a file where the folder should be");
       },
       "无法创建输出文件夹："},
  };
  for (const Case& c : cases) {
    fs::remove_all(out);
    c.prepare();
    try {
      download(fake_.file_url("video.mp4"));
      ADD_FAILURE() << c.name << ": saved";
    } catch (const VideoFailure& failure) {
      EXPECT_EQ(failure.kind(), VideoFailureKind::local_write) << c.name;
      EXPECT_TRUE(starts_with(failure.what(), c.message_start)) << c.name << ": " << failure.what();
      EXPECT_TRUE(_video_failure_is_non_retryable(failure)) << c.name;
    }
    EXPECT_FALSE(fs::exists(out / "clip.mp4")) << c.name;
    // Asks for a regular file instead of mere existence, because the directory planted at this
    // path in the first row may still be there.
    EXPECT_FALSE(fs::is_regular_file(video_part_path(out / "clip.mp4"))) << c.name;
  }
}

/// A loopback HTTP server that answers its one request with the head of a video (announcing
/// `length` bytes when given) and then sends one byte every 20 ms until the client goes away
/// or the server ends.
class TricklingServer {
 public:
  explicit TricklingServer(std::optional<std::uint64_t> length) : length_(length) {
    const LoopbackListener listener = listen_on_loopback(4);
    listener_ = listener.fd;
    port_ = listener.port();
    thread_ = std::thread([this] { serve(); });
  }
  ~TricklingServer() {
    end();
    // The thread uses listener_, so the socket may be closed only after the join.
    thread_.join();
    ::close(listener_);
  }
  /// Stops sending and closes the connection.
  void end() { ending_ = true; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v.mp4"; }
  /// Waits (up to a minute) until `bytes` of the body have been sent.
  bool wait_sent(std::size_t bytes) {
    std::unique_lock lock(mutex_);
    return sent_changed_.wait_for(lock, std::chrono::minutes(1), [&] { return sent_ >= bytes; });
  }

 private:
  void serve() {
    // The wait wakes every 20 ms to look at ending_; a plain blocking accept would keep the
    // destructor's join waiting forever when no client ever connects.
    pollfd waiting{listener_, POLLIN, 0};
    while (!ending_ && ::poll(&waiting, 1, 20) <= 0) {
    }
    if (ending_) return;
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    std::string request;
    char buffer[1024];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      request.append(buffer, static_cast<std::size_t>(n));
    }
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\n";
    // Without a length the body is delimited by the end of the connection, so the client cannot
    // know its size beforehand.
    head += length_ ? "Content-Length: " + std::to_string(*length_) + "\r\n"
                    : std::string("Connection: close\r\n");
    head += "\r\n";
    // MSG_NOSIGNAL turns a send to a client that has gone into an error return; without it SIGPIPE
    // would by default end the whole test process.
    bool open = ::send(client, head.data(), head.size(), MSG_NOSIGNAL) > 0;
    while (open && !ending_) {
      open = ::send(client, "v", 1, MSG_NOSIGNAL) == 1;
      {
        std::lock_guard lock(mutex_);
        ++sent_;
      }
      sent_changed_.notify_all();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::close(client);
  }

  std::optional<std::uint64_t> length_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> ending_{false};
  std::mutex mutex_;
  std::condition_variable sent_changed_;
  std::size_t sent_ = 0;
  std::thread thread_;
};

/// A fake clock that tells how often the monotonic time was read.
class CountingClock : public FakeClock {
 public:
  double monotonic() override {
    // The time is taken before the read is counted. Once wait_reads() returns, the counted read
    // already holds its value, so an advance() that follows cannot alter it.
    const double now = FakeClock::monotonic();
    {
      std::lock_guard lock(mutex_);
      ++reads_;
    }
    read_.notify_all();
    return now;
  }
  /// Waits (up to a minute) until the time has been read `reads` times in all.
  bool wait_reads(int reads) {
    std::unique_lock lock(mutex_);
    return read_.wait_for(lock, std::chrono::minutes(1), [&] { return reads_ >= reads; });
  }
  int reads() {
    std::lock_guard lock(mutex_);
    return reads_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable read_;
  int reads_ = 0;
};

/// A download of a trickling body on its own thread.
class TricklingDownloadTest : public ::testing::Test {
 protected:
  TricklingDownloadTest() {
    seams_.clock = &clock_;
    seams_.stream = [](const HttpRequest& request, const HttpStreamSink& sink) {
      return stable_session().stream(request, sink);
    };
    seams_.timeouts.download_read = 60;  // the trickle, not the read time-out, is under test
  }
  void start(TricklingServer& server) {
    target_ = lease_.reserve(dir_ / "clip.mp4");
    ended_ = std::promise<void>();
    // message_ and kind_ are written here without a lock; the test may read them only after
    // finish() has joined the thread. done_ is atomic because it is looked at while the download
    // runs.
    thread_ = std::thread([this, &server, ended = &ended_] {
      try {
        _download_video_stream(server.url(), lease_, target_, {}, seams_);
        message_ = "(saved)";
      } catch (const VideoFailure& error) {
        kind_ = error.kind();
        message_ = error.what();
      } catch (const std::exception& error) {
        message_ = error.what();
      }
      done_ = true;
      ended->set_value();
    });
  }
  /// Waits for the download to end; one that does not end within a minute is cut off by the
  /// server (and then fails the test's expectations instead of hanging it).
  void finish(TricklingServer& server) {
    if (ended_.get_future().wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
      ADD_FAILURE() << "the download did not end";
      server.end();
    }
    thread_.join();
  }
  bool nothing_left() const { return fs::is_empty(dir_.path()); }

  TempDir dir_;
  CountingClock clock_;
  VideoSeams seams_;
  OutputNameLease lease_;
  fs::path target_;
  std::thread thread_;
  std::promise<void> ended_;
  std::atomic<bool> done_{false};
  std::optional<VideoFailureKind> kind_;
  std::string message_;
};

TEST_F(TricklingDownloadTest, ADownloadEndsAtItsDeadlineFromTheFirstByte) {
  struct Case {
    std::optional<std::uint64_t> length;
    double deadline;
  };
  for (const Case& c : {Case{65536ull * 1000, 1000}, Case{std::nullopt, 7200}}) {
    TricklingServer server(c.length);
    const int reads_before = clock_.reads();
    start(server);
    // The first read is the start at the reply's head; each piece of the body reads again.
    ASSERT_TRUE(clock_.wait_reads(reads_before + 1));
    clock_.advance(c.deadline - 1);
    // One read may have taken the old time just before the advance and be counted only afterwards,
    // so a single new count proves nothing. By the second, the download has read a time of
    // deadline - 1 and must still be running.
    ASSERT_TRUE(clock_.wait_reads(clock_.reads() + 2));
    EXPECT_FALSE(done_.load());
    // The clock now stands one second past the deadline, 999 + 2 = 1001 for the 1000-second case,
    // so the next piece must end the download.
    clock_.advance(2);
    finish(server);
    // The cast prints 1000; std::to_string of the double would print 1000.000000.
    EXPECT_EQ(message_, "视频下载超过时限（" + std::to_string(static_cast<long long>(c.deadline)) +
                            " 秒）：" + server.url());
    EXPECT_EQ(kind_, VideoFailureKind::overdue);
    EXPECT_TRUE(nothing_left());
    // Readies the fixture for the next round: the name is free to reserve again, and kind_ is
    // cleared because only a VideoFailure sets it, so an old value could otherwise pass for the
    // new one. message_ is rewritten by every outcome.
    lease_.release(target_);
    done_ = false;
    kind_.reset();
  }
}

}  // namespace
}  // namespace velmar
