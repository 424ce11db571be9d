#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "tk/interp.h"

namespace velmar::tk {

/// One pixel with its alpha.
struct Rgba {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 0;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

/// A Tk photo image owned by this object: deleted when it ends. Use name() wherever a
/// widget option wants an image (-image, element images, iconphoto).
class PhotoImage {
 public:
  /// A blank (fully transparent) image of the given size.
  PhotoImage(Interp& interp, int width, int height);
  /// An image from `width` * `height` RGBA pixels, row by row, 4 bytes per pixel.
  static PhotoImage from_rgba(Interp& interp, int width, int height, const std::uint8_t* rgba);
  /// An opaque image from `width` * `height` RGB pixels, row by row, 3 bytes per pixel.
  static PhotoImage from_rgb(Interp& interp, int width, int height, const std::uint8_t* rgb);
  /// An image read by Tk from a PNG (or GIF/PPM) file; TclError when it cannot.
  static PhotoImage from_file(Interp& interp, const std::filesystem::path& file);
  /// An image from the bytes of a PNG (or GIF) file.
  static PhotoImage from_data(Interp& interp, std::string_view bytes);

  PhotoImage(PhotoImage&& other) noexcept;
  PhotoImage& operator=(PhotoImage&& other) noexcept;
  PhotoImage(const PhotoImage&) = delete;
  PhotoImage& operator=(const PhotoImage&) = delete;
  ~PhotoImage();

  const std::string& name() const { return name_; }
  int width() const;
  int height() const;
  /// Replaces the pixels of the rectangle at (x, y) with `rgba` (alpha kept).
  void put_rgba(int x, int y, int width, int height, const std::uint8_t* rgba);
  Rgba pixel(int x, int y) const;

 private:
  PhotoImage(Interp& interp, std::string name);
  void release();
  void* handle() const;

  Interp* interp_ = nullptr;
  std::shared_ptr<const bool> alive_;
  std::string name_;
};

}  // namespace velmar::tk
