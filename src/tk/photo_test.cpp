/*
 * Checks photo images against Tk itself: pixels with their alpha, deletion at the end of the
 * object's life, and a PNG round trip through a file and through memory. The PNG is written by Tk
 * during the test, so no image file has to be supplied.
 */
#include "tk/photo.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "testing/temp_dir.h"
#include "tk/test_interp.h"
#include "tk/widget.h"

namespace velmar::tk {
namespace {

using testing::shared_interp;

TEST(PhotoTest, RgbaPixelsKeepTheirAlpha) {
  Interp& interp = shared_interp();
  const std::vector<std::uint8_t> rgba = {
      255, 0,   0,   255,  // red, opaque
      0,   255, 0,   128,  // green, half
      0,   0,   255, 0,    // blue, clear
      10,  20,  30,  255,
  };
  PhotoImage image = PhotoImage::from_rgba(interp, 2, 2, rgba.data());
  EXPECT_EQ(image.width(), 2);
  EXPECT_EQ(image.height(), 2);
  EXPECT_EQ(image.pixel(0, 0), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(image.pixel(1, 0), (Rgba{0, 255, 0, 128}));
  EXPECT_EQ(image.pixel(0, 1).a, 0);
  EXPECT_EQ(image.pixel(1, 1), (Rgba{10, 20, 30, 255}));
  // Tk's own "get" reports the three colour values without the alpha.
  EXPECT_EQ(interp.call({image.name(), "get", 1, 1}).str(), "10 20 30");
  const std::uint8_t white[] = {255, 255, 255, 255};
  // A 1 by 1 rectangle at (0, 1) turns the clear pixel opaque white.
  image.put_rgba(0, 1, 1, 1, white);
  EXPECT_EQ(image.pixel(0, 1), (Rgba{255, 255, 255, 255}));
  // Valid x values for a width of 2 are 0 and 1.
  EXPECT_THROW(image.pixel(2, 0), TclError);
}

TEST(PhotoTest, EndingTheObjectDeletesTheImage) {
  Interp& interp = shared_interp();
  std::string name;
  {
    PhotoImage image(interp, 3, 3);
    name = image.name();
    // The name passes to `moved`, so one delete happens at the end of the scope. The label,
    // declared last, ends before the image it shows.
    PhotoImage moved = std::move(image);
    Label label(interp.root(), {{"-image", moved.name()}});
    EXPECT_EQ(label.cget("-image").str(), name);
  }
  std::vector<std::string> names = interp.call({"image", "names"}).as_strings();
  EXPECT_EQ(std::find(names.begin(), names.end(), name), names.end());
}

TEST(PhotoTest, PngFromFileAndBytes) {
  Interp& interp = shared_interp();
  const std::vector<std::uint8_t> rgba = {1, 2, 3, 255, 200, 100, 50, 0};
  PhotoImage source = PhotoImage::from_rgba(interp, 2, 1, rgba.data());
  TempDir dir;
  // The space and the non-ASCII characters show that the path reaches Tk as one intact word.
  std::filesystem::path file = dir / "图 片.png";
  interp.call({source.name(), "write", file.string(), "-format", "png"});
  PhotoImage from_file = PhotoImage::from_file(interp, file);
  EXPECT_EQ(from_file.width(), 2);
  EXPECT_EQ(from_file.pixel(0, 0), (Rgba{1, 2, 3, 255}));
  EXPECT_EQ(from_file.pixel(1, 0).a, 0);
  std::ifstream in(file, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  PhotoImage from_bytes = PhotoImage::from_data(interp, bytes.str());
  EXPECT_EQ(from_bytes.pixel(0, 0), (Rgba{1, 2, 3, 255}));
  // Both factories let Tk's failure out as an exception: here for bytes that are no image, below
  // for a file that does not exist.
  EXPECT_THROW(PhotoImage::from_data(interp, "not an image"), TclError);
  EXPECT_THROW(PhotoImage::from_file(interp, dir / "missing.png"), TclError);
}

}  // namespace
}  // namespace velmar::tk
