/*
 * Builds the main window's header row: a brand area with an optional icon and the name, then two
 * clickable canvases for the work mode and the theme. The icon is decoded with libvips, turned
 * upright, fitted to a small box and handed to Tk as raw RGBA pixels. The widgets are stored in
 * the application object and the photo in a member, so that they outlive the call that makes them.
 * The editor page is created in the row below on the same pass.
 */
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "app/main_window_controls.h"
#include "app/main_window_header_icon.h"
#include "app/product_image_app.h"
#include "images/vips_image.h"
#include "records/builtin_services.h"
#include "records/settings_file.h"
#include "visual_workspace/editor_page.h"

namespace velmar {

// One factor scales both sides to fit 36 × 30: 100 × 50 takes min(0.36, 0.6) and becomes 36 × 18,
// and a 10 × 10 picture is enlarged to 30 × 30.
std::pair<int, int> fit_header_icon(int width, int height) {
  if (width <= 0 || height <= 0) return {0, 0};
  const double scale = std::min(36.0 / width, 30.0 / height);
  // A very flat picture would round to nothing: 1000 × 10 gives a height of 0.36, which is raised
  // to 1 so that the resize has a real size to work to.
  return {std::max(1, static_cast<int>(std::lround(width * scale))),
          std::max(1, static_cast<int>(std::lround(height * scale)))};
}

std::optional<tk::PhotoImage> load_header_icon(tk::Interp& interp,
                                               const std::filesystem::path& file) {
  std::error_code missing;
  // A missing icon is a normal state and gives nullopt; a file that is there but cannot be read
  // throws instead.
  if (!std::filesystem::exists(file, missing)) return std::nullopt;
  ensure_vips_started();
  const DecodedImage decoded = decode_image_file(file, ReadOrder::random);
  // Four bands are made whatever the file holds, as the byte count and from_rgba below rely on
  // them.
  const vips::VImage rgba = rgba_of(split_colour_alpha(upright(decoded)));
  const auto [width, height] = fit_header_icon(rgba.width(), rgba.height());
  const vips::VImage fitted = resize_exact(rgba, width, height);
  // libvips hands over a block that this function has to release with g_free on each way out,
  // including a throw while the photo is made.
  std::size_t size = 0;
  void* pixels = fitted.write_to_memory(&size);
  // The block must hold four bytes a pixel, for example 36 × 18 × 4 = 2592; a shorter one would be
  // read past its end.
  if (pixels == nullptr || size != static_cast<std::size_t>(width) * height * 4) {
    g_free(pixels);
    throw ImageError("页眉图标无法转换为图像。");
  }
  std::optional<tk::PhotoImage> photo;
  try {
    photo.emplace(
        tk::PhotoImage::from_rgba(interp, width, height, static_cast<const std::uint8_t*>(pixels)));
  } catch (...) {
    g_free(pixels);
    throw;
  }
  g_free(pixels);
  return photo;
}

std::filesystem::path header_icon_file() {
  std::filesystem::path app_dir = module_setup()->app_dir;
  if (app_dir.empty()) app_dir = _runtime_app_dir();
  return app_dir / "ui_assets" / "header_icon.png";
}

void MainWindowControls::_build_header(int row_offset) {
  ProductImageApp& app = self();
  tk::Interp& interp = app.interp();
  const std::string panel(UI_PANEL);

  app.grid_rowconfigure(row_offset + 2, {{"-weight", 0}});
  app.grid_rowconfigure(row_offset + 3, {{"-weight", 1}});

  // Stand-in for the workspace shell and its editor page until the workspace exists:
  // the same root rows, with the editor page's settings and results columns.
  for (int row = row_offset + 1; row <= row_offset + 4; ++row)
    app.grid_rowconfigure(row, {{"-weight", 0}});
  app.grid_rowconfigure(row_offset + 1, {{"-weight", 1}});
  editor_page = std::make_unique<EditorPage>(app);
  editor_page->grid({{"-row", row_offset + 1}, {"-column", 0}, {"-sticky", "nsew"}});

  app.header_bar = std::make_unique<tk::Frame>(app, tk::Options{{"-background", panel},
                                                                {"-padx", 0},
                                                                {"-pady", 6},
                                                                {"-bd", 0},
                                                                {"-highlightthickness", 0}});
  app.header_bar->grid({{"-row", row_offset},
                        {"-column", 0},
                        {"-sticky", "ew"},
                        {"-padx", 0},
                        {"-pady", tk::Value::list({4, 4})}});
  // Column 2 is empty and takes all spare width, which pushes the theme switch in column 8 to the
  // right edge while the brand and the mode switch stay at the left.
  app.header_bar->grid_columnconfigure(2, {{"-weight", 1}});
  app.header_brand =
      std::make_unique<tk::Frame>(*app.header_bar, tk::Options{{"-background", panel},
                                                               {"-width", 178},
                                                               {"-height", 38},
                                                               {"-bd", 0},
                                                               {"-highlightthickness", 0}});
  app.header_brand->grid({{"-row", 0}, {"-column", 0}, {"-sticky", "w"}});
  // The brand keeps its 178 × 38 pixels whatever it holds, so the switch beside it does not move
  // when the icon is absent.
  app.header_brand->grid_propagate(false);
  app.header_brand_inner = std::make_unique<tk::Frame>(
      *app.header_brand,
      tk::Options{{"-background", panel}, {"-bd", 0}, {"-highlightthickness", 0}});
  app.header_brand_inner->place({{"-relx", 0.5}, {"-rely", 0.5}, {"-anchor", "center"}});

  // A damaged icon file must not stop the program: the brand then shows the name alone.
  try {
    // A missing file leaves no startup note, only one that fails to load does. The photo is a
    // member because the label below knows it only by name.
    top_logo_photo = load_header_icon(interp, header_icon_file());
  } catch (const std::exception& error) {
    top_logo_photo.reset();
    _startup_notes.push_back(std::string("页眉图标无法读取，已不显示图标：") + error.what());
  }
  if (top_logo_photo) {
    app.header_icon_label = std::make_unique<tk::Label>(
        *app.header_brand_inner,
        tk::Options{{"-image", top_logo_photo->name()}, {"-background", panel}, {"-bd", 0}});
    app.header_icon_label->pack({{"-side", "left"}, {"-padx", tk::Value::list({0, 5})}});
  }
  app.header_brand_label = std::make_unique<tk::Label>(
      *app.header_brand_inner,
      tk::Options{{"-text", "VelmarAI"},
                  {"-background", panel},
                  {"-foreground", "#f2f2f2"},
                  {"-font", tk::Value::list({"Microsoft YaHei UI", 11, "bold"})}});
  app.header_brand_label->pack({{"-side", "left"}});

  app.header_home_active = true;
  app.header_other_active = false;
  app.work_mode_var = std::make_unique<tk::StringVar>(interp, "图生图");

  // The two clickable switches of the header, drawn on canvases.
  const auto header_switch = [&app, &panel](int width, int height, int column) {
    auto canvas =
        std::make_unique<tk::Canvas>(*app.header_bar, tk::Options{{"-width", width},
                                                                  {"-height", height},
                                                                  {"-highlightthickness", 0},
                                                                  {"-cursor", "hand2"},
                                                                  {"-background", panel}});
    canvas->grid(
        {{"-row", 0}, {"-column", column}, {"-padx", tk::Value::list({0, 12})}, {"-pady", 0}});
    return canvas;
  };
  app.mode_switch = header_switch(562, 38, 1);
  app.mode_switch->bind("<Button-1>", [this](const tk::Event& event) { _select_work_mode(event); });
  app.theme_switch = header_switch(112, 30, 8);
  app.theme_switch->bind("<Button-1>",
                         [&app](const tk::Event& event) { app._select_theme_mode(event); });
}

}  // namespace velmar
