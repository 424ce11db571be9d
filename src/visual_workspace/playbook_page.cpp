/*
 * Builds two home pages of cards and the category page, whose playbook cards it also fills, lays
 * out, paints and opens. The home pages are CardPage objects driven by callbacks. On the category
 * page a row index picks a category, fill_playbook_page makes one canvas per name,
 * _layout_playbook_cards wraps them into columns and _paint_playbook_card draws each. The page
 * remembers its category by key, and playbook_cards_in_step_ ties its cards to the catalog
 * snapshot they were made from, so that a reload can rebuild them. _build_img2img_category has to
 * run before the page is filled.
 */
#include <algorithm>

#include "images/thumbnail_crop.h"
#include "rounded_widgets/rounded_shape.h"
#include "tk/dialogs.h"
#include "visual_workspace/scroll_region.h"
#include "visual_workspace/visual_workspace.h"
#include "workspace_logic/card_entries.h"
#include "workspace_logic/entry_routes.h"
#include "workspace_logic/grid_rules.h"

namespace velmar {

namespace {

/// The colours of a playbook card for a theme and the pointer.
struct PlaybookColours {
  std::string fill, border, title;
  // One grey level, used for red, green and blue alike behind the picture's rounded corners.
  std::uint8_t backdrop = 0;
};

// The backdrop repeats the fill shown without the pointer: 245 is 0xf5 and 41 is 0x29.
PlaybookColours playbook_colours(bool light, bool hover) {
  if (light) return {hover ? "#ffffff" : "#f5f5f5", hover ? "#9eb3c5" : "#cbd2d9", "#20252b", 245};
  return {hover ? "#353535" : "#292929", hover ? "#5b6672" : "#414141", "#f4f6f8", 41};
}

}  // namespace

void VisualWorkspace::_build_img2img_home() {
  CardPageSpec spec;
  spec.title = "图生图";
  spec.subtitle = "选择做法，开始创作";
  spec.view_to_top_always = true;
  spec.rows = [this] {
    const catalog::EntryTablesSnapshot tables = entry_tables();
    // Points at the rows but shares ownership of the whole snapshot, so the rows outlive a catalog
    // reload for as long as the page holds the pointer.
    return EntryRowsSnapshot(tables, &tables->IMG2IMG_METHODS);
  };
  spec.picture = [this](const std::string& key) {
    return category_card_picture(
        app_.catalog_view.catalog_maps ? app_.catalog_view.catalog_maps() : nullptr, key);
  };
  spec.asset_path = [this](std::string_view relative) {
    // A host without the callback yields an empty path instead of a call on an empty function,
    // which would throw.
    return app_.catalog_view.asset_path ? app_.catalog_view.asset_path(relative)
                                        : std::filesystem::path();
  };
  spec.open = [this](int index) { select_img2img(index); };
  spec.light = [this] { return light_theme(); };
  img2img_home_page = std::make_unique<CardPage>(page(kImg2imgHome), std::move(spec));
}

void VisualWorkspace::_layout_img2img_cards(std::optional<int> width) {
  // Does nothing until the page is built, so a layout request may come early.
  if (img2img_home_page) img2img_home_page->layout(width);
}

void VisualWorkspace::_paint_img2img_card(int index, bool hover) {
  if (img2img_home_page) img2img_home_page->paint(index, hover);
}

void VisualWorkspace::_build_free_mockup_home() {
  CardPageSpec spec;
  spec.title = "免费批量套图";
  spec.subtitle = "选择套图工具，开始制作";
  spec.view_to_top_always = false;
  spec.restyle_holder = true;
  spec.rows = [] {
    // The fixed tables live as long as the process: a pointer that owns nothing.
    return EntryRowsSnapshot(EntryRowsSnapshot(), &catalog::fixed_tables().FREE_MOCKUP_METHODS);
  };
  spec.picture = [](const std::string& key) { return free_mockup_card_picture(key); };
  spec.asset_path = [this](std::string_view relative) {
    return app_.catalog_view.asset_path ? app_.catalog_view.asset_path(relative)
                                        : std::filesystem::path();
  };
  spec.open = [this](int index) { _open_free_mockup(index); };
  spec.light = [this] { return light_theme(); };
  free_mockup_page = std::make_unique<CardPage>(page(kFreeMockupHome), std::move(spec));
  // A borrowed pointer into the page: it is valid only as long as this free_mockup_page lives.
  free_mockup_canvas = &free_mockup_page->canvas();
}

void VisualWorkspace::_layout_free_mockup_cards(std::optional<int> width) {
  if (free_mockup_page) free_mockup_page->layout(width);
}

void VisualWorkspace::_paint_free_mockup_card(int index, bool hover) {
  if (free_mockup_page) free_mockup_page->paint(index, hover);
}

void VisualWorkspace::_open_free_mockup(int index) {
  const auto& rows = catalog::fixed_tables().FREE_MOCKUP_METHODS;
  // The range is checked while the index is still signed; after the cast below, a negative one
  // would become a huge position.
  if (index < 0 || index >= static_cast<int>(rows.size())) return;
  tk::dialogs().message_box(
      nullptr, tk::MessageKind::info, rows[static_cast<std::size_t>(index)].title,
      "本版本先完成免费批量套图的入口和界面。\n实际网页版套图功能将在后续版本接入。");
}

void VisualWorkspace::_build_img2img_category() {
  tk::Widget& frame = page(kImg2imgCategory);
  // The page is assembled in a local and handed to the member only when complete, so an exception
  // midway leaves playbook_page as it was.
  auto built = std::make_unique<PlaybookPage>();
  PlaybookPage& p = *built;
  const std::string bg = _workspace_background(light_theme());
  p.top_bar = std::make_unique<tk::TtkFrame>(frame, tk::Options{{"-style", "PS.Workspace.TFrame"}});
  p.top_bar->grid(
      {{"-row", 0}, {"-column", 0}, {"-sticky", "ew"}, {"-pady", tk::Value::list({0, 12})}});
  const RoundedButtonOptions back = back_button_options();
  p.category_back_btn = std::make_unique<RoundedButton>(
      *p.top_bar, "← 返回上级目录", [this] { show_img2img_home(); }, back);
  p.category_back_btn->pack({{"-side", "left"}});
  p.playbook_title = std::make_unique<tk::TtkLabel>(
      *p.top_bar, tk::Options{{"-text", ""}, {"-style", "PS.WorkspaceTitle.TLabel"}});
  p.playbook_title->pack({{"-side", "left"}, {"-padx", 18}});
  const tk::Options plain{{"-background", bg}, {"-bd", 0}, {"-highlightthickness", 0}};
  p.playbook_holder = std::make_unique<tk::Frame>(frame, plain);
  p.playbook_holder->grid({{"-row", 1}, {"-column", 0}, {"-sticky", "nsew"}});
  // Only the canvas cell has weight, so it takes the spare space and the scrollbar keeps its own
  // width.
  p.playbook_holder->grid_columnconfigure(0, {{"-weight", 1}});
  p.playbook_holder->grid_rowconfigure(0, {{"-weight", 1}});
  p.playbook_canvas = std::make_unique<tk::Canvas>(*p.playbook_holder, plain);
  p.playbook_canvas->grid({{"-row", 0}, {"-column", 0}, {"-sticky", "nsew"}});
  p.playbook_scroll =
      std::make_unique<tk::TtkScrollbar>(*p.playbook_holder, tk::Options{{"-orient", "vertical"}});
  p.playbook_scroll->grid({{"-row", 0}, {"-column", 1}, {"-sticky", "ns"}});
  // The two commands close the loop: dragging the bar moves the canvas, and moving the canvas by
  // wheel or code updates the bar.
  p.playbook_scroll->configure({{"-command", p.playbook_canvas->path() + " yview"}});
  p.playbook_canvas->configure({{"-yscrollcommand", p.playbook_scroll->path() + " set"}});
  p.playbook_frame = std::make_unique<tk::Frame>(*p.playbook_canvas, plain);
  // The frame holding the cards is a single canvas item, so scrolling moves all cards together.
  // The item's id is kept because the layout sets its width.
  p.playbook_window = p.playbook_canvas->create(
      "window", {0, 0}, {{"-window", p.playbook_frame->path()}, {"-anchor", "nw"}});
  tk::Canvas* canvas = p.playbook_canvas.get();
  p.playbook_frame->bind("<Configure>",
                         [canvas, bar = p.playbook_scroll.get()](const tk::Event& event) {
                           fit_scroll_region(*canvas, *bar, event.width, event.height);
                         });
  // A resize wraps the cards again, using the width the event reports.
  canvas->bind("<Configure>",
               [this](const tk::Event& event) { _layout_playbook_cards(event.width); });
  // Tk reports the wheel as MouseWheel on some platforms and as buttons 4 and 5 on X11. An event
  // goes to the widget under the pointer, so canvas, frame and, later, each card need the binding.
  for (const char* wheel : {"<MouseWheel>", "<Button-4>", "<Button-5>"}) {
    for (tk::Widget* widget : std::initializer_list<tk::Widget*>{canvas, p.playbook_frame.get()})
      widget->bind(
          wheel, [this](const tk::Event& event) { return _scroll_playbook_canvas(event); },
          tk::BindMode::add);
  }
  playbook_page = std::move(built);
  playbook_cards_in_step_ = std::make_unique<CardsInStep<catalog::EntryTables>>(
      interp(), [this] { return entry_tables(); },
      [this](const catalog::EntryTables& tables, const CardEntryVisit& visit) {
        // Before a category is chosen no entries are visited, as the page shows none.
        if (playbook_page->category_key)
          visit_playbook_card_entries(tables, *playbook_page->category_key, visit);
      },
      [this] { remake_playbook_page(); });
  scroll_playbook_canvas = [this](const tk::Event& event) {
    return _scroll_playbook_canvas(event);
  };
}

void VisualWorkspace::_populate_img2img_category(int category_index) {
  if (!playbook_page) return;
  // An index out of range leaves both the current category and the cards on show untouched.
  if (category_index < 0 ||
      category_index >= static_cast<int>(entry_tables()->IMG2IMG_METHODS.size()))
    return;
  current_img2img_category = category_index;
  fill_playbook_page(category_index);
}

// Replaces the cards with those of the category at `row`, which the caller has checked. `view_top`
// is the scroll position to restore, as the fraction of the content above the view that Tk's yview
// uses.
void VisualWorkspace::fill_playbook_page(int row, const std::string& view_top) {
  PlaybookPage& p = *playbook_page;
  // The local snapshot keeps `category` valid to the end of the method, even if the catalog is
  // reloaded meanwhile.
  const catalog::EntryTablesSnapshot tables = entry_tables();
  const catalog::EntryRow& category = tables->IMG2IMG_METHODS[static_cast<std::size_t>(row)];
  p.playbook_title->configure({{"-text", category.title}});
  p.playbook_cards.clear();
  // The key is kept rather than the row, since a reload may move the category to another row.
  p.category_key = category.key;
  const std::vector<std::string> names = playbook_card_names(*tables, row);
  // Noted before the first paint, which checks the cards against the catalog.
  playbook_cards_in_step_->made_for(tables);
  const std::string bg = _workspace_background(light_theme());
  for (int i = 0; i < static_cast<int>(names.size()); ++i) {
    auto card = std::make_unique<PlaybookCard>();
    card->category_key = category.key;
    card->playbook_index = i;
    card->name = names[static_cast<std::size_t>(i)];
    card->canvas =
        std::make_unique<tk::Canvas>(*p.playbook_frame, tk::Options{{"-width", 290},
                                                                    {"-height", 326},
                                                                    {"-background", bg},
                                                                    {"-highlightthickness", 0},
                                                                    {"-bd", 0},
                                                                    {"-cursor", "hand2"}});
    // All cards start in row 0; the idle call below wraps them into columns.
    card->canvas->grid({{"-row", 0}, {"-column", i}, {"-padx", 6}, {"-pady", 6}});
    // The card stays at this address when its owning pointer moves into the vector, so the
    // handlers can keep the raw pointer.
    PlaybookCard* made = card.get();
    const auto paint = [this, made](bool hover) {
      _paint_playbook_card(*made->canvas, made->category_key, made->playbook_index, made->name,
                           hover);
    };
    // The click passes the position the card was made with; click_playbook_card translates it to
    // the current catalog.
    made->canvas->bind("<Button-1>", [this, i] { click_playbook_card(i); });
    made->canvas->bind("<Enter>", [paint] { paint(true); });
    made->canvas->bind("<Leave>", [paint] { paint(false); });
    made->canvas->bind("<Configure>", [paint] { paint(false); });
    for (const char* wheel : {"<MouseWheel>", "<Button-4>", "<Button-5>"})
      made->canvas->bind(
          wheel, [this](const tk::Event& event) { return _scroll_playbook_canvas(event); },
          tk::BindMode::add);
    // The card joins the list before it is painted: painting looks it up there to store its photo,
    // and would find no place for the picture otherwise.
    p.playbook_cards.push_back(std::move(card));
    paint(false);
  }
  // Idle time comes after Tk has worked out the geometry, so the canvas width is real. The
  // position is restored second because the layout scrolls to the top.
  after_idle([this, view_top] {
    _layout_playbook_cards();
    playbook_page->playbook_canvas->call({"yview", "moveto", view_top});
  });
}

void VisualWorkspace::remake_playbook_page() {
  PlaybookPage& p = *playbook_page;
  // The category is looked up again by key in the current tables; -1 stands for no category
  // chosen, or one that is gone.
  const int row =
      p.category_key ? row_of_key(entry_tables()->IMG2IMG_METHODS, *p.category_key) : -1;
  if (row >= 0) {
    // The view stays where the wheel left it, as far as the new cards reach.
    fill_playbook_page(row, p.playbook_canvas->call({"yview"}).as_strings().at(0));
    return;
  }
  // The category went with the reload: the page shows nothing until the next choice.
  p.playbook_cards.clear();
  p.playbook_title->configure({{"-text", ""}});
  p.category_key.reset();
  // The empty page is noted as made for the current tables too, so that it counts as up to date
  // with them.
  playbook_cards_in_step_->made_for(entry_tables());
}

void VisualWorkspace::click_playbook_card(int index) {
  // Maps the position at making to the one in the current tables; a card whose entry is gone gives
  // nothing, and the click is dropped.
  const std::optional<int> at = playbook_cards_in_step_->position_of(index);
  if (!at || !playbook_page->category_key) return;
  // A copy, because refilling or remaking the page changes the stored key.
  const std::string key = *playbook_page->category_key;
  const catalog::EntryTablesSnapshot tables = entry_tables();
  const std::vector<std::string> names =
      playbook_card_names(*tables, row_of_key(tables->IMG2IMG_METHODS, key));
  _open_img2img_playbook(key, *at, names.at(static_cast<std::size_t>(*at)));
}

tk::EventResult VisualWorkspace::_scroll_playbook_canvas(const tk::Event& event) {
  int step = 0;
  if (event.button == 4) {
    step = -3;
  } else if (event.button == 5) {
    step = 3;
  } else if (event.delta != 0) {
    // Only the sign of delta counts: 120 and 240 both scroll three units up.
    step = event.delta > 0 ? -3 : 3;
  }
  if (step != 0 && playbook_page)
    playbook_page->playbook_canvas->call({"yview", "scroll", step, "units"});
  // Ends the event here even when nothing moved, so later bindings do not scroll a second time.
  return tk::EventResult::stop;
}

// Arranges the cards in as many columns as the width allows and returns the view to the top.
// Without cards nothing changes, the scroll region included.
void VisualWorkspace::_layout_playbook_cards(std::optional<int> width) {
  if (!playbook_page || playbook_page->playbook_cards.empty()) return;
  PlaybookPage& p = *playbook_page;
  tk::Canvas& canvas = *p.playbook_canvas;
  // A width from the event is used as it is. A measured one is raised to at least 330, since Tk
  // reports 1 for a window not yet laid out.
  const int w = width ? *width : std::max(330, canvas.winfo_width());
  const int columns = playbook_columns(w);
  const std::string bg = _workspace_background(light_theme());
  for (int i = 0; i < static_cast<int>(p.playbook_cards.size()); ++i) {
    tk::Canvas& card = *p.playbook_cards[static_cast<std::size_t>(i)]->canvas;
    card.configure({{"-width", 290}, {"-height", 326}, {"-background", bg}});
    // With two columns, card 3 lands in row 1, column 1.
    card.grid({{"-row", i / columns}, {"-column", i % columns}, {"-padx", 6}, {"-pady", 6}});
  }
  // A row takes 338 pixels: the card's 326 plus 6 of padding above and below. Three rows make
  // 1014.
  const int content = rows_for(static_cast<int>(p.playbook_cards.size()), columns) * 338;
  canvas.itemconfigure(p.playbook_window, {{"-width", w}});
  fit_scroll_region(canvas, *p.playbook_scroll, w, content);
  canvas.call({"yview", "moveto", 0});
}

void VisualWorkspace::_paint_playbook_card(tk::Canvas& card, const std::string& category_key,
                                           int playbook_index, const std::string& name,
                                           bool hover) {
  // Cards made before a reload that changed what the page shows are made anew rather than
  // painted with what they no longer show.
  if (!playbook_cards_in_step_->paintable()) return;
  // Each paint starts from an empty canvas. Later items lie on top, so border, fill, title and
  // picture are created in that order.
  card.delete_items("all");
  const PlaybookColours c = playbook_colours(light_theme(), hover);
  // The border is a filled shape with the fill laid over it one pixel further in on every side,
  // its radius smaller by one to match.
  create_rounded(card, 1, 1, 289, 325, 12, {{"-fill", c.border}, {"-outline", ""}});
  create_rounded(card, 2, 2, 288, 324, 11, {{"-fill", c.fill}, {"-outline", ""}});
  card.create("text", {14, 14},
              {{"-text", name},
               {"-anchor", "nw"},
               {"-width", 260},
               {"-fill", c.title},
               {"-font", tk::Value::list({"Microsoft YaHei UI", 12, "bold"})}});
  // The first card shows a plus sign in a disc instead of a picture. The disc spans 116 to 174 and
  // 132 to 190, so its centre is 145, 161, where the sign is anchored.
  if (playbook_index == 0) {
    card.create("oval", {116, 132, 174, 190}, {{"-fill", "#d96f3f"}, {"-outline", ""}});
    card.create("text", {145, 161},
                {{"-text", "+"},
                 {"-anchor", "center"},
                 {"-fill", "#ffffff"},
                 {"-font", tk::Value::list({"Microsoft YaHei UI", 28})}});
    return;
  }
  if (!app_.catalog_view.asset_path) return;
  const catalog::CatalogMaps* maps =
      app_.catalog_view.catalog_maps ? app_.catalog_view.catalog_maps() : nullptr;
  const std::filesystem::path file =
      app_.catalog_view.asset_path(playbook_card_picture(maps, category_key, name));
  // With an error code the check returns false for a path that cannot be examined instead of
  // throwing outside the try block.
  std::error_code missing;
  if (file.empty() || !std::filesystem::is_regular_file(file, missing)) return;
  try {
    // 262 is the card's 290 less 14 on either side, matching the x of 14 where the picture is
    // placed.
    const PixelBuffer picture =
        rounded_thumbnail(file, 262, {c.backdrop, c.backdrop, c.backdrop}, 9);
    // Tk blanks an image item once its photo is deleted, so the photo is stored with the card that
    // owns this canvas. A repaint replaces the earlier photo, whose item is already gone.
    for (auto& made : playbook_page->playbook_cards) {
      if (made->canvas.get() != &card) continue;
      made->playbook_photo.emplace(tk::PhotoImage::from_rgba(
          interp(), picture.width, picture.height, picture.pixels.data()));
      card.create("image", {14, 44}, {{"-image", made->playbook_photo->name()}, {"-anchor", "nw"}});
    }
  } catch (const std::exception&) {
    // An unreadable picture: frame and title only.
  }
}

}  // namespace velmar
