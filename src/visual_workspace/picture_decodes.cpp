#include "visual_workspace/picture_decodes.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>

namespace velmar {

PictureDecodes::PictureDecodes(const tk::UiPoster& ui, std::string name, int threads)
    : road_(ui),
      shared_(std::make_shared<Shared>()),
      worker_(ThumbnailWorkerSettings{.threads = std::max(1, threads), .name = std::move(name)}) {
  shared_->poster = road_.poster();
  // Reached only through the road's calls, which never run once it is closed (at this
  // object's end), so `this` is alive whenever it runs.
  shared_->land = [this](const std::string& slot, std::uint64_t serial,
                         std::shared_ptr<const PixelBuffer> pixels,
                         std::string error) { land(slot, serial, pixels, error); };
}

PictureDecodes::~PictureDecodes() { road_.close(); }

bool PictureDecodes::can_post() const { return !road_.closed(); }

bool PictureDecodes::decoding() const { return worker_.busy(); }

void PictureDecodes::request(const std::string& slot, Decode decode, Landed landed) {
  const std::uint64_t serial = next_serial_++;
  // The slot's older request leaves the queue, or lands no more once decoded.
  cancel(slot);
  ThumbnailWorker::MakePixels make = [decode = std::move(decode)] {
    try {
      return decode();
    } catch (const std::exception&) {
      throw;
    } catch (...) {
      // Whatever it was, the picture is not there; the thread goes on with the next one.
      throw std::runtime_error("无法读取图片");
    }
  };
  const std::uint64_t ticket = worker_.request_work(
      std::move(make), [shared = shared_, slot, serial](ThumbnailResult result) {
        shared->poster.post([shared, slot, serial, pixels = std::move(result.pixels),
                             error = std::move(result.error)] {
          shared->land(slot, serial, pixels, error);
        });
      });
  waiting_[slot] = {serial, std::move(landed), ticket};
}

void PictureDecodes::cancel(const std::string& slot) {
  const auto found = waiting_.find(slot);
  if (found == waiting_.end()) return;
  worker_.cancel(found->second.ticket);
  waiting_.erase(found);
}

void PictureDecodes::land(const std::string& slot, std::uint64_t serial,
                          const std::shared_ptr<const PixelBuffer>& pixels,
                          const std::string& error) {
  const auto found = waiting_.find(slot);
  if (found == waiting_.end() || found->second.serial != serial) return;  // superseded
  Landed landed = std::move(found->second.landed);
  waiting_.erase(found);
  landed(pixels.get(), error);
}

}  // namespace velmar
