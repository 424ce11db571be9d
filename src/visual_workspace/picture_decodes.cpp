#include "visual_workspace/picture_decodes.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "base/program_thread.h"

namespace velmar {

PictureDecodes::PictureDecodes(const tk::UiPoster& ui, std::string name, int threads)
    : can_post_(!ui.closed()),
      road_(ui),
      shared_(std::make_shared<Shared>()),
      name_(std::move(name)) {
  shared_->threads = std::max(1, threads);
  shared_->poster = road_.poster();
  // Reached only through the road's calls, which never run once it is closed (at this
  // object's end), so `this` is alive whenever it runs.
  shared_->land = [this](const std::string& slot, std::uint64_t serial,
                         std::shared_ptr<const PixelBuffer> pixels,
                         std::string error) { land(slot, serial, pixels, error); };
}

PictureDecodes::~PictureDecodes() {
  road_.close();
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->jobs.clear();
}

bool PictureDecodes::can_post() const { return can_post_ && !road_.closed(); }

bool PictureDecodes::decoding() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->takers > 0;
}

void PictureDecodes::request(const std::string& slot, Decode decode, Landed landed) {
  const std::uint64_t serial = next_serial_++;
  bool start = false;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    std::erase_if(shared_->jobs, [&](const Job& job) { return job.slot == slot; });
    shared_->jobs.push_back({slot, serial, std::move(decode)});
    if (shared_->takers < shared_->threads) {
      ++shared_->takers;
      start = true;
    }
  }
  if (start) {
    try {
      start_program_thread(name_, [shared = shared_] { take_jobs(shared); });
    } catch (...) {
      {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        --shared_->takers;
        std::erase_if(shared_->jobs, [&](const Job& job) { return job.serial == serial; });
      }
      // The slot's older request left the queue above: it lands no more either.
      waiting_.erase(slot);
      throw;
    }
  }
  waiting_[slot] = {serial, std::move(landed)};
}

void PictureDecodes::cancel(const std::string& slot) {
  waiting_.erase(slot);
  std::lock_guard<std::mutex> lock(shared_->mutex);
  std::erase_if(shared_->jobs, [&](const Job& job) { return job.slot == slot; });
}

void PictureDecodes::take_jobs(const std::shared_ptr<Shared>& shared) {
  for (;;) {
    Job job;
    {
      std::lock_guard<std::mutex> lock(shared->mutex);
      if (shared->jobs.empty()) {
        --shared->takers;
        return;
      }
      job = std::move(shared->jobs.front());
      shared->jobs.pop_front();
    }
    std::shared_ptr<const PixelBuffer> pixels;
    std::string error;
    try {
      pixels = std::make_shared<const PixelBuffer>(job.decode());
    } catch (const std::exception& failure) {
      error = failure.what();
    } catch (...) {
      // Whatever it was, the picture is not there; the thread goes on with the next one.
      error = "无法读取图片";
    }
    shared->poster.post([shared, slot = std::move(job.slot), serial = job.serial,
                         pixels = std::move(pixels),
                         error = std::move(error)] { shared->land(slot, serial, pixels, error); });
  }
}

void PictureDecodes::land(const std::string& slot, std::uint64_t serial,
                          const std::shared_ptr<const PixelBuffer>& pixels,
                          const std::string& error) {
  const auto found = waiting_.find(slot);
  if (found == waiting_.end() || found->second.first != serial) return;  // superseded
  Landed landed = std::move(found->second.second);
  waiting_.erase(found);
  landed(pixels.get(), error);
}

}  // namespace velmar
