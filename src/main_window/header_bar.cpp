/*
 * Builds the window's top row and prepares the picture shown in it. An icon travels from its path
 * through decoding, fitting and resizing to a toolkit photo, which `HeaderBar` takes ready-made
 * and refers to by name only. The bar is a grid whose stretching column lies between the two
 * switches, so the brand and mode switch stay left while the theme switch goes to the right edge.
 */
#include "main_window/header_bar.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>

#include "images/rgba_resize.h"
#include "images/thumbnail_crop.h"
#include "images/vips_image.h"
#include "main_window/main_window_header_icon.h"
#include "records/builtin_services.h"
#include "records/settings_file.h"

namespace velmar {

namespace {

/// A clickable switch of the header, drawn on a canvas of `width` × `height`.
tk::Options switch_options(int width, int height) {
  return {{"-width", width},
          {"-height", height},
          {"-highlightthickness", 0},
          {"-cursor", "hand2"},
          {"-background", std::string(UI_PANEL)}};
}

}  // namespace

std::pair<int, int> fit_header_icon(int width, int height) {
  if (width <= 0 || height <= 0) return {0, 0};
  // The smaller ratio wins, so both sides fit. 72 × 30 gives min(0.5, 1.0) = 0.5 and becomes 36 ×
  // 15; 18 × 10 gives min(2.0, 3.0) = 2.0 and grows to 36 × 20.
  const double scale = std::min(36.0 / width, 30.0 / height);
  // A very flat picture would round to nothing: 1000 × 10 has scale 0.036, and its height of 0.36
  // rounds to 0, so it is raised to 1.
  return {std::max(1, static_cast<int>(std::lround(width * scale))),
          std::max(1, static_cast<int>(std::lround(height * scale)))};
}

std::optional<tk::PhotoImage> load_header_icon(tk::Interp& interp,
                                               const std::filesystem::path& file) {
  std::error_code missing;
  // With the error code passed in, a path that cannot be checked counts as a missing icon instead
  // of throwing.
  if (!std::filesystem::exists(file, missing)) return std::nullopt;
  const PixelBuffer rgba = picture_rgba(file);
  const auto [width, height] = fit_header_icon(rgba.width, rgba.height);
  // Width 0 comes back only for an empty picture, and then the height is 0 too, so one test is
  // enough.
  if (width == 0) throw ImageError("页眉图标无法转换为图像。");
  const PixelBuffer fitted = resize_rgba(rgba, width, height);
  return tk::PhotoImage::from_rgba(interp, width, height, fitted.pixels.data());
}

std::filesystem::path header_icon_file() {
  std::filesystem::path app_dir = module_setup()->app_dir;
  // The folder from the module set-up wins; the runtime lookup runs only when that one is empty.
  if (app_dir.empty()) app_dir = _runtime_app_dir();
  return app_dir / "ui_assets" / "header_icon.png";
}

HeaderBar::HeaderBar(tk::Widget& root, int row, const std::optional<tk::PhotoImage>& icon)
    : header_bar_(root, {{"-background", std::string(UI_PANEL)},
                         {"-padx", 0},
                         {"-pady", 6},
                         {"-bd", 0},
                         {"-highlightthickness", 0}}),
      header_brand_(header_bar_, {{"-background", std::string(UI_PANEL)},
                                  {"-width", 178},
                                  {"-height", 38},
                                  {"-bd", 0},
                                  {"-highlightthickness", 0}}),
      header_brand_inner_(
          header_brand_,
          {{"-background", std::string(UI_PANEL)}, {"-bd", 0}, {"-highlightthickness", 0}}),
      header_brand_label_(header_brand_inner_,
                          {{"-text", "VelmarAI"},
                           {"-background", std::string(UI_PANEL)},
                           {"-foreground", "#f2f2f2"},
                           {"-font", tk::Value::list({"Microsoft YaHei UI", 11, "bold"})}}),
      mode_switch_(header_bar_, switch_options(562, 38)),
      theme_switch_(header_bar_, switch_options(112, 30)) {
  header_bar_.grid({{"-row", row},
                    {"-column", 0},
                    {"-sticky", "ew"},
                    {"-padx", 0},
                    {"-pady", tk::Value::list({4, 4})}});
  // Column 2 takes all the spare width, which pushes the theme switch in column 8 to the right.
  header_bar_.grid_columnconfigure(2, {{"-weight", 1}});
  header_brand_.grid({{"-row", 0}, {"-column", 0}, {"-sticky", "w"}});
  header_brand_.grid_propagate(false);
  // Placing centres icon and name as one group, and a placed child does not resize its parent, so
  // the brand area keeps its 178 × 38 and the mode switch does not shift with the icon.
  header_brand_inner_.place({{"-relx", 0.5}, {"-rely", 0.5}, {"-anchor", "center"}});
  if (icon) {
    // Packed before the name, so that it stands to its left; the 5 pixels between them exist only
    // when there is an icon.
    header_icon_label_.emplace(
        header_brand_inner_,
        tk::Options{{"-image", icon->name()}, {"-background", std::string(UI_PANEL)}, {"-bd", 0}});
    header_icon_label_->pack({{"-side", "left"}, {"-padx", tk::Value::list({0, 5})}});
  }
  header_brand_label_.pack({{"-side", "left"}});
  mode_switch_.grid(
      {{"-row", 0}, {"-column", 1}, {"-padx", tk::Value::list({0, 12})}, {"-pady", 0}});
  theme_switch_.grid(
      {{"-row", 0}, {"-column", 8}, {"-padx", tk::Value::list({0, 12})}, {"-pady", 0}});
}

}  // namespace velmar
