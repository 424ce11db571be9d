/*
 * Tests the thumbnail worker from outside, through its tickets, callbacks and queue length.
 * Requests hand their results to a `Results` collector, on which the test thread waits before it
 * checks them. Where the order of events matters, a decoder that holds each decode stops the
 * worker at a known point: the test waits until a decode has started, acts, and then lets it go.
 * The last test uses an instant decoder instead and presses the worker from several threads.
 */
#include "images/thumbnail_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "images/test_support.h"
#include "images/thumbnail_crop.h"
#include "images/thumbnail_test_support.h"
#include "testing/temp_dir.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;

constexpr PixelSize kBox{145, 135};

/// The results the worker handed back, in the order they came.
class Results {
 public:
  // The callback points back at this object, which must therefore live until the last one has run.
  // It is called on worker threads, hence the lock.
  ThumbnailDone sink() {
    return [this](ThumbnailResult result) {
      std::lock_guard lock(mutex_);
      results_.push_back(std::move(result));
      arrived_.notify_all();
    };
  }
  /// Waits (up to 30 s of real time) for `count` results; returns them all.
  std::vector<ThumbnailResult> wait_for(std::size_t count) {
    // A timeout is not reported here: it shows only as a returned list shorter than `count`.
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, std::chrono::seconds(30), [&] { return results_.size() >= count; });
    return results_;
  }
  // Does not wait, so it can show that a result has not arrived yet.
  std::size_t count() {
    std::lock_guard lock(mutex_);
    return results_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<ThumbnailResult> results_;
};

// Writing the same name again replaces the picture, which the cache test uses to change a file.
fs::path picture(const TempDir& dir, const std::string& name, int width = 300, int height = 200) {
  return dir.write(name, test_images::png_of(test_images::solid(width, height, {40, 80, 120})));
}

ThumbnailSpec fitted(const fs::path& file) { return {file, ThumbnailTreatment::fitted_rgb, kBox}; }

TEST(ThumbnailWorker, HandsBackTheFittedPixelsOrTheFailure) {
  TempDir dir;
  const fs::path good = picture(dir, "good.png");
  const fs::path broken = dir.write("broken.png", "no picture");
  ThumbnailWorker worker;
  Results results;
  const std::uint64_t first = worker.request(fitted(good), results.sink());
  const std::uint64_t second = worker.request(fitted(broken), results.sink());
  EXPECT_EQ(first, 1u);
  EXPECT_EQ(second, 2u);
  const std::vector<ThumbnailResult> got = results.wait_for(2);
  ASSERT_EQ(got.size(), 2u);
  // Two threads work by default, so the failure may arrive before the good picture; results are
  // told apart by ticket, not by position.
  for (const ThumbnailResult& result : got) {
    if (result.ticket == first) {
      ASSERT_NE(result.pixels, nullptr);
      EXPECT_EQ(result.pixels->width, 145);
      // 300x200 in 145x135 scales by 145/300, and 200 * 145 / 300 = 96.67 rounds to 97.
      EXPECT_EQ(result.pixels->height, 97);
      EXPECT_EQ(result.pixels->bands, 3);
      EXPECT_EQ(result.spec, fitted(good));
    } else {
      EXPECT_EQ(result.ticket, second);
      EXPECT_EQ(result.pixels, nullptr);
      EXPECT_NE(result.error.find("图片无法读取：broken.png"), std::string::npos) << result.error;
    }
  }
}

TEST(ThumbnailWorker, TheWholeCentreSquareIsTheGalleriesSquareOfTheWholePicture) {
  TempDir dir;
  const fs::path file =
      dir.write("wide.png", test_images::png_of(test_images::noise_rgb(360, 120, 60, 7)));
  ThumbnailWorker worker;
  Results results;
  worker.request({file, ThumbnailTreatment::whole_centre_square_rgba, {180, 180}}, results.sink());
  const std::vector<ThumbnailResult> got = results.wait_for(1);
  ASSERT_EQ(got.size(), 1u);
  ASSERT_NE(got[0].pixels, nullptr) << got[0].error;
  // The reference comes from calling the crop function directly on the same file, and all bytes
  // are compared, so a shifted or differently scaled square in the noise would show.
  const PixelBuffer expected = centre_square(file, 180);
  EXPECT_EQ(got[0].pixels->width, 180);
  EXPECT_EQ(got[0].pixels->bands, 4);
  EXPECT_EQ(got[0].pixels->pixels, expected.pixels);
}

