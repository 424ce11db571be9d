/*
 * Shows catalogue rows as clickable cards on a scrolling canvas, in as many columns as the width
 * allows. `make_cards` builds one small canvas per row and tells `in_step_` which snapshot they
 * stand for; `layout` places them and `paint` draws their content. When the rows change,
 * `in_step_` calls `remake`. Cards, photos and picture keys are parallel lists under one index,
 * and that index fits the current rows just while `in_step_` agrees.
 */
#include "visual_workspace/card_pages.h"

#include <algorithm>

#include "images/thumbnail_crop.h"
#include "rounded_widgets/rounded_shape.h"
#include "visual_workspace/scroll_region.h"
#include "workspace_logic/grid_rules.h"
#include "workspace_logic/workspace_palette.h"

namespace velmar {

namespace {

constexpr int kCardWidth = 300;
constexpr int kCardHeight = 122;
// The card size plus the grid padding of 5 on both sides: 300 + 10 across and 122 + 10 down. A
// change to the padding has to change these too.
constexpr int kPitchX = 310;
constexpr int kPitchY = 132;

/// The colours of a card for a theme and the pointer.
struct CardColours {
  std::string ring, face, title, subtitle, circle, arrow;
  // The grey level behind the thumbnail's rounded corners, equal to the resting face: 243 is 0xf3
  // and 43 is 0x2b. It does not depend on the pointer, so hovering leaves the thumbnail's key
  // unchanged.
  std::uint8_t backing = 0;
};

CardColours card_colours(bool light, bool hover) {
  if (light) return {"#aab0b5", "#f3f3f3", "#20252b", "#6c747d", "#d9e2ea", "#344454", 243};
  return {hover ? "#5b5b5b" : "#414141",
          hover ? "#353535" : "#2b2b2b",
          "#f4f6f8",
          "#b9c1ca",
          "#314155",
          "#ffffff",
          43};
}

}  // namespace

// Identifies a thumbnail by everything it was made from, so a picture replaced under the same path
// gets a new key through its modification time. Without a readable time there is no key, and
// `paint` then makes the thumbnail anew.
std::optional<CardPictureKey> card_picture_key(const std::filesystem::path& file, int width,
                                               int height, int backing) {
  std::error_code unreadable;
  const std::filesystem::file_time_type modified =
      std::filesystem::last_write_time(file, unreadable);
  if (unreadable) return std::nullopt;
  return CardPictureKey{file, modified, width, height, backing};
}

std::string workspace_background(bool light) { return workspace_palette(light).background; }

CardPage::CardPage(tk::Widget& page, CardPageSpec spec)
    : tk::TimerOwner(page.interp()),
      spec_(std::move(spec)),
      in_step_(
          page.interp(), [this] { return spec_.rows(); }, visit_row_card_entries,
          [this] { remake(); }) {
  auto title = std::make_unique<tk::TtkLabel>(
      page, tk::Options{{"-text", spec_.title}, {"-style", "PS.WorkspaceTitle.TLabel"}});
  title->grid({{"-row", 0}, {"-column", 0}, {"-sticky", "w"}, {"-pady", tk::Value::list({0, 2})}});
  auto subtitle =
      std::make_unique<tk::TtkLabel>(page, tk::Options{{"-text", spec_.subtitle},
                                                       {"-style", "PS.Workspace.TLabel"},
                                                       {"-foreground", "#929292"}});
  subtitle->grid(
      {{"-row", 1}, {"-column", 0}, {"-sticky", "w"}, {"-pady", tk::Value::list({0, 12})}});
  // The members take over the labels, as the local pointers end with the constructor.
  labels_.push_back(std::move(title));
  labels_.push_back(std::move(subtitle));
  page.grid_columnconfigure(0, {{"-weight", 1}});
  page.grid_rowconfigure(1, {{"-weight", 0}});
  page.grid_rowconfigure(2, {{"-weight", 1}});

  styled_light_ = spec_.light();
  const std::string bg = workspace_background(styled_light_);
  const tk::Options plain{{"-background", bg}, {"-bd", 0}, {"-highlightthickness", 0}};
  holder_ = std::make_unique<tk::Frame>(page, plain);
  holder_->grid({{"-row", 2}, {"-column", 0}, {"-sticky", "nsew"}});
  holder_->grid_columnconfigure(0, {{"-weight", 1}});
  holder_->grid_rowconfigure(0, {{"-weight", 1}});
  canvas_ = std::make_unique<tk::Canvas>(*holder_, plain);
  canvas_->grid({{"-row", 0}, {"-column", 0}, {"-sticky", "nsew"}});
  scroll_ = std::make_unique<tk::TtkScrollbar>(*holder_, tk::Options{{"-orient", "vertical"}});
  scroll_->grid({{"-row", 0}, {"-column", 1}, {"-sticky", "ns"}});
  // Canvas and scrollbar refer to each other by path, so the link is made after both exist. Tk
  // appends the scroll arguments to these command prefixes.
  scroll_->configure({{"-command", canvas_->path() + " yview"}});
  canvas_->configure({{"-yscrollcommand", scroll_->path() + " set"}});
  cards_frame_ = std::make_unique<tk::Frame>(*canvas_, plain);
  // A canvas scrolls its items, not child widgets in a grid, so the frame with the cards is
  // embedded as a window item.
  window_item_ =
      canvas_->create("window", {0, 0}, {{"-window", cards_frame_->path()}, {"-anchor", "nw"}});
  make_cards();
  cards_frame_->bind("<Configure>", [this](const tk::Event& event) {
    fit_scroll_region(*canvas_, *scroll_, event.width, event.height);
  });
  canvas_->bind("<Configure>", [this](const tk::Event& event) { layout(event.width); });
  // A page hidden by then is laid out when it is first shown (`shown`).
  after_idle([this, page_path = page.path()] {
    // An empty answer means that no geometry manager holds the page at this moment.
    if (interp().call({"winfo", "manager", page_path}).str().empty()) return;
    layout();
  });
}

void CardPage::make_cards() {
  // Cards go before their photos, so no canvas still shows an image that is being released.
  cards.clear();
  thumb_photos.clear();
  thumb_keys.clear();
  // This one snapshot both makes the cards and is handed to `made_for`, so the two cannot differ
  // if the rows are reloaded meanwhile.
  const EntryRowsSnapshot rows = spec_.rows();
  const std::string bg = workspace_background(spec_.light());
  for (int i = 0; i < static_cast<int>(rows->size()); ++i) {
    auto card = std::make_unique<tk::Canvas>(*cards_frame_, tk::Options{{"-width", kCardWidth},
                                                                        {"-height", kCardHeight},
                                                                        {"-background", bg},
                                                                        {"-highlightthickness", 0},
                                                                        {"-bd", 0},
                                                                        {"-cursor", "hand2"}});
    // Four columns are provisional; `layout` grids the cards again for the real width.
    card->grid({{"-row", i / 4}, {"-column", i % 4}, {"-padx", 5}, {"-pady", 5}});
    card->bind("<Button-1>", [this, i] { click(i); });
    card->bind("<Enter>", [this, i] { paint(i, true); });
    card->bind("<Leave>", [this, i] { paint(i, false); });
    cards.push_back(std::move(card));
    thumb_photos.emplace_back();
    thumb_keys.emplace_back();
  }
  in_step_.made_for(rows);
}

void CardPage::remake() {
  // A reload seen while the page shows keeps the view where the wheel left it, as far as the
  // new cards reach (the canvas confines the view to its region); a show opens at the top.
  const std::string top = canvas_->call({"yview"}).as_strings().at(0);
  // The order matters: `layout` sets the new scroll region and may itself move the view to the
  // top, so the old position is put back last.
  make_cards();
  layout();
  canvas_->call({"yview", "moveto", top});
}

void CardPage::click(int index) {
  // The card's index is translated into a row position at the time of the click. When there is
  // none, the click does nothing.
  const std::optional<int> row = in_step_.position_of(index);
  if (row && spec_.open) spec_.open(*row);
}

void CardPage::layout(std::optional<int> width) {
  // A resize event brings its own width. Otherwise the canvas is measured, with 320 as the least,
  // because Tk reports a width of 1 before a widget has been laid out.
  const int w = width ? *width : std::max(320, canvas_->winfo_width());
  const int columns = card_page_columns(w);
  const int content_width = columns * kPitchX;
  const std::string bg = workspace_background(spec_.light());
  canvas_->configure({{"-background", bg}});
  cards_frame_->configure({{"-background", bg}});
  // At least as wide as the canvas, so its background covers the whole page. With 3 columns the
  // cards need 930, and a canvas of 1000 makes the item 1000 wide.
  const int item_width = std::max(w, content_width);
  canvas_->itemconfigure(window_item_, {{"-width", item_width}});
  canvas_->coords(window_item_, {0, 0});
  for (int i = 0; i < static_cast<int>(cards.size()); ++i) {
    tk::Canvas& card = *cards[static_cast<std::size_t>(i)];
    card.configure({{"-width", kCardWidth}, {"-height", kCardHeight}, {"-background", bg}});
    // Cards run left to right, then down: with 3 columns, index 7 lands in row 2, column 1.
    card.grid({{"-row", i / columns}, {"-column", i % columns}, {"-padx", 5}, {"-pady", 5}});
    paint(i, false);
  }
  // Worked out from the counts, because Tk applies the new grid positions later and the frame's
  // measured height may still be the old one. Three rows give 396.
  const int content_height = rows_for(static_cast<int>(cards.size()), columns) * kPitchY;
  fit_scroll_region(*canvas_, *scroll_, item_width, content_height);
  if (spec_.view_to_top_always) canvas_->call({"yview", "moveto", 0});
}

void CardPage::paint(int index, bool hover) {
  // Tested before anything is deleted, so a stale index leaves the cards as they are.
  if (index < 0 || index >= static_cast<int>(cards.size())) return;
  // Cards made before a reload are made anew rather than painted with another row.
  if (!in_step_.paintable()) return;
  tk::Canvas& card = *cards[static_cast<std::size_t>(index)];
  card.delete_items("all");
  const EntryRowsSnapshot rows = spec_.rows();
  const catalog::EntryRow& row = (*rows)[static_cast<std::size_t>(index)];
  const CardColours c = card_colours(spec_.light(), hover);
  // The ring is a filled shape with the face drawn over it one pixel further in, which is why the
  // radius drops from 12 to 11.
  create_rounded(card, 1, 1, 299, 121, 12, {{"-fill", c.ring}, {"-outline", ""}});
  create_rounded(card, 2, 2, 298, 120, 11, {{"-fill", c.face}, {"-outline", ""}});
  // Text starts at 18 and wraps after 132, so it ends by 150 and stays clear of the picture at
  // 190.
  card.create("text", {18, 22},
              {{"-text", row.title},
               {"-anchor", "nw"},
               {"-width", 132},
               {"-font", tk::Value::list({"Microsoft YaHei UI", 12, "bold"})},
               {"-fill", c.title}});
  card.create("text", {18, 49},
              {{"-text", row.subtitle},
               {"-anchor", "nw"},
               {"-width", 132},
               {"-font", tk::Value::list({"Microsoft YaHei UI", 9})},
               {"-fill", c.subtitle}});
  card.create("oval", {17, 86, 47, 116}, {{"-fill", c.circle}, {"-outline", ""}});
  card.create("text", {32, 101},
              {{"-text", "→"},
               {"-anchor", "center"},
               {"-font", tk::Value::list({"Microsoft YaHei UI", 15, "bold"})},
               {"-fill", c.arrow}});
  const std::filesystem::path file = spec_.asset_path(spec_.picture(row.key));
  std::error_code missing;
  // Text and arrow are already drawn, so a card without a picture file is complete apart from its
  // thumbnail. The error code keeps the file check from throwing.
  if (file.empty() || !std::filesystem::is_regular_file(file, missing)) return;
  try {
    auto& photo = thumb_photos[static_cast<std::size_t>(index)];
    auto& made_for = thumb_keys[static_cast<std::size_t>(index)];
    const std::optional<CardPictureKey> key = card_picture_key(file, 100, 100, c.backing);
    // Painting happens on each pointer entry and exit, so the picture is decoded again just when
    // there is no photo, no key, or a different key.
    if (!photo || !key || made_for != key) {
      // Cleared before decoding, so a failure leaves no matching key behind and the next paint
      // tries again.
      made_for.reset();
      const PixelBuffer thumb = rounded_thumbnail(file, 100, {c.backing, c.backing, c.backing}, 9);
      photo.emplace(
          tk::PhotoImage::from_rgba(interp(), thumb.width, thumb.height, thumb.pixels.data()));
      made_for = key;
    }
    // The canvas holds the image by name, so the photo has to stay in `thumb_photos` as long as it
    // is shown. At 100 pixels it spans 190 to 290 across and 11 to 111 down, with 11 left below.
    card.create("image", {190, 11}, {{"-image", photo->name()}, {"-anchor", "nw"}});
  } catch (const std::exception&) {
    // An unreadable picture: the card without its thumbnail.
  }
}

void CardPage::shown() {
  // Comes first, so a remake for changed rows happens before the view is set to the top and does
  // not bring back the old scroll position.
  in_step_.sync();
  canvas_->coords(window_item_, {0, 0});
  canvas_->call({"yview", "moveto", 0});
  // Left until Tk is idle, when the canvas width reflects the page now on screen.
  after_idle([this] { layout(); });
}

void CardPage::end() {
  // The page and `in_step_` keep separate timers, so both sets have to be cancelled.
  cancel_timers();
  in_step_.cancel_timers();
}

void CardPage::apply_theme() {
  const bool light = spec_.light();
  // Repeated calls with the same theme cost nothing; without this each would repaint all the
  // cards.
  if (light == styled_light_) return;
  styled_light_ = light;
  const std::string bg = workspace_background(light);
  if (spec_.restyle_holder) holder_->configure({{"-background", bg}});
  canvas_->configure({{"-background", bg}});
  cards_frame_->configure({{"-background", bg}});
  for (int i = 0; i < static_cast<int>(cards.size()); ++i) {
    cards[static_cast<std::size_t>(i)]->configure({{"-background", bg}});
    // The repaint takes the new colours, and as the backing changes between 43 and 243, the
    // picture key differs and the thumbnail is made again with matching corners.
    paint(i, false);
  }
}

}  // namespace velmar
