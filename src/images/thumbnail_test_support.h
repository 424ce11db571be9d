#pragma once

// The test double of the thumbnail decoder seam: decodes held until the test lets them go,
// in any order, and failures on request. Used by the image tests, the window tests of the
// preview grid and its benchmark.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "images/thumbnail_decoder.h"
#include "images/vips_image.h"

namespace velmar::test_images {

/// A thumbnail decoder that holds every decode until the test lets it go, so a test can
/// show what the window does while decodes run and finish them in any order. A let-go
/// decode is made by the real decoder, or fails with `ImageError` when the test said so.
/// A decode still held when the test ends keeps its worker thread: let them all go
/// (`let_all_go`) before the decoder's test ends.
class HeldThumbnailDecoder : public ThumbnailDecoder {
 public:
  PixelBuffer decode(const ThumbnailSpec& spec) override {
    std::unique_lock lock(mutex_);
    ++started_[spec.file];
    changed_.notify_all();
    changed_.wait(lock, [&] { return all_go_ || let_go_[spec.file] > 0; });
    if (!all_go_) --let_go_[spec.file];
    ++finished_;
    const bool fail = failing_.count(spec.file) > 0;
    lock.unlock();
    if (fail)
      throw ImageError("图片无法读取：" + spec.file.filename().string() + "（测试设定的失败）");
    return decode_thumbnail(spec);
  }

  /// Lets one held (or the next) decode of `file` go on.
  void let_go(const std::filesystem::path& file) {
    std::lock_guard lock(mutex_);
    ++let_go_[file];
    changed_.notify_all();
  }
  /// Lets every decode, held or later, go on at once.
  void let_all_go() {
    std::lock_guard lock(mutex_);
    all_go_ = true;
    changed_.notify_all();
  }
  /// Decodes of `file` fail once let go.
  void fail(const std::filesystem::path& file) {
    std::lock_guard lock(mutex_);
    failing_.insert({file, true});
  }
  /// Waits (up to 30 s of real time) until `count` decodes of `file` have started.
  bool wait_started(const std::filesystem::path& file, int count = 1) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30),
                             [&] { return started_[file] >= count; });
  }
  /// The decodes started so far, of `file`.
  int started(const std::filesystem::path& file) {
    std::lock_guard lock(mutex_);
    return started_[file];
  }
  /// The decodes that have been let go so far.
  int finished() {
    std::lock_guard lock(mutex_);
    return finished_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::filesystem::path, int> started_;
  std::map<std::filesystem::path, int> let_go_;
  std::map<std::filesystem::path, bool> failing_;
  bool all_go_ = false;
  int finished_ = 0;
};

/// Lets every decode of a held decoder go should it still be armed after 30 s of real time,
/// so that a test of an end that must not wait for a held decode fails instead of hanging when
/// the end does wait: the decode is then seen finished once the end returns. `disarm` (or the
/// destructor) ends the watch at once.
class HeldDecodeRescue {
 public:
  explicit HeldDecodeRescue(std::shared_ptr<HeldThumbnailDecoder> decoder)
      : watch_([this, decoder = std::move(decoder)] {
          std::unique_lock lock(mutex_);
          if (!changed_.wait_for(lock, std::chrono::seconds(30), [this] { return disarmed_; }))
            decoder->let_all_go();
        }) {}
  ~HeldDecodeRescue() { disarm(); }
  HeldDecodeRescue(const HeldDecodeRescue&) = delete;
  HeldDecodeRescue& operator=(const HeldDecodeRescue&) = delete;

  void disarm() {
    {
      std::lock_guard lock(mutex_);
      disarmed_ = true;
    }
    changed_.notify_all();
    if (watch_.joinable()) watch_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool disarmed_ = false;
  std::thread watch_;
};

}  // namespace velmar::test_images