TEST(ThumbnailWorker, AnUnchangedFileComesFromTheCacheAndARewrittenOneIsDecodedAgain) {
  TempDir dir;
  const fs::path file = picture(dir, "a.png");
  auto decoder = std::make_shared<test_images::HeldThumbnailDecoder>();
  // Nothing is held in this test; the decoder serves only to count the decodes.
  decoder->let_all_go();
  ThumbnailWorker worker({.decoder = decoder, .cache = std::make_shared<ThumbnailCache>(1 << 20)});
  Results results;
  worker.request(fitted(file), results.sink());
  // The second request must come after the first result: sent at once, it could miss the cache on
  // the other thread and be decoded too. The worker stores the pixels before it calls back.
  results.wait_for(1);
  worker.request(fitted(file), results.sink());
  std::vector<ThumbnailResult> got = results.wait_for(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_FALSE(got[0].from_cache);
  EXPECT_TRUE(got[1].from_cache);
  // Compares the pointers: the cache hands out the same buffer, not an equal copy.
  EXPECT_EQ(got[1].pixels, got[0].pixels);
  EXPECT_EQ(decoder->started(file), 1);
  // Another box is another thumbnail.
  worker.request({file, ThumbnailTreatment::fitted_rgb, {60, 60}}, results.sink());
  got = results.wait_for(3);
  EXPECT_FALSE(got[2].from_cache);
  EXPECT_EQ(got[2].pixels->width, 60);
  // The file rewritten (a larger picture, a later time): decoded anew.
  picture(dir, "a.png", 400, 100);
  // Moves the time on explicitly, so the change does not depend on how finely the file system
  // records times.
  fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(5));
  worker.request(fitted(file), results.sink());
  got = results.wait_for(4);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_FALSE(got[3].from_cache);
  // 400x100 scales by 145/400, and 36.25 rounds to 36; the old picture would give 97.
  EXPECT_EQ(got[3].pixels->height, 36);
  // One decode each for the first box, the 60x60 box and the rewritten file.
  EXPECT_EQ(decoder->started(file), 3);
  // The entry of the replaced picture is still counted beside the new one and the 60x60 one.
  EXPECT_EQ(worker.cache()->size(), 3u);
}

TEST(ThumbnailWorker, HeldDecodesFinishInTheOrderTheyAreLetGo) {
  TempDir dir;
  const fs::path a = picture(dir, "a.png");
  const fs::path b = picture(dir, "b.png");
  auto decoder = std::make_shared<test_images::HeldThumbnailDecoder>();
  // Two threads are needed here: with one, the held decode of `a` would keep `b` from starting.
  ThumbnailWorker worker({.decoder = decoder, .threads = 2});
  Results results;
  const std::uint64_t first = worker.request(fitted(a), results.sink());
  const std::uint64_t second = worker.request(fitted(b), results.sink());
  ASSERT_TRUE(decoder->wait_started(a));
  ASSERT_TRUE(decoder->wait_started(b));
  decoder->let_go(b);
  std::vector<ThumbnailResult> got = results.wait_for(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].ticket, second);
  EXPECT_EQ(results.count(), 1u);  // the first is still held
  decoder->let_go(a);
  got = results.wait_for(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].ticket, first);
}

TEST(ThumbnailWorker, ACancelledRequestNeverRunsAndAStartedOneCannotBeCancelled) {
  TempDir dir;
  const fs::path a = picture(dir, "a.png");
  const fs::path b = picture(dir, "b.png");
  const fs::path c = picture(dir, "c.png");
  auto decoder = std::make_shared<test_images::HeldThumbnailDecoder>();
  // With a single thread, holding `a` keeps `b` and `c` in the queue.
  ThumbnailWorker worker({.decoder = decoder, .threads = 1});
  Results results;
  const std::uint64_t first = worker.request(fitted(a), results.sink());
  const std::uint64_t second = worker.request(fitted(b), results.sink());
  worker.request(fitted(c), results.sink());
  // Until `a` has been taken, the queue could still hold three jobs and cancelling the first would
  // succeed.
  ASSERT_TRUE(decoder->wait_started(a));
  EXPECT_EQ(worker.queued(), 2u);
  EXPECT_FALSE(worker.cancel(first));
  EXPECT_TRUE(worker.cancel(second));
  // The ticket left the queue with the first cancel, and 99 was never given out; both count as not
  // dropped.
  EXPECT_FALSE(worker.cancel(second));
  EXPECT_FALSE(worker.cancel(99));
  decoder->let_all_go();
  const std::vector<ThumbnailResult> got = results.wait_for(2);
  ASSERT_EQ(got.size(), 2u);
  // One thread takes the oldest job first, so here the results do come in request order.
  EXPECT_EQ(got[0].spec.file, a);
  EXPECT_EQ(got[1].spec.file, c);
  EXPECT_EQ(decoder->started(b), 0);
}

