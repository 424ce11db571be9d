#include "images/rgba_resize.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace velmar {

namespace {

double lanczos3(double x) {
  x = std::abs(x);
  if (x < 1e-9) return 1.0;
  if (x >= 3.0) return 0.0;
  const double pi_x = std::numbers::pi * x;
  return 3.0 * std::sin(pi_x) * std::sin(pi_x / 3.0) / (pi_x * pi_x);
}

/// The source pixels and weights of one output pixel along one side.
struct Taps {
  int first = 0;
  std::vector<double> weights;
};

/// The taps of every output pixel of a side `in` pixels long resized to `out`: pixel
/// centres aligned, the kernel widened by the shrink factor, taps past the edges folded
/// onto the edge pixel, the weights summing to one.
std::vector<Taps> side_taps(int in, int out) {
  const double scale = static_cast<double>(in) / out;
  const double stretch = std::max(1.0, scale);
  const double support = 3.0 * stretch;
  std::vector<Taps> all(static_cast<std::size_t>(out));
  for (int i = 0; i < out; ++i) {
    const double centre = (i + 0.5) * scale - 0.5;
    const int first = static_cast<int>(std::floor(centre - support)) + 1;
    const int last = static_cast<int>(std::ceil(centre + support)) - 1;
    Taps& taps = all[static_cast<std::size_t>(i)];
    taps.first = std::clamp(first, 0, in - 1);
    const int end = std::clamp(last, 0, in - 1);
    taps.weights.assign(static_cast<std::size_t>(end - taps.first + 1), 0.0);
    double total = 0;
    for (int j = first; j <= last; ++j) {
      const double weight = lanczos3((j - centre) / stretch);
      const int at = std::clamp(j, taps.first, end);
      taps.weights[static_cast<std::size_t>(at - taps.first)] += weight;
      total += weight;
    }
    if (total != 0)
      for (double& weight : taps.weights) weight /= total;
  }
  return all;
}

std::uint8_t to_byte(double value) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

}  // namespace

PixelBuffer resize_rgba(const PixelBuffer& source, int width, int height) {
  width = std::max(1, width);
  height = std::max(1, height);
  const int in_w = source.width;
  const int in_h = source.height;
  // Premultiplied, so that a transparent pixel's colour does not bleed into its neighbours.
  std::vector<double> premultiplied(static_cast<std::size_t>(in_w) * in_h * 4);
  for (std::size_t p = 0; p < static_cast<std::size_t>(in_w) * in_h; ++p) {
    const double alpha = source.pixels[p * 4 + 3];
    for (int c = 0; c < 3; ++c) premultiplied[p * 4 + c] = source.pixels[p * 4 + c] * alpha / 255.0;
    premultiplied[p * 4 + 3] = alpha;
  }
  const std::vector<Taps> across = side_taps(in_w, width);
  std::vector<double> rows(static_cast<std::size_t>(width) * in_h * 4, 0.0);
  for (int y = 0; y < in_h; ++y)
    for (int x = 0; x < width; ++x) {
      const Taps& taps = across[static_cast<std::size_t>(x)];
      double* out = &rows[(static_cast<std::size_t>(y) * width + x) * 4];
      for (std::size_t k = 0; k < taps.weights.size(); ++k) {
        const double* in =
            &premultiplied[(static_cast<std::size_t>(y) * in_w + taps.first + k) * 4];
        for (int c = 0; c < 4; ++c) out[c] += taps.weights[k] * in[c];
      }
    }
  const std::vector<Taps> down = side_taps(in_h, height);
  PixelBuffer result;
  result.width = width;
  result.height = height;
  result.bands = 4;
  result.pixels.resize(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    const Taps& taps = down[static_cast<std::size_t>(y)];
    for (int x = 0; x < width; ++x) {
      double sum[4] = {0, 0, 0, 0};
      for (std::size_t k = 0; k < taps.weights.size(); ++k) {
        const double* in = &rows[((taps.first + k) * width + x) * 4];
        for (int c = 0; c < 4; ++c) sum[c] += taps.weights[k] * in[c];
      }
      std::uint8_t* out = &result.pixels[(static_cast<std::size_t>(y) * width + x) * 4];
      const double alpha = std::clamp(sum[3], 0.0, 255.0);
      for (int c = 0; c < 3; ++c) out[c] = alpha > 0 ? to_byte(sum[c] * 255.0 / alpha) : 0;
      out[3] = to_byte(alpha);
    }
  }
  return result;
}

}  // namespace velmar
