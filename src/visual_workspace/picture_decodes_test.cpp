#include "visual_workspace/picture_decodes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tk/ui_queue.h"

namespace velmar {
namespace {

/// A door the decodes wait at until the test opens it, and that tells when one arrived.
class Door {
 public:
  /// Called by a decode: notes its arrival, then waits until the door is open.
  void pass() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++arrived_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  /// Waits until `count` decodes have arrived; false after a minute.
  bool wait_arrived(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::minutes(1), [&] { return arrived_ >= count; });
  }
  /// Waits until the door is open; false after a minute.
  bool wait_open() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::minutes(1), [this] { return open_; });
  }
  void open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int arrived_ = 0;
  bool open_ = false;
};

/// Signals when it is destroyed: a decode holding one is gone with its job.
struct GoneSignal {
  explicit GoneSignal(std::shared_ptr<Door> door) : door(std::move(door)) {}
  ~GoneSignal() { door->open(); }
  std::shared_ptr<Door> door;
};

PixelBuffer pixels_of_width(int width) {
  return PixelBuffer{width, 1, 4, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * 4)};
}

struct Landing {
  std::string slot;
  int width = 0;
  std::string error;
};

/// Runs the queue's calls until `done` holds; false after a minute.
template <typename Done>
bool run_queue_until(tk::UiQueue& queue, Done done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    for (auto& call : queue.take_all()) call();
    std::this_thread::yield();
  }
  return true;
}

TEST(PictureDecodesThreads, ANewerRequestOrACancelDropsTheOlderOneQueuedOrDecoding) {
  tk::UiQueue queue;
  PictureDecodes decodes(queue.poster(), "picture-test", 1);
  std::vector<Landing> landed;
  const auto landing = [&](std::string slot) {
    return [&landed, slot](const PixelBuffer* pixels, const std::string& error) {
      landed.push_back({slot, pixels ? pixels->width : 0, error});
    };
  };
  std::atomic<int> dropped_decodes{0};
  Door door;
  // The one thread held in the first decode, the others queued behind it.
  decodes.request("card 0", [&] { door.pass(); return pixels_of_width(1); }, landing("card 0"));
  ASSERT_TRUE(door.wait_arrived(1));
  decodes.request("card 0", [&] { ++dropped_decodes; return pixels_of_width(2); },
                  landing("card 0"));
  decodes.request("card 0", [] { return pixels_of_width(3); }, landing("card 0"));
  decodes.request("card 1", [&] { ++dropped_decodes; return pixels_of_width(4); },
                  landing("card 1"));
  decodes.cancel("card 1");
  decodes.request("slogan", []() -> PixelBuffer { throw std::runtime_error("图片坏了"); },
                  landing("slogan"));
  EXPECT_EQ(decodes.pending(), 2u);
  EXPECT_FALSE(decodes.waiting("card 1"));
  EXPECT_TRUE(decodes.decoding());
  door.open();
  // Every result posted and run: the dropped ones landed nowhere.
  ASSERT_TRUE(run_queue_until(queue, [&] { return decodes.pending() == 0; }));
  ASSERT_TRUE(run_queue_until(queue, [&] { return !decodes.decoding(); }));
  for (auto& call : queue.take_all()) call();
  ASSERT_EQ(landed.size(), 2u);
  EXPECT_EQ(landed[0].slot, "card 0");
  EXPECT_EQ(landed[0].width, 3);
  EXPECT_EQ(landed[1].slot, "slogan");
  EXPECT_EQ(landed[1].width, 0);
  EXPECT_EQ(landed[1].error, "图片坏了");
  EXPECT_EQ(dropped_decodes, 0);
}

TEST(PictureDecodesThreads, AnOwnerEndedWhileADecodeRunsGetsNoLandingCall) {
  tk::UiQueue queue;
  auto decodes = std::make_unique<PictureDecodes>(queue.poster(), "picture-test", 1);
  int landed = 0;
  std::atomic<int> queued_decodes{0};
  Door door;
  const auto job_gone = std::make_shared<Door>();
  auto signal = std::make_shared<GoneSignal>(job_gone);
  decodes->request(
      "card 0", [&door, signal] { door.pass(); return pixels_of_width(1); },
      [&](const PixelBuffer*, const std::string&) { ++landed; });
  signal.reset();
  ASSERT_TRUE(door.wait_arrived(1));
  decodes->request("card 1", [&] { ++queued_decodes; return pixels_of_width(2); },
                   [&](const PixelBuffer*, const std::string&) { ++landed; });
  decodes.reset();
  door.open();
  // The running job is destroyed once its result went the way of a closed road.
  ASSERT_TRUE(job_gone->wait_open());
  for (auto& call : queue.take_all()) call();
  EXPECT_EQ(landed, 0);
  EXPECT_EQ(queued_decodes, 0);
}

}  // namespace
}  // namespace velmar
