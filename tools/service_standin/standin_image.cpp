#include "standin_image.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <regex>
#include <vector>
#include <vips/vips8>

namespace velmar::standin {
namespace {

using vips::VImage;

constexpr int kMaxSide = 4096;

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::string normal_format(const std::string& format) {
  const std::string f = lower(format);
  if (f == "jpeg" || f == "jpg") return "jpeg";
  if (f == "webp") return "webp";
  return "png";
}

bool parse_size(const std::string& text, int& width, int& height) {
  static const std::regex pattern(R"(^\s*(\d{1,5})\s*[xX]\s*(\d{1,5})\s*$)");
  std::smatch match;
  if (!std::regex_match(text, match, pattern)) return false;
  width = std::clamp(std::stoi(match[1]), 16, kMaxSide);
  height = std::clamp(std::stoi(match[2]), 16, kMaxSide);
  return true;
}

// A colour from the prompt, so that different prompts give visibly different images.
std::vector<double> tint_of(const std::string& prompt) {
  const std::size_t hash = std::hash<std::string>{}(prompt);
  return {0.55 + 0.45 * static_cast<double>(hash & 0xFF) / 255.0,
          0.55 + 0.45 * static_cast<double>((hash >> 8) & 0xFF) / 255.0,
          0.55 + 0.45 * static_cast<double>((hash >> 16) & 0xFF) / 255.0};
}

VImage three_band_srgb(VImage image) {
  image = image.autorot();
  if (image.interpretation() != VIPS_INTERPRETATION_sRGB)
    image = image.colourspace(VIPS_INTERPRETATION_sRGB);
  if (image.has_alpha())
    image = image.flatten(VImage::option()->set("background", std::vector<double>{255, 255, 255}));
  if (image.bands() == 1) image = image.bandjoin(image).bandjoin(image);
  if (image.bands() > 3) image = image.extract_band(0, VImage::option()->set("n", 3));
  return image;
}

VImage from_reference(const std::string& bytes, const std::string& size_text,
                      const std::vector<double>& tint) {
  VImage source = three_band_srgb(VImage::new_from_buffer(bytes, ""));
  int width = source.width();
  int height = source.height();
  if (!parse_size(size_text, width, height)) {
    width = std::clamp(width, 16, kMaxSide);
    height = std::clamp(height, 16, kMaxSide);
  }
  VImage scaled = source.thumbnail_image(width, VImage::option()
                                                    ->set("height", height)
                                                    ->set("crop", VIPS_INTERESTING_CENTRE)
                                                    ->set("size", VIPS_SIZE_FORCE));
  return scaled.linear(tint, {0, 0, 0});
}

VImage gradient(const std::string& size_text, const std::vector<double>& tint) {
  int width = 1024;
  int height = 1024;
  parse_size(size_text, width, height);
  VImage xyz = VImage::xyz(width, height);
  VImage x = xyz.extract_band(0).linear(255.0 / width, 0);
  VImage y = xyz.extract_band(1).linear(255.0 / height, 0);
  VImage mix = x.linear(0.5, 0) + y.linear(0.5, 0);
  return x.bandjoin(y).bandjoin(mix).linear(tint, {0, 0, 0});
}

std::string pango_escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else {
      out += c;
    }
  }
  return out;
}

VImage with_caption(VImage image, const std::string& words) {
  if (words.empty()) return image;
  try {
    const int width = image.width();
    const int height = image.height();
    const int font_px = std::max(12, std::min(width, height) / 12);
    VImage mask =
        VImage::text(pango_escape(words).c_str(),
                     VImage::option()
                         ->set("font", ("Noto Sans CJK SC " + std::to_string(font_px)).c_str())
                         ->set("width", std::max(16, width * 9 / 10))
                         ->set("dpi", 72));
    if (mask.width() > width || mask.height() > height) return image;
    const int left = (width - mask.width()) / 2;
    const int top = std::max(0, height - mask.height() - height / 16);
    VImage placed = mask.embed(left, top, width, height);
    return placed.ifthenelse(std::vector<double>{255, 255, 255}, image,
                             VImage::option()->set("blend", true));
  } catch (const vips::VError&) {
    return image;  // no usable font: the image goes without its caption
  }
}

}  // namespace

std::string media_type(const std::string& format) {
  const std::string f = normal_format(format);
  return f == "jpeg" ? "image/jpeg" : f == "webp" ? "image/webp" : "image/png";
}

std::string file_suffix(const std::string& format) {
  const std::string f = normal_format(format);
  return f == "jpeg" ? "jpg" : f;
}

std::string caption(const std::string& prompt) {
  std::string line = prompt.substr(0, prompt.find('\n'));
  // Cut after 24 UTF-8 characters.
  std::size_t count = 0;
  std::size_t end = 0;
  while (end < line.size() && count < 24) {
    ++end;
    while (end < line.size() && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) ++end;
    ++count;
  }
  return line.substr(0, end);
}

std::string make_image(const ImageOrder& order) {
  const std::vector<double> tint = tint_of(order.prompt);
  VImage image = order.reference.empty() ? gradient(order.size, tint)
                                         : from_reference(order.reference, order.size, tint);
  image = with_caption(image, caption(order.prompt)).cast(VIPS_FORMAT_UCHAR);
  const std::string format = normal_format(order.format);
  void* buffer = nullptr;
  std::size_t length = 0;
  if (format == "jpeg") {
    image.write_to_buffer(".jpg", &buffer, &length, VImage::option()->set("Q", 90));
  } else if (format == "webp") {
    image.write_to_buffer(".webp", &buffer, &length, VImage::option()->set("Q", 90));
  } else {
    image.write_to_buffer(".png", &buffer, &length);
  }
  std::string bytes(static_cast<const char*>(buffer), length);
  g_free(buffer);
  return bytes;
}

}  // namespace velmar::standin
