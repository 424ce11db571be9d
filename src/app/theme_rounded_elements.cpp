/*
 * Draws the rounded faces of buttons and fields as images and makes ttk elements of them.
 * rounded_rect_rgba() computes the pixels, rounded_photo() turns them into a Tk image, and the two
 * installers register one element per variant and point the styles at the elements of the current
 * theme. Images and elements are made on the first call and kept in the application object; later
 * calls just set the layouts again, so ui_theme must hold the new mode before an installer runs.
 */
#include "app/theme_rounded_elements.h"

#include <algorithm>
#include <cmath>

#include "app/product_image_app.h"
#include "base/errors.h"
#include "records/builtin_services.h"

namespace velmar {

namespace {

struct Colour {
  double r = 0;
  double g = 0;
  double b = 0;
};

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  throw Error("颜色格式无效");
}

Colour parse_colour(std::string_view text) {
  if (text.size() != 7 || text[0] != '#') throw Error("颜色格式无效：" + std::string(text));
  // Joins the two digits starting at a position: in "#1684d8" the positions 1, 3 and 5 give 22,
  // 132 and 216. The length check above keeps these reads inside the text.
  auto byte = [&](int at) { return hex_digit(text[at]) * 16 + hex_digit(text[at + 1]); };
  return {static_cast<double>(byte(1)), static_cast<double>(byte(3)), static_cast<double>(byte(5))};
}

/// Signed distance from (px, py) to the rounded rectangle [x0, x1] × [y0, y1] with
/// corner radius r (negative inside).
double rounded_distance(double px, double py, double x0, double y0, double x1, double y1,
                        double r) {
  const double cx = (x0 + x1) / 2;
  const double cy = (y0 + y1) / 2;
  const double hx = (x1 - x0) / 2 - r;
  const double hy = (y1 - y0) / 2 - r;
  // qx and qy tell how far the point lies beyond a core rectangle that is smaller by r on each
  // side. Where both are positive the point is in a corner region and hypot gives the round
  // distance; elsewhere one axis decides. Taking off r at the end moves the zero line out to the
  // real edge.
  const double qx = std::abs(px - cx) - hx;
  const double qy = std::abs(py - cy) - hy;
  const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
  const double inside = std::min(std::max(qx, qy), 0.0);
  return outside + inside - r;
}

std::uint8_t channel(double value) {
  // The value is rounded and limited before it is narrowed, as a result outside 0 to 255 would
  // otherwise wrap round to a wrong shade.
  return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

std::string s(std::string_view v) { return std::string(v); }

}  // namespace

const std::vector<RoundedButtonVariant>& rounded_button_variants() {
  // The installer uses a name both as the key of the image set and inside the element name
  // "VM.<name>.Button.border", and builds the same name from the mode plus "", "_accent" or
  // "_workspace". A name changed here must be changed there too.
  static const std::vector<RoundedButtonVariant> variants{
      {"dark", "#383838", "#464646", "#303030", "#555b62", s(UI_PANEL)},
      {"light", "#e3e3e3", "#d7d7d7", "#eeeeee", "#c6cdd4", "#f5f5f5"},
      {"dark_workspace", "#383838", "#464646", "#303030", "#555b62", "#1b1b1b"},
      {"light_workspace", "#e3e3e3", "#d7d7d7", "#eeeeee", "#c6cdd4", "#ececec"},
      {"dark_accent", s(UI_ACCENT_ACTIVE), s(UI_ACCENT), "#567a96", s(UI_ACCENT_ACTIVE),
       s(UI_PANEL)},
      {"light_accent", s(UI_ACCENT_ACTIVE), s(UI_ACCENT), "#8aaeca", s(UI_ACCENT_ACTIVE),
       "#f5f5f5"},
  };
  return variants;
}

const std::vector<RoundedFieldVariant>& rounded_field_variants() {
  static const std::vector<RoundedFieldVariant> variants{
      {"dark", s(UI_FIELD), "#3f464d", "#303030", s(UI_PANEL)},
      {"light", "#ffffff", "#c8cfd6", "#e6e9ec", "#f5f5f5"},
  };
  return variants;
}

std::vector<std::uint8_t> rounded_rect_rgba(int width, int height, int radius,
                                            std::string_view corner, std::string_view fill,
                                            std::string_view border) {
  const Colour outside = parse_colour(corner);
  const Colour inside = parse_colour(fill);
  const Colour line = parse_colour(border);
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
  // The shape covers the pixels 1 to width-2 (height-2) inclusive, i.e. [1, width-1] in
  // pixel edges.
  const double right = width - 1.0;
  const double bottom = height - 1.0;
  // Further than `radius` + 1 pixels from both ends of a side, the rows (columns) no longer
  // change along it: such a pixel is a copy of the first one, which is drawn.
  const int keep = radius + 1;
  // With radius 10 and size 30, keep is 11: pixels 0 to 11 and 19 to 29 are computed and 12 to 18
  // are copied. At a size of 2 × keep + 1 or less no pixel qualifies and the whole side is
  // computed.
  const auto straight = [keep](int v, int size) { return v > keep && v <= size - keep - 1; };
  const std::size_t row_bytes = static_cast<std::size_t>(width) * 4;
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = &rgba[static_cast<std::size_t>(y) * row_bytes];
    if (straight(y, height)) {
      // Row `keep` does not count as straight itself and comes before any row that does, so it is
      // already complete when it is copied.
      std::copy_n(&rgba[static_cast<std::size_t>(keep) * row_bytes], row_bytes, row);
      continue;
    }
    for (int x = 0; x < width; ++x) {
      if (straight(x, width)) {
        std::copy_n(&row[static_cast<std::size_t>(keep) * 4], 4,
                    &row[static_cast<std::size_t>(x) * 4]);
        continue;
      }
      // The distance is taken at the pixel's centre, hence the 0.5. On a straight left side with a
      // radius of at least 1, x = 0, 1, 2 give 0.5, -0.5 and -1.5: pure corner colour, pure
      // outline and pure fill. Values in between occur at the corners and blend the colours, which
      // smooths the curve.
      const double d = rounded_distance(x + 0.5, y + 0.5, 1.0, 1.0, right, bottom, radius);
      const double outer = std::clamp(0.5 - d, 0.0, 1.0);  // within the outline's outer edge
      const double inner = std::clamp(0.5 - (d + 1.0), 0.0, 1.0);  // within the fill
      const double ring = outer - inner;
      const double rest = 1.0 - outer;
      std::uint8_t* px = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
      // rest, ring and inner add up to 1, so the result stays between the three colours. The
      // corner colour is painted in, not left transparent, and so must match the surface the
      // widget lies on.
      px[0] = channel(outside.r * rest + line.r * ring + inside.r * inner);
      px[1] = channel(outside.g * rest + line.g * ring + inside.g * inner);
      px[2] = channel(outside.b * rest + line.b * ring + inside.b * inner);
      px[3] = 255;
    }
  }
  return rgba;
}

