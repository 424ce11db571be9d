/*
 * Builds the window's own title bar from a frame, an icon, a text and three canvas buttons, and
 * repaints it on hover and theme changes. Each button paint runs through the same path: the kind
 * picks the canvas, caption_colours and caption_glyph pick the look, and draw_caption_glyph draws
 * it as lines. The glyph codes only select a shape; no icon font is needed. The widgets live in
 * owning pointers that can be empty before the build, and the buttons' also after
 * _drop_titlebar_buttons, so the painting methods test for null.
 */
#include "app/titlebar.h"

#include <cstdio>
#include <memory>

#include "app/product_image_app.h"
#include "images/rgba_resize.h"
#include "images/thumbnail_crop.h"
#include "records/builtin_services.h"
#include "records/settings_file.h"

namespace velmar {

// The close button is tested first because it has a hover colour of its own; the general hover
// case would otherwise catch it. Without hover the kind does not matter and the button blends into
// the bar.
CaptionColours caption_colours(std::string_view kind, bool hover, const Palette& p) {
  if (hover && kind == "close") return {"#c42b1c", "#ffffff"};
  if (hover) return {"#414141", p.title_text};
  return {p.title, p.title_text};
}

// Only the maximise button depends on `maximized`. Any kind other than "min" and "max" gets the
// close glyph, just as titlebar_button falls back to the close canvas.
unsigned caption_glyph(std::string_view kind, bool maximized) {
  if (kind == "min") return 0xE921;
  if (kind == "max") return maximized ? 0xE923 : 0xE922;
  return 0xE8BB;
}

std::optional<tk::PhotoImage> load_icon_photo(tk::Interp& interp, const std::filesystem::path& file,
                                              int size) {
  try {
    std::error_code error;
    // The overload with an error code reports a missing or unreachable file as false instead of
    // throwing.
    if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
    // The picture is scaled to a square whatever its proportions, which matches the size passed to
    // the photo below.
    const PixelBuffer rgba = resize_rgba(picture_rgba(file), size, size);
    return tk::PhotoImage::from_rgba(interp, size, size, rgba.pixels.data());
  } catch (const std::exception&) {
    // Decoding (a damaged file) fails in its own error types: no icon for all.
    return std::nullopt;
  }
}

namespace {

/// The caption glyphs drawn as lines in a 10-pixel box around the button's centre
/// (23, 18), in the style of the Windows caption icons.
void draw_caption_glyph(tk::Canvas& canvas, unsigned glyph, const std::string& colour) {
  // "glyph-" and four hex digits with the closing zero take 11 bytes, so 16 are enough for the
  // codes used here.
  char tag[16];
  std::snprintf(tag, sizeof tag, "glyph-%04x", glyph);
  // The shared tag "icon" lets a repaint delete the old glyph whatever its shape; the second tag
  // tells which glyph is drawn.
  const tk::Value tags = tk::Value::list({"icon", std::string(tag)});
  const tk::Options line{{"-fill", colour}, {"-width", 1}, {"-tags", tags}};
  const tk::Options box{{"-outline", colour}, {"-width", 1}, {"-tags", tags}};
  switch (glyph) {
    case 0xE921:  // minimise: one bar
      canvas.create("line", {18, 18.5, 29, 18.5}, line);
      break;
    case 0xE922:  // maximise: one square
      canvas.create("rectangle", {18, 13, 28, 23}, box);
      break;
    case 0xE923:  // restore: a square with a second one behind it
      canvas.create("rectangle", {18, 15, 26, 23}, box);
      // Only the visible edges of the rear square are drawn: up from (20, 15), across the top,
      // down the right side and back to the front square at (26, 21).
      canvas.create("line", {20, 15, 20, 13, 28, 13, 28, 21, 26, 21}, line);
      break;
    default:  // close: a cross
      canvas.create("line", {18, 13, 28.5, 23.5}, line);
      canvas.create("line", {18, 23, 28.5, 12.5}, line);
      break;
  }
}

}  // namespace

void ProductImageApp::_build_custom_titlebar() {
  const Palette p = _theme_palette();
  custom_titlebar = std::make_unique<tk::Frame>(*this, tk::Options{{"-height", TITLEBAR_HEIGHT},
                                                                   {"-background", p.title},
                                                                   {"-borderwidth", 0},
                                                                   {"-highlightthickness", 0}});
  custom_titlebar->grid({{"-row", 0}, {"-column", 0}, {"-sticky", "ew"}});
  // Without this the frame would shrink or grow to fit its children and lose the fixed height.
  custom_titlebar->grid_propagate(false);
  // The text column takes all spare width, which keeps the three buttons at the right edge.
  custom_titlebar->grid_columnconfigure(1, {{"-weight", 1}});

  // The photo is held in a member because the label refers to it only by name; it has to outlive
  // this method.
  titlebar_icon_photo = load_icon_photo(interp(), _runtime_app_dir() / "app_icon.png", 20);
  if (titlebar_icon_photo) {
    try {
      titlebar_icon = std::make_unique<tk::Label>(
          *custom_titlebar, tk::Options{{"-image", titlebar_icon_photo->name()},
                                        {"-background", p.title},
                                        {"-borderwidth", 0}});
    } catch (const tk::TclError&) {
      // Leaves the pointer empty so that the text label below takes over. After that step
      // titlebar_icon is set on either path, which the bindings further down rely on.
      titlebar_icon.reset();
    }
  }
  if (!titlebar_icon) {
    titlebar_icon = std::make_unique<tk::Label>(*custom_titlebar,
                                                tk::Options{{"-text", "VM"},
                                                            {"-background", p.title},
                                                            {"-foreground", std::string(UI_ACCENT)},
                                                            {"-borderwidth", 0}});
  }
  titlebar_icon->grid(
      {{"-row", 0}, {"-column", 0}, {"-padx", tk::Value::list({10, 6})}, {"-pady", 7}});

  titlebar_text = std::make_unique<tk::Label>(
      *custom_titlebar, tk::Options{{"-text", std::string(APP_TITLE)},
                                    {"-background", p.title},
                                    {"-foreground", p.title_text},
                                    {"-font", tk::Value::list({"Microsoft YaHei UI", 9})},
                                    {"-anchor", "w"},
                                    {"-borderwidth", 0}});
  titlebar_text->grid({{"-row", 0}, {"-column", 1}, {"-sticky", "ew"}});

  const tk::Options button{
      {"-width", CAPTION_BUTTON_WIDTH}, {"-height", TITLEBAR_HEIGHT}, {"-background", p.title},
      {"-highlightthickness", 0},       {"-borderwidth", 0},          {"-cursor", "hand2"}};
  titlebar_min_btn = std::make_unique<tk::Canvas>(*custom_titlebar, button);
  titlebar_max_btn = std::make_unique<tk::Canvas>(*custom_titlebar, button);
  titlebar_close_btn = std::make_unique<tk::Canvas>(*custom_titlebar, button);
  titlebar_min_btn->grid({{"-row", 0}, {"-column", 2}, {"-sticky", "nsew"}});
  titlebar_max_btn->grid({{"-row", 0}, {"-column", 3}, {"-sticky", "nsew"}});
  titlebar_close_btn->grid({{"-row", 0}, {"-column", 4}, {"-sticky", "nsew"}});

  // Tk delivers a pointer event to the widget under the pointer, so the icon and the text need the
  // drag bindings as well as the frame. The buttons are left out, and a press on one does not
  // start a drag.
  for (tk::Widget* part : {static_cast<tk::Widget*>(custom_titlebar.get()),
                           static_cast<tk::Widget*>(titlebar_icon.get()),
                           static_cast<tk::Widget*>(titlebar_text.get())}) {
    part->bind("<ButtonPress-1>", [this](const tk::Event& e) { _titlebar_drag_start(e); });
    part->bind("<B1-Motion>", [this](const tk::Event& e) { _titlebar_drag_move(e); });
    part->bind("<Double-Button-1>", [this] { _toggle_window_maximize(); });
  }

  titlebar_min_btn->bind("<Button-1>", [this] { _minimize_custom_window(); });
  titlebar_max_btn->bind("<Button-1>", [this] { _toggle_window_maximize(); });
  titlebar_close_btn->bind("<Button-1>", [this] { destroy(); });
  titlebar_close_btn->bind("<Enter>", [this] { _paint_titlebar_button("close", true); });
  titlebar_close_btn->bind("<Leave>", [this] { _paint_titlebar_button("close", false); });
  for (tk::Canvas* btn : {titlebar_min_btn.get(), titlebar_max_btn.get()}) {
    // One handler serves both buttons and tells them apart by the path of the widget that raised
    // the event.
    btn->bind("<Enter>", [this](const tk::Event& e) {
      _paint_titlebar_button(e.widget == titlebar_min_btn->path() ? "min" : "max", true);
    });
    btn->bind("<Leave>", [this](const tk::Event& e) {
      _paint_titlebar_button(e.widget == titlebar_min_btn->path() ? "min" : "max", false);
    });
  }

  // The canvases are still blank at this point; this draws their first glyphs.
  _paint_all_titlebar_buttons();

  // The four resize handlers are added to the bindings the window already has; replacing would
  // drop those.
  bind(
      "<Motion>", [this](const tk::Event& e) { _update_resize_cursor(e); }, tk::BindMode::add);
  bind(
      "<ButtonPress-1>", [this](const tk::Event& e) { _begin_window_resize(e); },
      tk::BindMode::add);
  bind(
      "<B1-Motion>", [this](const tk::Event& e) { _perform_window_resize(e); }, tk::BindMode::add);
  bind(
      "<ButtonRelease-1>", [this](const tk::Event& e) { _end_window_resize(e); },
      tk::BindMode::add);
}

void ProductImageApp::_paint_titlebar_button(std::string_view kind, bool hover) {
  tk::Canvas* canvas = titlebar_button(kind);
  if (canvas == nullptr) return;
  const CaptionColours colours = caption_colours(kind, hover, _theme_palette());
  canvas->configure({{"-background", colours.background}});
  // Canvas items stay until deleted, so without this the old square would remain under the new one
  // when the window is maximised or restored.
  canvas->delete_items("icon");
  // The maximised state is read at paint time, so a change of it shows only after the maximise
  // button is painted again.
  draw_caption_glyph(*canvas, caption_glyph(kind, _window_maximized), colours.glyph);
}

void ProductImageApp::_paint_all_titlebar_buttons() {
  // One pointer stands for all three, since the buttons are created together and dropped together.
  if (!titlebar_min_btn) return;
  _paint_titlebar_button("min");
  _paint_titlebar_button("max");
  _paint_titlebar_button("close");
}

tk::Canvas* ProductImageApp::titlebar_button(std::string_view kind) {
  return kind == "min"   ? titlebar_min_btn.get()
         : kind == "max" ? titlebar_max_btn.get()
                         : titlebar_close_btn.get();
}

// Afterwards titlebar_button returns null and painting does nothing, while the frame, icon and
// text stay in place.
void ProductImageApp::_drop_titlebar_buttons() {
  titlebar_min_btn.reset();
  titlebar_max_btn.reset();
  titlebar_close_btn.reset();
}

void ProductImageApp::_update_custom_titlebar_colors() {
  if (!custom_titlebar) return;
  const Palette p = _theme_palette();
  for (tk::Widget* part : std::initializer_list<tk::Widget*>{
           custom_titlebar.get(), titlebar_icon.get(), titlebar_text.get(), titlebar_min_btn.get(),
           titlebar_max_btn.get(), titlebar_close_btn.get()}) {
    // The bar can outlive its buttons, so each part is tested before use.
    if (part != nullptr) part->configure({{"-background", p.title}});
  }
  if (titlebar_text) titlebar_text->configure({{"-foreground", p.title_text}});
  // The glyphs are canvas items with the old colours, which a new background does not change; they
  // have to be drawn again.
  _paint_all_titlebar_buttons();
}

}  // namespace velmar
