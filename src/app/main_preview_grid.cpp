#include "app/main_preview_grid.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base/path_text.h"
#include "app/product_image_app.h"
#include "base/text.h"
#include "images/thumbnail.h"
#include "tk/mouse_wheel.h"

namespace velmar {

namespace {

/// The text colour of a card's number.
constexpr const char* kSequenceColour = "#0875d1";

std::string sequence_text(std::int64_t number) { return "第 " + std::to_string(number) + " 个"; }

/// The card's thumbnail as a photo: the drawn tile for a video (the file is not read),
/// else the picture fitted to the card.
tk::PhotoImage preview_photo(tk::Interp& interp, const std::filesystem::path& path, bool is_video) {
  static const PixelBuffer tile = video_tile();
  const PixelBuffer pixels =
      is_video ? tile : image_thumbnail(path, {kPreviewThumbWidth, kPreviewThumbHeight});
  return tk::PhotoImage::from_rgb(interp, pixels.width, pixels.height, pixels.pixels.data());
}

}  // namespace

bool is_video_path(const std::filesystem::path& path) {
  const std::string suffix = to_lower(path.extension().string());
  return suffix == ".mp4" || suffix == ".mov" || suffix == ".m4v" || suffix == ".webm";
}

std::size_t preview_slot(std::size_t cards, std::int64_t limit) {
  return static_cast<std::int64_t>(cards) < limit ? cards : 0;
}

int preview_columns(int width, int widest_card) {
  const int card_width = std::max(165, widest_card + 10);
  return std::max(1, width / card_width);
}

double preview_scroll_fraction(std::size_t count, int columns, std::size_t slot) {
  const std::size_t cols = static_cast<std::size_t>(std::max(1, columns));
  const std::size_t rows = std::max<std::size_t>(1, (count + cols - 1) / cols);
  if (rows <= 1) return 0.0;
  const double row = static_cast<double>(slot / cols);
  return std::min(1.0, row / static_cast<double>(std::max<std::size_t>(1, rows - 1)));
}

bool preview_scroll_needed(int content_height, int view_height) {
  return content_height > view_height + 3;
}

void ProductImageApp::_bind_main_preview_area() {
  ResultPreviewArea& area = panels_->results();
  area.main_preview_frame().bind("<Configure>", [this] { _update_main_preview_scroll(); });
  area.main_preview_canvas().bind("<Configure>",
                                  [this](const tk::Event& event) { _resize_main_preview(event); });
  for (tk::Widget* widget : std::initializer_list<tk::Widget*>{&area.main_preview_canvas(),
                                                               &area.main_preview_frame()}) {
    tk::bind_mouse_wheel(*widget,
                         [this](const tk::Event& event) { return _scroll_main_preview(event); });
  }
}

void ProductImageApp::_add_main_preview(const std::filesystem::path& path) {
  ++main_preview_total;
  ++main_preview_revision;
  try {
    ResultPreviewArea& area = panels_->results();
    const bool is_video = is_video_path(path);
    tk::PhotoImage photo = preview_photo(interp(), path, is_video);
    std::size_t slot = preview_slot(main_preview_cards.size(), main_preview_limit);
    const std::string file_name = display_path_text(path.filename());
    if (slot < main_preview_cards.size()) {
      PreviewCard& card = *main_preview_cards[slot];
      card.path = path;
      card.number = main_preview_total;
      card.is_video = is_video;
      card.image->configure({{"-image", photo.name()}});
      card.sequence->configure({{"-text", sequence_text(main_preview_total)}});
      card.name->configure({{"-text", file_name}});
      main_preview_refs[slot] = std::move(photo);  // the old thumbnail is deleted
      main_preview_paths[slot] = path;
      // The refilled card moves to the end of all three lists.
      std::rotate(main_preview_cards.begin() + static_cast<std::ptrdiff_t>(slot),
                  main_preview_cards.begin() + static_cast<std::ptrdiff_t>(slot) + 1,
                  main_preview_cards.end());
      std::rotate(main_preview_refs.begin() + static_cast<std::ptrdiff_t>(slot),
                  main_preview_refs.begin() + static_cast<std::ptrdiff_t>(slot) + 1,
                  main_preview_refs.end());
      std::rotate(main_preview_paths.begin() + static_cast<std::ptrdiff_t>(slot),
                  main_preview_paths.begin() + static_cast<std::ptrdiff_t>(slot) + 1,
                  main_preview_paths.end());
      slot = main_preview_cards.size() - 1;
    } else {
      const int columns = main_preview_columns.value_or(1);
      auto card = std::make_unique<PreviewCard>();
      card->card = std::make_unique<tk::TtkFrame>(
          area.main_preview_frame(), tk::Options{{"-padding", 5}, {"-relief", "flat"}});
      card->card->grid({{"-row", static_cast<int>(slot) / columns},
                        {"-column", static_cast<int>(slot) % columns},
                        {"-padx", 5},
                        {"-pady", 5},
                        {"-sticky", "n"}});
      card->image = std::make_unique<tk::TtkLabel>(
          *card->card, tk::Options{{"-image", photo.name()}, {"-cursor", "hand2"}});
      card->image->pack();
      card->sequence = std::make_unique<tk::TtkLabel>(
          *card->card, tk::Options{{"-text", sequence_text(main_preview_total)},
                                   {"-foreground", std::string(kSequenceColour)}});
      card->sequence->pack({{"-pady", tk::Value::list({3, 0})}});
      card->name = std::make_unique<tk::TtkLabel>(
          *card->card, tk::Options{{"-text", file_name}, {"-width", 20}, {"-anchor", "center"}});
      card->name->pack();
      card->path = path;
      card->number = main_preview_total;
      card->is_video = is_video;
      for (tk::Widget* widget :
           std::initializer_list<tk::Widget*>{card->card.get(), card->image.get()}) {
        tk::bind_mouse_wheel(
            *widget, [this](const tk::Event& event) { return _scroll_main_preview(event); });
      }
      main_preview_cards.push_back(std::move(card));
      main_preview_refs.push_back(std::move(photo));
      main_preview_paths.push_back(path);
    }
    main_preview_cards[slot]->image->bind("<Button-1>",
                                          [this, path] { _open_media_preview(path); });
    _reflow_main_previews();
    const double fraction =
        preview_scroll_fraction(main_preview_paths.size(), main_preview_columns.value_or(1), slot);
    area.main_preview_canvas().after_idle([this, fraction] {
      panels_->results().main_preview_canvas().call({"yview", "moveto", fraction});
    });
  } catch (const std::exception& error) {
    log(std::string("添加预览失败：") + error.what());
  }
}

void ProductImageApp::_reflow_main_previews(std::optional<int> width) {
  if (main_preview_cards.empty()) return;
  const int view_width = width ? *width : panels_->results().main_preview_canvas().winfo_width();
  int widest = 0;
  for (const auto& card : main_preview_cards)
    widest = std::max(widest, card->card->winfo_reqwidth());
  const int columns = preview_columns(view_width, widest);
  main_preview_columns = columns;
  for (std::size_t i = 0; i < main_preview_cards.size(); ++i) {
    main_preview_cards[i]->card->grid(
        {{"-row", static_cast<int>(i) / columns}, {"-column", static_cast<int>(i) % columns}});
  }
}

void ProductImageApp::_update_main_preview_scroll() {
  ResultPreviewArea& area = panels_->results();
  const std::vector<int> box = area.main_preview_canvas().bbox("all");
  const int content = box.size() == 4 ? box[3] - box[1] : 0;
  const int view = area.main_preview_canvas().winfo_height();
  area.main_preview_canvas().configure(
      {{"-scrollregion", tk::Value::list({0, 0, area.main_preview_canvas().winfo_width(),
                                          std::max(view, content)})}});
  if (preview_scroll_needed(content, view)) {
    area.main_preview_scroll().grid();
  } else {
    area.main_preview_canvas().call({"yview", "moveto", 0.0});
    area.main_preview_scroll().grid_remove();
  }
}

tk::EventResult ProductImageApp::_scroll_main_preview(const tk::Event& event) {
  panels_->results().main_preview_canvas().call(
      {"yview", "scroll", event.delta > 0 ? -3 : 3, "units"});
  return tk::EventResult::stop;
}

void ProductImageApp::_resize_main_preview(const tk::Event& event) {
  ResultPreviewArea& area = panels_->results();
  area.main_preview_canvas().itemconfigure(area.main_preview_window(), {{"-width", event.width}});
  _reflow_main_previews(event.width);
  area.main_preview_canvas().after_idle([this] { _update_main_preview_scroll(); });
}

void ProductImageApp::_clear_main_previews() {
  ResultPreviewArea& area = panels_->results();
  main_preview_cards.clear();
  for (const std::string& child : area.main_preview_frame().winfo_children())
    interp().call({"destroy", child});
  main_preview_refs.clear();
  main_preview_paths.clear();
  main_preview_total = 0;
  ++main_preview_revision;
  area.main_preview_canvas().after_idle([this] { _update_main_preview_scroll(); });
}

void ProductImageApp::_open_large_preview(const std::filesystem::path& path) {
  _open_media_preview(path);
}

}  // namespace velmar
