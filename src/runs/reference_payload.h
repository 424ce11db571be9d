#pragma once

// A product's photographs packed as inline image references for a model that accepts only a
// few reference images: one photograph as a JPEG data URI, several as one labelled contact
// sheet, and a product's whole set as its main image first, then its other images dealt
// onto as many contact sheets as the model's limit leaves, plus analysis boards of nine
// images each for a large set. Sheets are drawn with libvips; file names are written in the
// CJK font "Noto Sans CJK SC"; Base64 comes from OpenSSL's `EVP_EncodeBlock`, one line.
//
// Pure functions over their files; any thread, several at once.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmar::runs {

/// The prefix of every image data URI.
inline constexpr std::string_view JPEG_DATA_URI_PREFIX = "data:image/jpeg;base64,";
/// The font of the file names on contact sheets (pango description, size in pixels).
inline constexpr std::string_view CONTACT_SHEET_FONT = "Noto Sans CJK SC 12";

/// The grid of a contact sheet of `count` images (at least 1) within the budget `max_side`.
struct ContactSheetGeometry {
  int columns = 1;
  int rows = 1;
  /// The side of one square cell: within 180 to 512.
  int cell = 180;
  int width() const { return columns * cell; }
  int height() const { return rows * cell; }
};

/// columns = max(1, min(4, ⌊√count + 0.999⌋)), rows = ⌈count / columns⌉,
/// cell = max(180, min(512, max_side / max(columns, rows))).
ContactSheetGeometry contact_sheet_geometry(std::size_t count, int max_side);

/// The size of an image `width` × `height` shrunk to fit `box_width` × `box_height`, keeping
/// its aspect ratio (the free side rounded half to even, at least 1); never enlarged.
std::pair<int, int> fit_within_box(int width, int height, int box_width, int box_height);

/// The Base64 of `bytes` (standard alphabet, "=" padding, no line breaks), by EVP_EncodeBlock.
std::string base64_one_line(std::string_view bytes);

/// `_compressed_image_data_uri`: the photograph turned upright, its alpha dropped (the stored
/// colours kept), shrunk with Lanczos to fit `max_side` × `max_side` (never enlarged) and
/// encoded as an optimised JPEG of `quality`. Every failure (unreadable file, unknown
/// format) reaches the caller.
std::string compressed_image_data_uri(const std::filesystem::path& path, int max_side = 1280,
                                      int quality = 86);

/// `_contact_sheet_data_uri`: the images on a white grid of `contact_sheet_geometry`, each
/// centred in its cell under its file name, with a one-pixel outline; an image that cannot be
/// drawn leaves its cell (or what it drew already) as it is. "" for no paths.
std::string contact_sheet_data_uri(const std::vector<std::filesystem::path>& paths,
                                   int max_side = 1536, int quality = 84);

/// The positions (in the list of other images) of each bucket sheet: image k goes to bucket
/// k mod board_count, board_count = min(max(1, max_video_refs - 1), count).
std::vector<std::vector<std::size_t>> reference_buckets(std::size_t count, int max_video_refs);

/// The ranges [begin, end) of the analysis boards of `count` other images: none up to 12,
/// else consecutive runs of nine.
std::vector<std::pair<std::size_t, std::size_t>> analysis_board_ranges(std::size_t count);

/// The reference payload of a product.
struct ReferencePayload {
  /// The main image (768, quality 80), then one sheet per bucket (960, quality 76).
  std::vector<std::string> video_uris;
  /// One sheet per run of nine other images when there are more than 12 (960, quality 74).
  std::vector<std::string> analysis_boards;
};

/// `_build_product_reference_payload`: the other images are the entries of `all_paths` not
/// equal to `main_path`, in order. Fails as a whole when the main image cannot be made.
ReferencePayload build_product_reference_payload(
    const std::filesystem::path& main_path, const std::vector<std::filesystem::path>& all_paths,
    int max_video_refs = 4);

}  // namespace velmar::runs
