#include "artwork.h"

#include <glib.h>
#include <vips/vips8>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>
#include <stdexcept>

#include "catalog/default_catalog.h"
#include "cjk_face.h"

namespace velmar::ui_assets {
namespace {

using vips::VImage;

/// A colour of the pictures.
struct Rgb {
  int r = 0;
  int g = 0;
  int b = 0;
};

/// `a` moved towards `b` by `share` (0 keeps `a`, 1 gives `b`).
Rgb mix(Rgb a, Rgb b, double share) {
  auto channel = [share](int from, int to) {
    return static_cast<int>(from + (to - from) * share + 0.5);
  };
  return {channel(a.r, b.r), channel(a.g, b.g), channel(a.b, b.b)};
}

/// "#rrggbb" of a colour.
std::string hex(Rgb c) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", c.r, c.g, c.b);
  return text;
}

/// The slogan's lines, from the top: its claim, then two quieter lines.
const std::string kSloganLines[] = {"一键出好图", "商品素材 · 批量创作", "AI 让每件商品都好看"};

const Rgb kWhite{255, 255, 255};
const Rgb kNight{24, 27, 36};
/// The program's accent blue.
const Rgb kAccent{0x14, 0x73, 0xe6};

/// How a home entry's card is told apart: its tint and its drawing (SVG elements in a 64 x 64
/// box, white strokes on the face, the tint as fill).
struct CardLook {
  Rgb tint;
  std::string drawing;
};

/// A four-pointed spark centred on (x, y), `r` from the centre to a point.
std::string spark(double x, double y, double r, const std::string& fill) {
  auto n = [](double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", v);
    return std::string(text);
  };
  const double k = r * 0.18;
  return "<path fill='" + fill + "' d='M" + n(x) + "," + n(y - r) + " C" + n(x + k) + "," +
         n(y - k) + " " + n(x + k) + "," + n(y - k) + " " + n(x + r) + "," + n(y) + " C" +
         n(x + k) + "," + n(y + k) + " " + n(x + k) + "," + n(y + k) + " " + n(x) + "," +
         n(y + r) + " C" + n(x - k) + "," + n(y + k) + " " + n(x - k) + "," + n(y + k) + " " +
         n(x - r) + "," + n(y) + " C" + n(x - k) + "," + n(y - k) + " " + n(x - k) + "," +
         n(y - k) + " " + n(x) + "," + n(y - r) + "Z'/>";
}

/// The look of the home entry `key`; a key without a look of its own gets the accent and a
/// spark.
CardLook card_look(const std::string& key) {
  const std::string line = "fill='none' stroke='#ffffff' stroke-width='2.6' "
                           "stroke-linecap='round' stroke-linejoin='round'";
  const std::string soft = "fill='#ffffff' fill-opacity='0.16'";
  static const std::map<std::string, CardLook> looks = {
      {"collect",
       {{0x3b, 0x82, 0xf6},
        // A web page with a picture on it, and an arrow that takes it down.
        "<rect x='4' y='8' width='50' height='42' rx='6' " + soft + "/>"
        "<rect x='4' y='8' width='50' height='42' rx='6' " + line + "/>"
        "<path d='M4 18 H54' " + line + "/>"
        "<circle cx='10.5' cy='13' r='1.6' fill='#ffffff'/>"
        "<circle cx='16' cy='13' r='1.6' fill='#ffffff'/>"
        "<path d='M11 43 L22 31 L30 38 L36 33 L47 43' " + line + "/>"
        "<circle cx='40' cy='26' r='3.2' fill='#ffffff'/>"
        "<circle cx='52' cy='52' r='11' fill='#ffffff'/>"
        "<path d='M52 46 V58 M47 53.5 L52 58 L57 53.5' fill='none' stroke='#2563eb' "
        "stroke-width='2.6' stroke-linecap='round' stroke-linejoin='round'/>"}},
      {"remix",
       {{0xa8, 0x55, 0xf7},
        // One motif grown into four variants.
        "<rect x='4' y='4' width='26' height='26' rx='6' " + soft + "/>"
        "<rect x='34' y='4' width='26' height='26' rx='6' " + soft + "/>"
        "<rect x='4' y='34' width='26' height='26' rx='6' " + soft + "/>"
        "<rect x='34' y='34' width='26' height='26' rx='6' fill='#ffffff'/>"
        "<circle cx='17' cy='17' r='6.5' " + line + "/>"
        "<path d='M47 10 L54 17 L47 24 L40 17 Z' " + line + "/>"
        "<path d='M10 50 Q13.5 42 17 47 T24 44' " + line + "/>"
        "<circle cx='47' cy='47' r='3' fill='#9333ea'/>"
        "<circle cx='47' cy='40.5' r='3' fill='#9333ea' fill-opacity='0.75'/>"
        "<circle cx='47' cy='53.5' r='3' fill='#9333ea' fill-opacity='0.75'/>"
        "<circle cx='40.5' cy='47' r='3' fill='#9333ea' fill-opacity='0.75'/>"
        "<circle cx='53.5' cy='47' r='3' fill='#9333ea' fill-opacity='0.75'/>"}},
      {"cutout",
       {{0x14, 0xb8, 0xa6},
        // A subject lifted off a transparent (checked) ground inside a dashed selection.
        "<defs><pattern id='checks' width='8' height='8' patternUnits='userSpaceOnUse'>"
        "<rect width='8' height='8' fill='#ffffff' fill-opacity='0.10'/>"
        "<rect width='4' height='4' fill='#ffffff' fill-opacity='0.22'/>"
        "<rect x='4' y='4' width='4' height='4' fill='#ffffff' fill-opacity='0.22'/>"
        "</pattern></defs>"
        "<rect x='4' y='4' width='56' height='56' rx='6' fill='url(#checks)'/>"
        "<path d='M22 18 L27 14 H37 L42 18 L50 22 L46 31 L42 29 V50 H22 V29 L18 31 L14 22 Z' "
        "fill='#ffffff'/>"
        "<rect x='10' y='10' width='44' height='44' rx='3' fill='none' stroke='#ffffff' "
        "stroke-width='2' stroke-dasharray='4 3'/>"}},
      {"detail",
       {{0xf5, 0x9e, 0x0b},
        // A long product page: a picture, lines of text and two smaller pictures.
        "<rect x='12' y='2' width='40' height='60' rx='5' " + soft + "/>"
        "<rect x='12' y='2' width='40' height='60' rx='5' " + line + "/>"
        "<rect x='18' y='8' width='28' height='18' rx='3' fill='#ffffff'/>"
        "<path d='M21 23 L28 16 L33 20 L36 18 L43 23 Z' fill='#d97706'/>"
        "<path d='M18 32 H46 M18 38 H38' " + line + "/>"
        "<rect x='18' y='44' width='12' height='12' rx='2' fill='#ffffff' fill-opacity='0.85'/>"
        "<rect x='34' y='44' width='12' height='12' rx='2' fill='#ffffff' fill-opacity='0.85'/>" +
            spark(56, 10, 7, "#ffffff")}},
      {"print",
       {{0xec, 0x48, 0x99},
        // A shirt with a printed flower on its chest.
        "<path d='M22 8 Q32 15 42 8 L58 16 L52 29 L46 26 V58 H18 V26 L12 29 L6 16 Z' " + soft +
            "/>"
            "<path d='M22 8 Q32 15 42 8 L58 16 L52 29 L46 26 V58 H18 V26 L12 29 L6 16 Z' " +
            line +
            "/>"
            "<circle cx='32' cy='30.5' r='4.5' fill='#ffffff'/>"
            "<circle cx='32' cy='41.5' r='4.5' fill='#ffffff'/>"
            "<circle cx='26.5' cy='36' r='4.5' fill='#ffffff'/>"
            "<circle cx='37.5' cy='36' r='4.5' fill='#ffffff'/>"
            "<circle cx='32' cy='36' r='3.2' fill='#db2777'/>"}},
      {"reference",
       {{0x63, 0x66, 0xf1},
        // A product picture and a scene picture laid together into a new one.
        "<g transform='rotate(-10 24 30)'>"
        "<rect x='6' y='12' width='34' height='30' rx='4' " + soft + "/>"
        "<rect x='6' y='12' width='34' height='30' rx='4' " + line + "/>"
        "<circle cx='23' cy='27' r='6' " + line + "/></g>"
        "<rect x='24' y='24' width='34' height='30' rx='4' fill='#ffffff'/>"
        "<path d='M28 49 L37 39 L43 44 L47 40 L54 49 Z' fill='#4f46e5'/>"
        "<circle cx='49' cy='32' r='3' fill='#4f46e5'/>" +
            spark(54, 12, 8, "#ffffff")}},
  };
  const auto found = looks.find(key);
  if (found != looks.end()) return found->second;
  return {kAccent, spark(32, 32, 24, "#ffffff")};
}

/// The look of a category's card picture: the home entry look its drawing is taken from and
/// a tint of its own, so that neighbouring cards stand apart.
struct CategoryLook {
  const char* drawing;
  Rgb tint;
};

CardLook category_look(const std::string& key) {
  static const std::map<std::string, CategoryLook> looks = {
      {"pattern_remix", {"remix", {0xa8, 0x55, 0xf7}}},
      {"print_extract", {"print", {0xec, 0x48, 0x99}}},
      {"detail_page", {"detail", {0xf5, 0x9e, 0x0b}}},
      {"smart_mockup", {"print", {0x3b, 0x82, 0xf6}}},
      {"reference_render", {"reference", {0x63, 0x66, 0xf1}}},
      {"custom_img2img", {"", {0x14, 0x73, 0xe6}}},
      {"batch_cutout", {"cutout", {0x14, 0xb8, 0xa6}}},
      {"style_transfer", {"remix", {0xd9, 0x46, 0xef}}},
      {"element_fusion", {"reference", {0x0e, 0xa5, 0xe9}}},
      {"batch_edit", {"detail", {0x84, 0xcc, 0x16}}},
      {"seamless_pattern", {"remix", {0x10, 0xb9, 0x81}}},
      {"canvas_extend", {"cutout", {0xf9, 0x73, 0x16}}},
      {"pattern_expand", {"remix", {0x8b, 0x5c, 0xf6}}},
      {"background_replace", {"reference", {0x06, 0xb6, 0xd4}}},
      {"pet_outfit", {"print", {0xf4, 0x3f, 0x5e}}},
      {"watermark_remove", {"cutout", {0x64, 0x74, 0x8b}}},
  };
  const auto found = looks.find(key);
  if (found == looks.end()) return card_look(key);
  CardLook look = card_look(found->second.drawing);
  look.tint = found->second.tint;
  return look;
}

/// An RGBA picture of the SVG document `svg`.
VImage from_svg(const std::string& svg) {
  VipsBlob* blob = vips_blob_copy(svg.data(), svg.size());
  VImage image = VImage::svgload_buffer(blob, VImage::option()->set("access",
                                                                    VIPS_ACCESS_SEQUENTIAL));
  vips_area_unref(VIPS_AREA(blob));
  if (image.bands() != 4) throw std::runtime_error("the SVG drawing has no alpha");
  return image.copy_memory();
}

/// `text` escaped for pango's markup.
std::string markup_escaped(const std::string& text) {
  gchar* escaped = g_markup_escape_text(text.data(), static_cast<gssize>(text.size()));
  std::string out(escaped);
  g_free(escaped);
  return out;
}

/// `text` in the CJK face (`style` "Bold" or "Regular") at `size` px, in `colour` at
/// `opacity`, as an RGBA picture as large as the text's ink.
VImage text_picture(const std::string& text, const char* style, int size, Rgb colour,
                    double opacity = 1.0) {
  const std::string font =
      std::string(kCjkFamily) + " " + style + " " + std::to_string(size);
  VImage mask = VImage::text(markup_escaped(text).c_str(),
                             VImage::option()->set("font", font.c_str())->set("dpi", 72));
  VImage alpha = mask.linear(opacity, 0.0).cast(VIPS_FORMAT_UCHAR);
  VImage paint = mask.new_from_image(std::vector<double>{
      static_cast<double>(colour.r), static_cast<double>(colour.g),
      static_cast<double>(colour.b)});
  return paint.cast(VIPS_FORMAT_UCHAR).bandjoin(alpha).copy(
      VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

/// `layer` laid over `base` with its top-left corner at (x, y).
VImage laid_over(const VImage& base, const VImage& layer, int x, int y) {
  return base
      .composite2(layer, VIPS_BLEND_MODE_OVER,
                  VImage::option()->set("x", x)->set("y", y))
      .cast(VIPS_FORMAT_UCHAR);
}

/// The PNG bytes of an RGBA picture.
std::string png_bytes(const VImage& image) {
  void* data = nullptr;
  std::size_t size = 0;
  image.write_to_buffer(".png", &data, &size, VImage::option()->set("compression", 9));
  std::string bytes(static_cast<const char*>(data), size);
  g_free(data);
  return bytes;
}

/// The start of an SVG document of `width` x `height` px.
std::string svg_open(int width, int height) {
  return "<svg xmlns='http://www.w3.org/2000/svg' width='" + std::to_string(width) +
         "' height='" + std::to_string(height) + "' viewBox='0 0 " + std::to_string(width) +
         " " + std::to_string(height) + "'>";
}

/// The gradients of a card's face: "face" from `from` at the top left to `to` at the
/// bottom right, and "glow", the tint fading out from `opacity` over the circle `where`.
std::string face_and_glow(Rgb from, Rgb to, Rgb tint, const std::string& where,
                          const std::string& opacity) {
  return "<linearGradient id='face' x1='0' y1='0' x2='1' y2='1'>"
         "<stop offset='0' stop-color='" + hex(from) + "'/>"
         "<stop offset='1' stop-color='" + hex(to) + "'/></linearGradient>"
         "<radialGradient id='glow' " + where + ">"
         "<stop offset='0' stop-color='" + hex(tint) + "' stop-opacity='" + opacity + "'/>"
         "<stop offset='1' stop-color='" + hex(tint) + "' stop-opacity='0'/>"
         "</radialGradient>";
}

}  // namespace

std::string entry_card_png(const catalog::EntryRow& entry) {
  const CardLook look = card_look(entry.key);
  const Rgb face_from = mix(kNight, look.tint, 0.34);
  const Rgb face_to = mix(kNight, look.tint, 0.12);
  const Rgb frame = mix(look.tint, kWhite, 0.35);
  const int w = kCardWidth;
  const int h = kCardHeight;
  // One rounded plate: its outermost pixel ring is the frame, everything inside that ring
  // the face, so the light theme's 1-px trim takes the whole frame and leaves the whole face.
  const std::string plate = "<rect x='0' y='0' width='" + std::to_string(w) + "' height='" +
                            std::to_string(h) + "' rx='14'";
  std::string svg = svg_open(w, h);
  svg += "<defs>"
         "<clipPath id='inside'><rect x='1' y='1' width='" + std::to_string(w - 2) +
         "' height='" + std::to_string(h - 2) + "'/></clipPath>" +
         face_and_glow(face_from, face_to, look.tint,
                       "cx='300' cy='75' r='92' gradientUnits='userSpaceOnUse'", "0.55") +
         "</defs>";
  svg += plate + " fill='" + hex(frame) + "' fill-opacity='0.75'/>";
  svg += "<g clip-path='url(#inside)'>" + plate + " fill='url(#face)'/>" + plate +
         " fill='url(#glow)'/></g>";
  // The drawing's badge on the right, and a small bar over the title.
  svg += "<circle cx='300' cy='75' r='50' fill='#ffffff' fill-opacity='0.07'/>";
  svg += "<g transform='translate(268 43)'>" + look.drawing + "</g>";
  svg += "<rect x='24' y='30' width='22' height='4' rx='2' fill='" +
         hex(mix(look.tint, kWhite, 0.25)) + "'/>";
  // A round mark with an arrow at the foot, the sign that the card opens something.
  svg += "<circle cx='35' cy='116' r='11' fill='#ffffff' fill-opacity='0.14'/>"
         "<path d='M30 116 H40 M36 112 L40 116 L36 120' fill='none' stroke='#ffffff' "
         "stroke-width='2' stroke-linecap='round' stroke-linejoin='round'/>";
  svg += "</svg>";
  VImage card = from_svg(svg);

  const VImage title = text_picture(entry.title, "Bold", 22, kWhite);
  const VImage subtitle = text_picture(entry.subtitle, "Regular", 13, {0xdd, 0xe2, 0xec}, 0.92);
  card = laid_over(card, title, 24, 44);
  card = laid_over(card, subtitle, 24, 44 + title.height() + 12);
  return png_bytes(card);
}

std::string category_card_png(const catalog::EntryRow& category) {
  const CardLook look = category_look(category.key);
  const Rgb face_from = mix(kNight, look.tint, 0.40);
  const Rgb face_to = mix(kNight, look.tint, 0.14);
  const int s = kCategoryPictureSide;
  const std::string side = std::to_string(s);
  std::string svg = svg_open(s, s);
  svg += "<defs>" +
         face_and_glow(face_from, face_to, look.tint, "cx='0.5' cy='0.5' r='0.5'", "0.6") +
         "</defs>";
  svg += "<rect width='" + side + "' height='" + side + "' fill='url(#face)'/>";
  svg += "<rect width='" + side + "' height='" + side + "' fill='url(#glow)'/>";
  svg += "<circle cx='131' cy='131' r='96' fill='#ffffff' fill-opacity='0.07'/>";
  // The 64-px drawing scaled to 160 px in the middle of the square.
  svg += "<g transform='translate(51 51) scale(2.5)'>" + look.drawing + "</g>";
  svg += "</svg>";
  return png_bytes(from_svg(svg));
}

std::string sidebar_slogan_png(bool light) {
  const int w = kSloganWidth;
  const int h = kSloganHeight;
  const Rgb strong = light ? Rgb{0x22, 0x22, 0x22} : Rgb{0xf0, 0xf0, 0xf0};
  const Rgb quiet = light ? Rgb{0x5f, 0x68, 0x72} : Rgb{0x9a, 0xa3, 0xad};
  std::string svg = svg_open(w, h);
  svg += "<defs><linearGradient id='mark' x1='0' y1='0' x2='1' y2='1'>"
         "<stop offset='0' stop-color='#1473e6'/><stop offset='1' stop-color='#a855f7'/>"
         "</linearGradient></defs>";
  svg += "<circle cx='74' cy='34' r='24' fill='url(#mark)' fill-opacity='" +
         std::string(light ? "0.14" : "0.22") + "'/>";
  svg += spark(74, 34, 15, "url(#mark)");
  svg += spark(92, 18, 5, "url(#mark)");
  svg += "<rect x='56' y='157' width='36' height='3' rx='1.5' fill='url(#mark)'/>";
  svg += "</svg>";
  VImage slogan = from_svg(svg);
  const VImage first = text_picture(kSloganLines[0], "Bold", 21, strong);
  const VImage second = text_picture(kSloganLines[1], "Regular", 12, quiet);
  const VImage third = text_picture(kSloganLines[2], "Regular", 12, quiet);
  int y = 72;
  for (const VImage* line : {&first, &second, &third}) {
    slogan = laid_over(slogan, *line, (w - line->width()) / 2, y);
    y += line->height() + (line == &first ? 14 : 8);
  }
  return png_bytes(slogan);
}

std::string header_icon_png() {
  const int s = kIconSize;
  std::string svg = svg_open(s, s);
  svg += "<defs><linearGradient id='mark' x1='0' y1='0' x2='1' y2='1'>"
         "<stop offset='0' stop-color='#1473e6'/><stop offset='1' stop-color='#a855f7'/>"
         "</linearGradient></defs>";
  svg += "<rect x='1' y='1' width='28' height='28' rx='8' fill='url(#mark)'/>";
  svg += spark(14, 16, 9.5, "#ffffff");
  svg += spark(22.5, 8, 3.5, "#ffffff");
  svg += "</svg>";
  return png_bytes(from_svg(svg));
}

namespace {

/// The row of `rows` with `key`, or none.
const catalog::EntryRow* row_with_key(const std::vector<catalog::EntryRow>& rows,
                                      const std::string& key) {
  for (const catalog::EntryRow& row : rows) {
    if (row.key == key) return &row;
  }
  return nullptr;
}

/// The key of `path` when it reads "<folder><key>.png", else "".
std::string key_in(const std::string& path, const std::string& folder) {
  const std::string suffix = ".png";
  if (path.size() <= folder.size() + suffix.size() || path.compare(0, folder.size(), folder) ||
      path.compare(path.size() - suffix.size(), suffix.size(), suffix))
    return "";
  const std::string key = path.substr(folder.size(), path.size() - folder.size() - suffix.size());
  return key.find('/') == std::string::npos ? key : "";
}

/// The picture of the card picture `path` of the default catalog.
std::string card_picture_png(const std::string& path, const catalog::EntryTables& tables,
                             const catalog::FixedTables& fixed) {
  if (const std::string key = key_in(path, "entry_cards/"); !key.empty()) {
    if (const catalog::EntryRow* row = row_with_key(tables.METHODS, key))
      return entry_card_png(*row);
  }
  if (const std::string key = key_in(path, "img2img_thumbs/"); !key.empty()) {
    const catalog::EntryRow* row = row_with_key(tables.IMG2IMG_METHODS, key);
    if (row == nullptr) row = row_with_key(fixed.FREE_MOCKUP_METHODS, key);
    if (row != nullptr) return category_card_png(*row);
  }
  throw std::runtime_error("no picture is made for the card picture " + path);
}

}  // namespace

std::vector<AssetFile> ui_asset_files(const catalog::EntryTables& tables,
                                      const catalog::FixedTables& fixed) {
  std::vector<AssetFile> files;
  for (const std::string& path :
       catalog::card_picture_paths(catalog::build_default_entry_catalog(tables, fixed))) {
    files.push_back({path, card_picture_png(path, tables, fixed)});
  }
  files.push_back({"sidebar_slogan.png", sidebar_slogan_png(false)});
  files.push_back({"sidebar_slogan_light.png", sidebar_slogan_png(true)});
  files.push_back({"header_icon.png", header_icon_png()});
  return files;
}

std::vector<std::string> ui_asset_texts(const std::vector<catalog::EntryRow>& entries) {
  std::vector<std::string> texts(std::begin(kSloganLines), std::end(kSloganLines));
  for (const catalog::EntryRow& entry : entries) {
    texts.push_back(entry.title);
    texts.push_back(entry.subtitle);
  }
  return texts;
}

}  // namespace velmar::ui_assets
