/*
 * Turns image files into JPEG data URIs, either one photograph or a labelled grid of several, and
 * combines both into the payload of a product. Each file is decoded, turned upright, stripped of
 * its alpha and shrunk; it is then encoded alone or drawn into its cell of a shared sheet. The
 * cells are drawn one after another because drawing changes the sheet in place. Grid, fitting and
 * bucket sizes come from plain arithmetic functions that touch no image.
 */
#include "runs/reference_payload.h"

#include <glib.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vips/vips8>

#include "base/path_text.h"
#include "base/values.h"
#include "images/vips_image.h"

namespace velmar::runs {

namespace fs = std::filesystem;
using vips::VImage;

namespace {

/// The colours of a sheet.
const std::vector<double> WHITE = {255, 255, 255};
const std::vector<double> OUTLINE = {0xbb, 0xbb, 0xbb};
const std::vector<double> LABEL = {0x11, 0x11, 0x11};

/// An image file turned upright as three-band 8-bit RGB, its alpha dropped.
VImage upright_rgb(const fs::path& path) {
  // Turning an image needs its pixels out of file order, hence random access. The alpha band is
  // cut off rather than blended, so a fully transparent red pixel comes out red, not white.
  const DecodedImage decoded = decode_image_file(path, ReadOrder::random);
  return split_colour_alpha(upright(decoded)).colour;
}

/// `image` shrunk to fit the box (never enlarged).
VImage fitted(const VImage& image, int box_width, int box_height) {
  const auto [width, height] = fit_within_box(image.width(), image.height(), box_width, box_height);
  // An image that already fits is passed on without resampling.
  if (width == image.width() && height == image.height()) return image;
  return resize_exact(image, width, height);
}

std::string jpeg_data_uri(const VImage& image, int quality) {
  return std::string(JPEG_DATA_URI_PREFIX) + base64_one_line(encode_jpeg(image, quality));
}

/// Writes `text` in the label colour with its top-left corner at (x, y), clipped at the
/// sheet's edge.
void draw_label(VImage& sheet, const std::string& text, int x, int y) {
  // `VImage::text` reads its input as Pango markup, so a file name with `&` or `<` has to be
  // escaped. GLib allocates the escaped text, which is why `g_free` is the deleter.
  std::unique_ptr<char, decltype(&g_free)> markup(g_markup_escape_text(text.c_str(), -1), &g_free);
  // At 72 dpi one point is one pixel, which makes the font's size a pixel size.
  const VImage mask = VImage::text(
      markup.get(),
      VImage::option()->set("font", std::string(CONTACT_SHEET_FONT).c_str())->set("dpi", 72));
  const int width = std::min(mask.width(), sheet.width() - x);
  const int height = std::min(mask.height(), sheet.height() - y);
  // Nothing of the text falls on the sheet; `extract_area` would fail on an empty area.
  if (width <= 0 || height <= 0) return;
  const VImage cut = mask.extract_area(0, 0, width, height);
  const VImage under = sheet.extract_area(x, y, width, height);
  const VImage ink = under.new_from_image(LABEL);
  // The text mask is the blend weight: 255 gives the ink, 0 keeps the sheet, and 128 over white
  // gives about 136. The cast returns the result to the sheet's 8-bit format.
  const VImage blended =
      cut.ifthenelse(ink, under, VImage::option()->set("blend", true)).cast(VIPS_FORMAT_UCHAR);
  // `blended` reads from the sheet itself, so it is computed into its own memory before the sheet
  // is drawn over.
  sheet.draw_image(blended.copy_memory(), x, y);
}

/// Draws image `index` of a sheet; a failure ends this image's drawing only.
void draw_cell(VImage& sheet, const ContactSheetGeometry& grid, std::size_t index,
               const fs::path& path) {
  // Cells fill row by row: index 5 with 3 columns of 320 starts at (640, 320).
  const int cx = static_cast<int>(index % static_cast<std::size_t>(grid.columns)) * grid.cell;
  const int cy = static_cast<int>(index / static_cast<std::size_t>(grid.columns)) * grid.cell;
  try {
    // The box leaves 6 pixels on either side, a 24-pixel band for the name above and 4 below, so a
    // cell of 320 takes an image of up to 308 × 292. `copy_memory` forces the decoding here,
    // before anything is drawn, so a broken file leaves its cell white and without an outline.
    const VImage image = fitted(upright_rgb(path), grid.cell - 12, grid.cell - 28).copy_memory();
    const int x = cx + (grid.cell - image.width()) / 2;
    const int y = cy + 24 + (grid.cell - 28 - image.height()) / 2;
    sheet.draw_image(image, x, y);
    sheet.draw_rect(OUTLINE, cx, cy, grid.cell, grid.cell, VImage::option()->set("fill", false));
    draw_label(sheet, display_path_text(path.filename()), cx + 6, cy + 5);
  } catch (const std::exception&) {
    // An unreadable image leaves its cell as far as it got; the other cells do not move.
  }
}

}  // namespace

ContactSheetGeometry contact_sheet_geometry(std::size_t count, int max_side) {
  ContactSheetGeometry grid;
  const std::size_t n = std::max<std::size_t>(1, count);
  // Adding 0.999 before the floor rounds the root up: 4 gives 2 columns and 5 gives 3. The cap of
  // 4 then lets large sheets grow in rows only.
  const double root = std::floor(std::sqrt(static_cast<double>(n)) + 0.999);
  grid.columns = std::max(1, std::min(4, static_cast<int>(root)));
  grid.rows = static_cast<int>((n + static_cast<std::size_t>(grid.columns) - 1) /
                               static_cast<std::size_t>(grid.columns));
  // The lower bound wins over the budget: 30 images at 960 make 4 × 8 cells, 960 / 8 = 120 is
  // raised to 180, and the sheet becomes 720 × 1440.
  grid.cell = std::max(180, std::min(512, max_side / std::max(grid.columns, grid.rows)));
  return grid;
}

std::pair<int, int> fit_within_box(int width, int height, int box_width, int box_height) {
  if (width <= box_width && height <= box_height) return {width, height};
  const double by_width = static_cast<double>(box_width) / width;
  const double by_height = static_cast<double>(box_height) / height;
  // The side with the smaller scale is set to the box exactly and the other follows: 900 × 600 in
  // 768 × 768 gives 768 × 512. The clamp keeps a very thin image at one pixel when its free side
  // rounds to 0.
  if (by_width <= by_height) {
    const int free = static_cast<int>(round_half_even(height * by_width));
    return {box_width, std::clamp(free, 1, box_height)};
  }
  const int free = static_cast<int>(round_half_even(width * by_height));
  return {std::clamp(free, 1, box_width), box_height};
}

std::string base64_one_line(std::string_view bytes) {
  // Four characters for every started group of three bytes, plus one for the NUL that
  // `EVP_EncodeBlock` writes at the end. The return value leaves the NUL out, so the resize drops
  // it: one byte needs a buffer of 5 and yields 4 characters.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                      reinterpret_cast<const unsigned char*>(bytes.data()),
                                      static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(std::max(0, written)));
  return out;
}

