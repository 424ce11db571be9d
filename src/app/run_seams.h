#pragma once

// What the main window's runs are given besides their records: the clock of every wait,
// the image service client, the failure threshold, the folders a continued task's
// references may lie in, and the seams of the video and half-price services. The defaults
// are the real ones; tests hand in fakes on loopback and a fast clock.

#include <filesystem>
#include <functional>
#include <vector>

#include "app/app_link.h"
#include "base/clock.h"
#include "batch_mode/environment.h"
#include "runs/image_generator.h"
#include "video/services.h"

namespace velmar {

/// See the file comment.
struct AppRunSeams {
  /// Every wait of the image and text runs.
  Clock* clock = &real_clock();
  /// The image service client of a run.
  runs::ImageGeneratorFactory make_generator = runs::make_client_image_generator;
  /// The primary route's failure threshold; empty: the built-in services' current one.
  std::function<long long()> failure_threshold{};
  /// Folders besides the entry catalog's whose images may lead a continued task.
  std::vector<std::filesystem::path> asset_roots{};
  /// The video services, clock and streams of a video run.
  VideoSeams video{};
  /// The half-price workers' clock and HTTP sender.
  batch::BatchEnvironment batch{};
  /// Told of every result a run saved, on the event-loop thread, before the preview grid.
  std::function<void(const std::filesystem::path&)> result_saved{};
};

}  // namespace velmar
