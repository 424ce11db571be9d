/*
 * Builds the home page's entry cards and recent works strip, and repaints both the cards and the
 * playbook page on a theme change. One card stands for one row of the entry tables, and parallel
 * vectors indexed like the cards hold its photo, the key that photo was made for, and the key
 * still being decoded. A paint clears the canvas, works out the key wanted now, then redraws the
 * photo it has, decodes in place during the start, or asks the worker and paints again when the
 * result lands. A changed catalog makes the whole card set anew instead of patching it.
 */
#include <algorithm>
#include <string>

#include "base/startup_trace.h"
#include "images/thumbnail_crop.h"
#include "visual_workspace/visual_workspace.h"
#include "workspace_logic/card_entries.h"
#include "workspace_logic/entry_routes.h"
#include "workspace_logic/grid_rules.h"

namespace velmar {

// Stacks the home page in grid rows: the prompt in row 1, the cards in row 2, the recent works in
// row 3. Only row 3 gets weight here, so spare height goes to the works and the cards keep theirs.
void VisualWorkspace::finish_navigation_pages() {
  tk::Widget& home = home_content();
  home.grid_rowconfigure(1, {{"-weight", 0}});
  home.grid_rowconfigure(3, {{"-weight", 1}});
  auto line = std::make_unique<tk::TtkLabel>(home, tk::Options{{"-text", "选择做法，开始创作"},
                                                               {"-style", "PS.Workspace.TLabel"},
                                                               {"-foreground", "#929292"}});
  line->grid({{"-row", 1}, {"-column", 0}, {"-sticky", "w"}, {"-pady", tk::Value::list({0, 14})}});
  // The member list takes ownership; left in the local pointer, the label would be destroyed when
  // this method returns.
  gallery_widgets_.push_back(std::move(line));
  cards_frame =
      std::make_unique<tk::TtkFrame>(home, tk::Options{{"-style", "PS.Workspace.TFrame"}});
  cards_frame->grid({{"-row", 2}, {"-column", 0}, {"-sticky", "ew"}});
  for (int column = 0; column < 6; ++column)
    cards_frame->grid_columnconfigure(column, {{"-weight", 0}, {"-minsize", 0}});
  // Has to exist before the first build_cards(), which reports to it the tables the cards were
  // made from. The last callback is how a changed catalog gets new cards, laid out straight after
  // they are made.
  home_cards_ = std::make_unique<CardsInStep<catalog::EntryTables>>(
      interp(), [this] { return entry_tables(); }, visit_home_card_entries,
      [this] {
        build_cards();
        _layout_cards();
      });
  build_cards();

  _build_img2img_home();
  _build_img2img_category();
  _build_free_mockup_home();

  auto section =
      std::make_unique<tk::TtkFrame>(home, tk::Options{{"-style", "PS.Workspace.TFrame"}});
  section->grid(
      {{"-row", 3}, {"-column", 0}, {"-sticky", "nsew"}, {"-pady", tk::Value::list({26, 0})}});
  section->grid_columnconfigure(0, {{"-weight", 1}});
  section->grid_rowconfigure(1, {{"-weight", 1}});
  auto heading = std::make_unique<tk::TtkLabel>(
      *section, tk::Options{{"-text", "最近作品"},
                            {"-style", "PS.Workspace.TLabel"},
                            {"-font", tk::Value::list({"Microsoft YaHei UI", 10, "bold"})}});
  heading->grid(
      {{"-row", 0}, {"-column", 0}, {"-sticky", "w"}, {"-pady", tk::Value::list({0, 8})}});
  auto all = std::make_unique<tk::TtkButton>(
      *section, tk::Options{{"-text", "查看全部作品 →"}, {"-style", "Workspace.TButton"}});
  all->configure({{"-command", all->command([this] { show_all_works(); })}});
  all->grid({{"-row", 0}, {"-column", 0}, {"-sticky", "e"}});
  works = std::make_unique<tk::TtkFrame>(
      *section, tk::Options{{"-padding", kStripPadding}, {"-style", "PS.Workspace.TFrame"}});
  works->grid({{"-row", 1}, {"-column", 0}, {"-sticky", "nsew"}});
  works->bind("<Configure>", [this] { _schedule_gallery(); });
  gallery_widgets_.push_back(std::move(heading));
  gallery_widgets_.push_back(std::move(all));
  // Moving the pointer does not move the frame itself, so the parent that works was given stays
  // valid.
  gallery_widgets_.push_back(std::move(section));
  // A renderer installed earlier is kept; the default fills in only when there is none.
  if (!render_gallery) render_gallery = [this] { _render_gallery(); };

  all_works_canvas().bind(
      "<Configure>", [this](const tk::Event& event) { _resize_all_works_canvas(event.width); });
}

void VisualWorkspace::build_cards() {
  // Slots are named by index and the new set uses the same names, so decodes still on their way
  // are cancelled while the old count is known.
  for (std::size_t i = 0; i < cards.size(); ++i)
    if (home_decodes_) home_decodes_->cancel("card " + std::to_string(i));
  cards.clear();
  card_photos.clear();
  card_picture_keys.clear();
  card_wanted_.clear();
  const std::string bg = _workspace_background(light_theme());
  // One snapshot serves both the loop and made_for(), so the record of what the cards show cannot
  // differ from the cards themselves.
  const catalog::EntryTablesSnapshot tables = entry_tables();
  for (int i = 0; i < static_cast<int>(tables->METHODS.size()); ++i) {
    auto card = std::make_unique<tk::Canvas>(*cards_frame, tk::Options{{"-width", 380},
                                                                       {"-height", 155},
                                                                       {"-background", bg},
                                                                       {"-highlightthickness", 0},
                                                                       {"-bd", 0},
                                                                       {"-cursor", "hand2"}});
    card->grid({{"-row", 0}, {"-column", i}, {"-padx", 4}, {"-pady", 4}});
    card->bind("<Button-1>", [this, i] { click_card(i); });
    card->bind("<Configure>", [this, i] { _paint_card(i); });
    cards.push_back(std::move(card));
    card_photos.emplace_back();
    card_picture_keys.emplace_back();
    card_wanted_.emplace_back();
  }
  home_cards_->made_for(tables);
  // Cards made after the start's paint (a reload) take the worker's road at once.
  card_start_painted_.assign(cards.size(), start_paint_done_);
  // With no cards no paint would ever complete the start, and pictures would go on being decoded
  // in place.
  if (!start_paint_done_ && cards.empty()) start_paint_done_ = true;
}

void VisualWorkspace::_sync_cards() {
  if (home_cards_) home_cards_->sync();
}

// The card's index is where its entry stood when the cards were made, so it is translated to the
// entry's row now. With six entries reversed by a reload, card 0 selects row 5; a card whose entry
// is gone selects nothing.
void VisualWorkspace::click_card(int index) {
  if (const std::optional<int> row = home_cards_->position_of(index)) select(*row);
}

void VisualWorkspace::_layout_cards() {
  if (cards.empty()) return;
  // The width inside the content's padding: the cards must fit between its two edges.
  const int columns = home_card_columns(home_canvas_->winfo_width() - 2 * kHomePadding);
  for (int column = 0; column < 6; ++column)
    cards_frame->grid_columnconfigure(column, {{"-weight", 0}, {"-minsize", 0}});
  const std::string bg = _workspace_background(light_theme());
  for (int i = 0; i < static_cast<int>(cards.size()); ++i) {
    tk::Canvas& card = *cards[static_cast<std::size_t>(i)];
    card.configure(
        {{"-width", 380}, {"-height", 155}, {"-background", bg}, {"-highlightbackground", bg}});
    // Fills rows from the left: with 4 columns, card 5 goes to row 1, column 1. A cell takes 390
    // px, the card's 380 plus 5 on either side. The column count must be at least 1, as it divides
    // here.
    card.grid({{"-row", i / columns}, {"-column", i % columns}, {"-padx", 5}, {"-pady", 5}});
    _paint_card(i);
  }
}

// Without a decoder no pictures are drawn at all. Decoding in place blocks the event loop, so it
// is kept for the start and for when results cannot be posted back.
VisualWorkspace::PictureRoad VisualWorkspace::picture_road() const {
  if (!home_decodes_) return PictureRoad::none;
  if (!start_paint_done_ || !home_decodes_->can_post()) return PictureRoad::in_place;
  return PictureRoad::worker;
}

// Ticks off one card and ends the start when the last is ticked. Repainting a card that is already
// ticked changes nothing.
void VisualWorkspace::note_start_paint(int index) {
  if (start_paint_done_) return;
  card_start_painted_[static_cast<std::size_t>(index)] = true;
  start_paint_done_ = std::all_of(card_start_painted_.begin(), card_start_painted_.end(),
                                  [](bool painted) { return painted; });
}

// The card must have its photo already. The canvas item gets only the photo's name, and halves are
// whole pixels: a 380x155 card centres it at 190, 77.
void VisualWorkspace::draw_card_photo(int index) {
  tk::Canvas& card = *cards[static_cast<std::size_t>(index)];
  const int w = std::max(10, card.winfo_width());
  const int h = std::max(10, card.winfo_height());
  card.create(
      "image", {static_cast<double>(w / 2), static_cast<double>(h / 2)},
      {{"-image", card_photos[static_cast<std::size_t>(index)]->name()}, {"-anchor", "center"}});
}

void VisualWorkspace::_paint_card(int index) {
  const bool starting = !start_paint_done_;
  paint_card_now(index);
  // The start-up benchmark counts the window as shown only once the last card's picture is
  // on it.
  if (starting && start_paint_done_) mark_startup_phase("home_cards_painted");
}

void VisualWorkspace::paint_card_now(int index) {
  if (index < 0 || index >= static_cast<int>(cards.size())) return;
  // A catalog reloaded while the cards show (a restyle or a resize paints them before the
  // home page is entered again): the cards of the entries in force take their place.
  if (!home_cards_->paintable()) return;
  const auto at = static_cast<std::size_t>(index);
  tk::Canvas& card = *cards[at];
  // Cleared before the early returns below, so a card with no picture, or one still waiting, shows
  // its background and not an outdated image.
  card.delete_items("all");
  const catalog::EntryTablesSnapshot tables = entry_tables();
  // A card the layout has not sized yet is painted by its first <Configure>.
  if (card.winfo_width() <= 1) return;
  // Read before note_start_paint(), which may end the start: otherwise the last card's first
  // picture would go to the worker and be missing when the start is marked as painted. The note
  // also precedes the file checks, so a card without a picture does not hold the start up.
  const PictureRoad road = picture_road();
  note_start_paint(index);
  const int w = std::max(10, card.winfo_width());
  const int h = std::max(10, card.winfo_height());
  // A reference into the snapshot, which therefore has to stay in scope while the key is used.
  const std::string& key = tables->METHODS[at].key;
  const catalog::CatalogMaps* maps =
      app_.catalog_view.catalog_maps ? app_.catalog_view.catalog_maps() : nullptr;
  if (!app_.catalog_view.asset_path || road == PictureRoad::none) return;
  const std::filesystem::path file = app_.catalog_view.asset_path(home_card_picture(maps, key));
  std::error_code missing;
  // The error_code overload makes an unreachable path count as no file instead of throwing out of
  // the paint.
  if (file.empty() || !std::filesystem::is_regular_file(file, missing)) return;
  const int treatment = light_theme() ? 1 : 0;
  // Leaves 2 px free on each side of the centred picture: a 380x155 card gives a 376x151 box.
  const int box_w = std::max(1, w - 4);
  const int box_h = std::max(1, h - 4);
  const std::optional<CardPictureKey> made = card_picture_key(file, box_w, box_h, treatment);
  if (!made) return;  // the file went meanwhile
  const std::string slot = "card " + std::to_string(index);
  // Layout passes and restyles to the same theme end here, reusing the photo without decoding.
  if (card_photos[at] && card_picture_keys[at] == made) {
    // Back to the picture it has: one on its way for another theme or size lands nowhere.
    if (card_wanted_[at]) {
      card_wanted_[at].reset();
      if (home_decodes_) home_decodes_->cancel(slot);
    }
    draw_card_photo(index);
    return;
  }
  if (road == PictureRoad::in_place) {
    try {
      const PixelBuffer picture = fitted_picture(file, box_w, box_h, treatment);
      // The key is dropped before the photo is replaced and set only afterwards, so a failure in
      // between cannot leave a key that matches the wrong photo.
      card_picture_keys[at].reset();
      card_photos[at].emplace(tk::PhotoImage::from_rgba(interp(), picture.width, picture.height,
                                                        picture.pixels.data()));
      card_picture_keys[at] = made;
      draw_card_photo(index);
    } catch (const std::exception&) {
      // An unreadable picture leaves the card empty; the next paint tries again.
    }
    return;
  }
  // On its way already: the card shows its colours until it lands.
  if (card_wanted_[at] == made && home_decodes_->waiting(slot)) return;
  // Noted so that a repaint before the landing finds the same key above and does not ask twice.
  card_wanted_[at] = made;
  // The decoding job holds copies and touches no widget or member; the photo is made in the
  // landing callback.
  home_decodes_->request(
      slot,
      [file, box_w, box_h, treatment] { return fitted_picture(file, box_w, box_h, treatment); },
      // A card set made anew meanwhile cancelled this request first, so it never lands on
      // another set's card.
      [this, index, made](const PixelBuffer* picture, const std::string&) {
        const auto i = static_cast<std::size_t>(index);
        // Cleared before the failure check, so that a failed decode can be asked for again.
        card_wanted_[i].reset();
        // An unreadable picture leaves the card empty; the next paint tries again.
        if (picture == nullptr) return;
        card_photos[i].emplace(tk::PhotoImage::from_rgba(interp(), picture->width, picture->height,
                                                         picture->pixels.data()));
        card_picture_keys[i] = made;
        // Painted as the card stands now: a card resized or restyled meanwhile asks again.
        _paint_card(index);
      });
}

// Cards take the new background first and are then repainted, which picks the picture for the
// theme now in force. The other pages may not exist yet, so each is checked before use.
void VisualWorkspace::restyle_navigation_pages() {
  const bool light = light_theme();
  const std::string bg = _workspace_background(light);
  for (std::size_t i = 0; i < cards.size(); ++i) {
    cards[i]->configure({{"-background", bg}, {"-highlightbackground", bg}});
    _paint_card(static_cast<int>(i));
  }
  if (img2img_home_page) img2img_home_page->apply_theme();
  if (free_mockup_page) free_mockup_page->apply_theme();
  if (!playbook_page) return;
  PlaybookPage& p = *playbook_page;
  for (tk::Widget* widget : std::initializer_list<tk::Widget*>{
           p.playbook_holder.get(), p.playbook_canvas.get(), p.playbook_frame.get()})
    widget->configure({{"-background", bg}});
  const ButtonLook& back = workspace_palette(light).back;
  p.category_back_btn->set_palette(back.normal, back.active, bg, back.fg);
  // Playbook cards are repainted from the category, index and name they carry, without looking up
  // the catalog here.
  for (const auto& card : p.playbook_cards) {
    card->canvas->configure({{"-background", bg}});
    _paint_playbook_card(*card->canvas, card->category_key, card->playbook_index, card->name);
  }
}

}  // namespace velmar
