#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "tk/photo.h"
#include "tk/widget.h"

namespace velmar {

/// One result card of the preview area: its widgets, its thumbnail and what it shows.
struct PreviewCard {
  std::unique_ptr<tk::Frame> frame;
  std::optional<tk::PhotoImage> image;
  std::int64_t sequence = 0;
  std::string name;
  std::filesystem::path path;
  std::int64_t number = 0;
  bool is_video = false;
};

}  // namespace velmar
