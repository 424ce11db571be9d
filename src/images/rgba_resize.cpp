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
  std::vector<float> weights;
};

/// The taps of every output pixel of a side `in` pixels long resized to `out`: pixel
/// centres aligned, the kernel widened by the shrink factor, taps past the edges folded
/// onto the edge pixel, the weights summing to one.
std::vector<Taps> side_taps(int in, int out) {
  const double scale = static_cast<double>(in) / out;
  const double stretch = std::max(1.0, scale);
  const double support = 3.0 * stretch;
  std::vector<Taps> all(static_cast<std::size_t>(out));
  std::vector<double> weights;
  for (int i = 0; i < out; ++i) {
    const double centre = (i + 0.5) * scale - 0.5;
    const int first = static_cast<int>(std::floor(centre - support)) + 1;
    const int last = static_cast<int>(std::ceil(centre + support)) - 1;
    Taps& taps = all[static_cast<std::size_t>(i)];
    taps.first = std::clamp(first, 0, in - 1);
    const int end = std::clamp(last, 0, in - 1);
    weights.assign(static_cast<std::size_t>(end - taps.first + 1), 0.0);
    double total = 0;
    for (int j = first; j <= last; ++j) {
      const double weight = lanczos3((j - centre) / stretch);
      weights[static_cast<std::size_t>(std::clamp(j, taps.first, end) - taps.first)] += weight;
      total += weight;
    }
    for (double weight : weights)
      taps.weights.push_back(static_cast<float>(total != 0 ? weight / total : weight));
  }
  return all;
}

std::uint8_t to_byte(float value) {
  return static_cast<std::uint8_t>(std::clamp(value, 0.0F, 255.0F) + 0.5F);
}

}  // namespace

PixelBuffer resize_rgba(const PixelBuffer& source, int width, int height) {
  width = std::max(1, width);
  height = std::max(1, height);
  // A picture of the asked size is already its own best resampling.
  if (width == source.width && height == source.height) return source;
  const std::size_t in_w = static_cast<std::size_t>(source.width);
  const int in_h = source.height;
  const std::size_t in_row = in_w * 4;
  // Premultiplied, so that a transparent pixel's colour does not bleed into its neighbours.
  std::vector<float> premultiplied(in_row * static_cast<std::size_t>(in_h));
  for (std::size_t p = 0; p < in_w * static_cast<std::size_t>(in_h); ++p) {
    const float alpha = source.pixels[p * 4 + 3];
    for (std::size_t c = 0; c < 3; ++c)
      premultiplied[p * 4 + c] = source.pixels[p * 4 + c] * alpha * (1.0F / 255.0F);
    premultiplied[p * 4 + 3] = alpha;
  }
  // Down the columns first, whole rows at a time, then across each of the fewer rows.
  const std::vector<Taps> down = side_taps(in_h, height);
  std::vector<float> rows(in_row * static_cast<std::size_t>(height), 0.0F);
  for (int y = 0; y < height; ++y) {
    const Taps& taps = down[static_cast<std::size_t>(y)];
    float* __restrict out = &rows[static_cast<std::size_t>(y) * in_row];
    for (std::size_t k = 0; k < taps.weights.size(); ++k) {
      const float weight = taps.weights[k];
      const float* __restrict in = &premultiplied[(taps.first + k) * in_row];
      for (std::size_t i = 0; i < in_row; ++i) out[i] += weight * in[i];
    }
  }
  const std::vector<Taps> across = side_taps(source.width, width);
  PixelBuffer result;
  result.width = width;
  result.height = height;
  result.bands = 4;
  result.pixels.resize(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    const float* row = &rows[static_cast<std::size_t>(y) * in_row];
    std::uint8_t* out = &result.pixels[static_cast<std::size_t>(y) * width * 4];
    for (int x = 0; x < width; ++x, out += 4) {
      const Taps& taps = across[static_cast<std::size_t>(x)];
      float sum[4] = {0, 0, 0, 0};
      const float* in = row + static_cast<std::size_t>(taps.first) * 4;
      for (std::size_t k = 0; k < taps.weights.size(); ++k, in += 4)
        for (int c = 0; c < 4; ++c) sum[c] += taps.weights[k] * in[c];
      const float alpha = std::clamp(sum[3], 0.0F, 255.0F);
      for (int c = 0; c < 3; ++c) out[c] = alpha > 0 ? to_byte(sum[c] * 255.0F / alpha) : 0;
      out[3] = to_byte(alpha);
    }
  }
  return result;
}

}  // namespace velmar