TEST(ThumbnailWorker, ItsEndDropsTheQueueAndDoesNotWaitForADecodeUnderWay) {
  TempDir dir;
  const fs::path a = picture(dir, "a.png");
  const fs::path b = picture(dir, "b.png");
  auto decoder = std::make_shared<test_images::HeldThumbnailDecoder>();
  // The results outlive the worker: the decode under way reports after its end.
  Results results;
  // Held by pointer so that the test chooses the moment of the worker's end while the decoder and
  // the results live on.
  auto worker =
      std::make_unique<ThumbnailWorker>(ThumbnailWorkerSettings{.decoder = decoder, .threads = 1});
  const std::uint64_t first = worker->request(fitted(a), results.sink());
  worker->request(fitted(b), results.sink());
  // Without this wait `a` might still be queued when the worker ends, and would be dropped like
  // `b`.
  ASSERT_TRUE(decoder->wait_started(a));
  // Should the worker's end wait after all, this releases the decode after 30 seconds; `finished`
  // is then 1 and the check below fails instead of the test hanging.
  test_images::HeldDecodeRescue rescue(decoder);
  worker.reset();
  EXPECT_EQ(decoder->finished(), 0) << "the worker's end waited for the decode under way";
  // Stops the watch before the test itself releases the decode; the callback then runs with the
  // worker already gone.
  rescue.disarm();
  decoder->let_all_go();
  const std::vector<ThumbnailResult> got = results.wait_for(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].ticket, first);
  EXPECT_NE(got[0].pixels, nullptr);
  // The request still queued at the end never ran.
  EXPECT_EQ(decoder->started(b), 0);
}

/// A decoder that makes a small grey square at once, counting its calls.
class CountingDecoder : public ThumbnailDecoder {
 public:
  // Does not open the file, so a path without a picture, or without a file at all, still yields
  // pixels; only the name `bad` fails. The buffer is 2 * 2 * 3 = 12 bytes.
  PixelBuffer decode(const ThumbnailSpec& spec) override {
    ++calls;
    if (spec.file.filename() == "bad") throw ImageError("图片无法读取：bad");
    return PixelBuffer{2, 2, 3, std::vector<std::uint8_t>(12, 128)};
  }
  std::atomic<int> calls{0};
};

TEST(ThumbnailWorkerConcurrency, RequestsFromManyThreadsEachGetOneResult) {
  TempDir dir;
  const fs::path file = dir.write("same", "bytes");
  auto decoder = std::make_shared<CountingDecoder>();
  ThumbnailWorker worker(
      {.decoder = decoder, .cache = std::make_shared<ThumbnailCache>(1 << 16), .threads = 3});
  Results results;
  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t) {
    callers.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        // Each caller asks for `bad` in 10 of its 50 rounds, shifted by its number: caller 0 at i
        // = 0, 5, 10, caller 1 at i = 4, 9, 14. Of the other rounds, odd ones take the file on
        // disk and even ones the missing path.
        const fs::path path = (i + t) % 5 == 0 ? dir / "bad" : (i % 2 ? file : dir / "missing");
        worker.request(fitted(path), results.sink());
      }
    });
  }
  for (std::thread& caller : callers) caller.join();
  const std::vector<ThumbnailResult> got = results.wait_for(200);
  ASSERT_EQ(got.size(), 200u);
  // Sized 201 so that tickets 1 to 200 index it directly. 200 results, all in that range and none
  // repeated, mean that each request was answered exactly once.
  std::vector<bool> seen(201, false);
  for (const ThumbnailResult& result : got) {
    ASSERT_GE(result.ticket, 1u);
    ASSERT_LE(result.ticket, 200u);
    EXPECT_FALSE(seen[result.ticket]) << result.ticket;
    seen[result.ticket] = true;
    EXPECT_EQ(result.pixels == nullptr, result.spec.file.filename() == "bad");
  }
  // The one file on disk is decoded at most once per taker that missed it at the same time.
  EXPECT_LE(worker.cache()->size(), 1u);
}

}  // namespace
}  // namespace velmar