tk::Layout rounded_layout(const std::string& element) {
  const tk::Options sticky{{"-sticky", "nswe"}};
  // The rounded element takes the outermost place, and focus ring, padding and label nest inside
  // it, so they are drawn on top of the image.
  return {
      {element,
       sticky,
       {{"Button.focus", sticky, {{"Button.padding", sticky, {{"Button.label", sticky, {}}}}}}}}};
}

tk::Layout rounded_entry_layout(const std::string& element) {
  const tk::Options sticky{{"-sticky", "nswe"}};
  return {{element, sticky, {{"Entry.padding", sticky, {{"Entry.textarea", sticky, {}}}}}}};
}

tk::Layout rounded_combobox_layout(const std::string& element) {
  const tk::Options sticky{{"-sticky", "nswe"}};
  return {{element,
           sticky,
           {{"Combobox.downarrow", {{"-side", "right"}, {"-sticky", "ns"}}, {}},
            {"Combobox.padding",
             {{"-expand", "1"}, {"-sticky", "nswe"}},
             {{"Combobox.textarea", sticky, {}}}}}}};
}

tk::Layout rounded_spinbox_layout(const std::string& element) {
  const tk::Options sticky{{"-sticky", "nswe"}};
  return {{element,
           sticky,
           {{"Spinbox.downarrow", {{"-side", "right"}, {"-sticky", "se"}}, {}},
            {"Spinbox.uparrow", {{"-side", "right"}, {"-sticky", "ne"}}, {}},
            {"Spinbox.padding", sticky, {{"Spinbox.textarea", sticky, {}}}}}}};
}

std::string element_mode(std::string_view ui_theme) {
  return ui_theme == "light" ? "light" : "dark";
}

// ---- the application object's installers ----