std::string compressed_image_data_uri(const fs::path& path, int max_side, int quality) {
  ensure_vips_started();
  return jpeg_data_uri(fitted(upright_rgb(path), max_side, max_side), quality);
}

std::string contact_sheet_data_uri(const std::vector<fs::path>& paths, int max_side, int quality) {
  if (paths.empty()) return "";
  ensure_vips_started();
  const ContactSheetGeometry grid = contact_sheet_geometry(paths.size(), max_side);
  // The draw calls write into the image, so the white sheet is made as real memory and not as a
  // pending pipeline.
  VImage sheet = VImage::black(grid.width(), grid.height(), VImage::option()->set("bands", 3))
                     .new_from_image(WHITE)
                     .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
                     .copy_memory();
  for (std::size_t i = 0; i < paths.size(); ++i) draw_cell(sheet, grid, i, paths[i]);
  return jpeg_data_uri(sheet, quality);
}

std::vector<std::vector<std::size_t>> reference_buckets(std::size_t count, int max_video_refs) {
  std::vector<std::vector<std::size_t>> buckets;
  if (count == 0) return buckets;
  // One of the allowed references is taken by the main image. A limit of 1 or less still gives one
  // sheet, and the cap at `count` keeps buckets from being empty.
  const std::size_t boards =
      std::min(static_cast<std::size_t>(std::max(1, max_video_refs - 1)), count);
  buckets.resize(boards);
  for (std::size_t k = 0; k < count; ++k) buckets[k % boards].push_back(k);
  return buckets;
}

std::vector<std::pair<std::size_t, std::size_t>> analysis_board_ranges(std::size_t count) {
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  // The threshold and the board size differ: 12 images give no board, while 13 give [0, 9) and [9,
  // 13).
  if (count <= 12) return ranges;
  for (std::size_t start = 0; start < count; start += 9) {
    ranges.emplace_back(start, std::min(count, start + 9));
  }
  return ranges;
}

ReferencePayload build_product_reference_payload(const fs::path& main_path,
                                                 const std::vector<fs::path>& all_paths,
                                                 int max_video_refs) {
  std::vector<fs::path> others;
  for (const fs::path& path : all_paths) {
    // Paths are compared as written, not resolved, so another spelling of the main image's path
    // counts as another image.
    if (path != main_path) others.push_back(path);
  }
  ReferencePayload payload;
  // A failure here ends the whole call, unlike an unreadable image on a sheet, which only leaves
  // its cell blank.
  payload.video_uris.push_back(compressed_image_data_uri(main_path, 768, 80));
  for (const std::vector<std::size_t>& bucket : reference_buckets(others.size(), max_video_refs)) {
    std::vector<fs::path> sheet;
    for (std::size_t k : bucket) sheet.push_back(others[k]);
    if (!sheet.empty()) payload.video_uris.push_back(contact_sheet_data_uri(sheet, 960, 76));
  }
  // The ranges index `others`, not `all_paths`. These boards repeat images already dealt onto the
  // bucket sheets.
  for (const auto& [begin, end] : analysis_board_ranges(others.size())) {
    const std::vector<fs::path> board(others.begin() + static_cast<std::ptrdiff_t>(begin),
                                      others.begin() + static_cast<std::ptrdiff_t>(end));
    std::string uri = contact_sheet_data_uri(board, 960, 74);
    if (!uri.empty()) payload.analysis_boards.push_back(std::move(uri));
  }
  return payload;
}

}  // namespace velmar::runs