namespace {
tk::PhotoImage rounded_photo(tk::Interp& interp, int radius, std::string_view corner,
                             std::string_view fill, std::string_view border) {
  std::vector<std::uint8_t> rgba =
      rounded_rect_rgba(ROUNDED_IMAGE_WIDTH, ROUNDED_IMAGE_HEIGHT, radius, corner, fill, border);
  return tk::PhotoImage::from_rgba(interp, ROUNDED_IMAGE_WIDTH, ROUNDED_IMAGE_HEIGHT, rgba.data());
}
}  // namespace

void ProductImageApp::_install_rounded_button_styles() {
  tk::Interp& in = interp();
  // The elements draw from these images for as long as the styles use them, so the images are
  // stored in the application object and not released after the call.
  if (!_rounded_button_images) {
    _rounded_button_images.emplace();
    for (const RoundedButtonVariant& v : rounded_button_variants()) {
      std::vector<tk::PhotoImage> images;
      images.push_back(rounded_photo(in, ROUNDED_BUTTON_RADIUS, v.corner, v.normal, v.border));
      images.push_back(rounded_photo(in, ROUNDED_BUTTON_RADIUS, v.corner, v.active, v.border));
      images.push_back(rounded_photo(in, ROUNDED_BUTTON_RADIUS, v.corner, v.disabled, v.border));
      // `kept` refers to the vector inside the map. The images given to the element below are
      // therefore the stored ones, not the local vector, which has been moved from.
      auto& kept = (*_rounded_button_images)[v.name] = std::move(images);
      try {
        tk::element_create_image(
            in, "VM." + v.name + ".Button.border", kept[0],
            {{"disabled", &kept[2]}, {"pressed", &kept[1]}, {"active", &kept[1]}},
            {{"-border", ROUNDED_BUTTON_BORDER},
             {"-sticky", "nsew"},
             {"-width", ROUNDED_ELEMENT_MIN_SIZE},
             {"-height", ROUNDED_ELEMENT_MIN_SIZE}});
      } catch (const tk::TclError&) {
      }
    }
  }
  // This part runs on every call. Changing the theme just names other elements in the layouts, for
  // example "VM.light_accent.Button.border" in place of "VM.dark_accent.Button.border", and draws
  // no image again.
  const std::string mode = element_mode(ui_theme);
  try {
    tk::style_layout(in, "TButton", rounded_layout("VM." + mode + ".Button.border"));
    tk::style_layout(in, "Accent.TButton", rounded_layout("VM." + mode + "_accent.Button.border"));
    tk::style_layout(in, "Workspace.TButton",
                     rounded_layout("VM." + mode + "_workspace.Button.border"));
  } catch (const tk::TclError&) {
  }
}

void ProductImageApp::_install_rounded_field_styles() {
  tk::Interp& in = interp();
  if (!_rounded_field_images) {
    _rounded_field_images.emplace();
    for (const RoundedFieldVariant& v : rounded_field_variants()) {
      std::vector<tk::PhotoImage> images;
      images.push_back(rounded_photo(in, ROUNDED_FIELD_RADIUS, v.corner, v.normal, v.border));
      // Fields have just two faces, normal and disabled; there is no image of their own for hover
      // or focus.
      images.push_back(rounded_photo(in, ROUNDED_FIELD_RADIUS, v.corner, v.disabled, v.border));
      auto& kept = (*_rounded_field_images)[v.mode] = std::move(images);
      try {
        tk::element_create_image(in, "VM." + v.mode + ".Field", kept[0], {{"disabled", &kept[1]}},
                                 {{"-border", ROUNDED_FIELD_BORDER},
                                  {"-sticky", "nsew"},
                                  {"-width", ROUNDED_ELEMENT_MIN_SIZE},
                                  {"-height", ROUNDED_ELEMENT_MIN_SIZE}});
      } catch (const tk::TclError&) {
      }
    }
  }
  const std::string element = "VM." + element_mode(ui_theme) + ".Field";
  try {
    // Entry, combo box and spin box share one element per mode and differ in the parts laid out
    // inside it.
    tk::style_layout(in, "TEntry", rounded_entry_layout(element));
    tk::style_layout(in, "TCombobox", rounded_combobox_layout(element));
    tk::style_layout(in, "TSpinbox", rounded_spinbox_layout(element));
  } catch (const tk::TclError&) {
  }
}

}  // namespace velmar
