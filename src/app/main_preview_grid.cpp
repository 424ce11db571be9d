/*
 * Shows pictures and videos as a wrapping grid of clickable cards in the scrolled result area. add
 * numbers a file and asks the worker for a thumbnail; the result is posted back through the grid's
 * road to landed, and show_ready turns what pending_ releases into cards. cards_, refs_ and paths_
 * run in parallel, oldest first, and must be changed together. Laying out and scrolling touch
 * widgets and so belong on the UI thread. The application's methods at the end create the grid and
 * forward to it, so the binding one has to run first.
 */
#include "app/main_preview_grid.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/product_image_app.h"
#include "base/errors.h"
#include "base/path_text.h"
#include "base/text.h"
#include "images/thumbnail.h"
#include "tk/mouse_wheel.h"
#include "visual_workspace/scroll_region.h"
#include "workspace_logic/grid_rules.h"

namespace velmar {

namespace {

/// The text colour of a card's number.
constexpr const char* kSequenceColour = "#0875d1";

std::string sequence_text(std::int64_t number) { return "第 " + std::to_string(number) + " 个"; }

}  // namespace

// Below the limit a new card goes to the end; at the limit slot 0, the oldest card, is used again.
// With a limit of 0 the first file still gets a card, as there is none to refill, and later ones
// replace it.
std::size_t preview_slot(std::size_t cards, std::int64_t limit) {
  return static_cast<std::int64_t>(cards) < limit ? cards : 0;
}

int preview_columns(int width, int widest_card) {
  // The 10 is the 5 pixels of grid padding on either side of a card. A view of 700 with a widest
  // card of 180 gives 700 / 190 = 3 columns; a view narrower than one card still gives 1.
  const int card_width = std::max(165, widest_card + 10);
  return std::max(1, width / card_width);
}

double preview_scroll_fraction(std::size_t count, int columns, std::size_t slot) {
  const std::size_t cols = static_cast<std::size_t>(std::max(1, columns));
  // Rounds the rows up: 10 cards in 3 columns take 4 rows. Slot 9 is in row 3 and gives 3 / 3 =
  // 1.0, the bottom; slot 4 is in row 1 and gives one third.
  const std::size_t rows = std::max<std::size_t>(1, (count + cols - 1) / cols);
  if (rows <= 1) return 0.0;
  const double row = static_cast<double>(slot / cols);
  return std::min(1.0, row / static_cast<double>(std::max<std::size_t>(1, rows - 1)));
}

bool preview_scroll_needed(int content_height, int view_height) {
  return scrollbar_needed(content_height, view_height);
}

MainPreviewGrid::MainPreviewGrid(tk::Interp& interp, ResultPreviewArea& area, Hooks hooks,
                                 std::shared_ptr<ThumbnailWorker> thumbnails,
                                 const tk::UiPoster& ui)
    : interp_(interp),
      area_(area),
      hooks_(std::move(hooks)),
      thumbnails_(std::move(thumbnails)),
      road_(ui) {}

MainPreviewGrid::~MainPreviewGrid() {
  // The road is closed first, so that a result already on its way cannot call landed on a grid
  // that is being taken apart; the requests still open are cancelled after that.
  road_.close();
  for (const std::uint64_t ticket : pending_.clear()) thumbnails_->cancel(ticket);
}

void MainPreviewGrid::bind_area() {
  ResultPreviewArea& area = area_;
  area.main_preview_frame().bind("<Configure>", [this] { update_scroll(); });
  area.main_preview_canvas().bind("<Configure>", [this](const tk::Event& event) { resize(event); });
  for (tk::Widget* widget : std::initializer_list<tk::Widget*>{&area.main_preview_canvas(),
                                                               &area.main_preview_frame()}) {
    tk::bind_mouse_wheel(*widget, [this](const tk::Event& event) { return scroll(event); });
  }
}

void MainPreviewGrid::add(const std::filesystem::path& path) {
  // The number is given when the file is added, not when its card appears, so a failed thumbnail
  // leaves a gap: 1, 3 after a failed 2.
  ++total_;
  ++revision_;
  PreviewItem item{.path = path, .number = total_, .is_video = is_video_path(path)};
  if (item.is_video) {
    pending_.finished_now(std::move(item), shared_video_tile());
  } else {
    try {
      // The worker's thread posts the result; the grid's road drops it once the grid is gone.
      const std::uint64_t ticket = thumbnails_->request(
          ThumbnailSpec{
              path, ThumbnailTreatment::fitted_rgb, {kPreviewThumbWidth, kPreviewThumbHeight}},
          [this, ui = road_.poster()](ThumbnailResult result) {
            ui.post([this, result = std::move(result)] { landed(result); });
          });
      pending_.requested(ticket, std::move(item));
    } catch (const std::exception& error) {
      // A request that throws becomes an entry without pixels, and show then writes its error to
      // the log.
      pending_.finished_now(std::move(item), nullptr, error.what());
    }
  }
  show_ready();
}

void MainPreviewGrid::landed(ThumbnailResult result) {
  if (!pending_.landed(std::move(result))) return;  // cleared meanwhile
  show_ready();
}

void MainPreviewGrid::show_ready() {
  for (const Pending& preview : pending_.take_ready()) show(preview);
}

void MainPreviewGrid::show(const Pending& preview) {
  const std::filesystem::path& path = preview.item.path;
  const bool is_video = preview.item.is_video;
  const std::int64_t number = preview.item.number;
  try {
    // The throw takes a failed thumbnail to the catch below, so it is logged like an error in
    // building the card and does not stop the other ready previews.
    if (!preview.pixels) throw Error(preview.error);
    ResultPreviewArea& area = area_;
    const PixelBuffer& pixels = *preview.pixels;
    tk::PhotoImage photo =
        tk::PhotoImage::from_rgb(interp_, pixels.width, pixels.height, pixels.pixels.data());
    std::size_t slot = preview_slot(cards_.size(), limit_);
    const std::string file_name = display_path_text(path.filename());
    if (slot < cards_.size()) {
      PreviewCard& card = *cards_[slot];
      card.path = path;
      card.number = number;
      card.is_video = is_video;
      // The label is given the new image before the old photo is replaced, so it does not name a
      // deleted one.
      card.image->configure({{"-image", photo.name()}});
      card.sequence->configure({{"-text", sequence_text(number)}});
      card.name->configure({{"-text", file_name}});
      refs_[slot] = std::move(photo);  // the old thumbnail is deleted
      paths_[slot] = path;
      // The refilled card moves to the end of all three lists.
      std::rotate(cards_.begin() + static_cast<std::ptrdiff_t>(slot),
                  cards_.begin() + static_cast<std::ptrdiff_t>(slot) + 1, cards_.end());
      // Numbers 4, 2, 3 become 2, 3, 4, which keeps the oldest at slot 0 for the next refill; a
      // list left unturned would pair cards with the photos of others.
      std::rotate(refs_.begin() + static_cast<std::ptrdiff_t>(slot),
                  refs_.begin() + static_cast<std::ptrdiff_t>(slot) + 1, refs_.end());
      std::rotate(paths_.begin() + static_cast<std::ptrdiff_t>(slot),
                  paths_.begin() + static_cast<std::ptrdiff_t>(slot) + 1, paths_.end());
      slot = cards_.size() - 1;
    } else {
      const int columns = columns_.value_or(1);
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
          *card->card, tk::Options{{"-text", sequence_text(number)},
                                   {"-foreground", std::string(kSequenceColour)}});
      card->sequence->pack({{"-pady", tk::Value::list({3, 0})}});
      card->name = std::make_unique<tk::TtkLabel>(
          *card->card, tk::Options{{"-text", file_name}, {"-width", 20}, {"-anchor", "center"}});
      card->name->pack();
      card->path = path;
      card->number = number;
      card->is_video = is_video;
      for (tk::Widget* widget :
           std::initializer_list<tk::Widget*>{card->card.get(), card->image.get()}) {
        tk::bind_mouse_wheel(*widget, [this](const tk::Event& event) { return scroll(event); });
      }
      cards_.push_back(std::move(card));
      refs_.push_back(std::move(photo));
      paths_.push_back(path);
    }
    // Bound after both branches, so a refilled card opens its new file and not the one it showed
    // before.
    cards_[slot]->image->bind("<Button-1>", [this, path] { hooks_.open_preview(path); });
    reflow();
    const double fraction = preview_scroll_fraction(paths_.size(), columns_.value_or(1), slot);
    // Tk lays the new row out only when it is idle, so moving the view right away would work with
    // the old scroll region.
    area.main_preview_canvas().after_idle([this, fraction] {
      area_.main_preview_canvas().call({"yview", "moveto", fraction});
    });
  } catch (const std::exception& error) {
    hooks_.log(std::string("添加预览失败：") + error.what());
  }
}

void MainPreviewGrid::reflow(std::optional<int> width) {
  if (cards_.empty()) return;
  // A canvas that has not been laid out yet reports a width of 1, which gives one column until its
  // first resize.
  const int view_width = width ? *width : area_.main_preview_canvas().winfo_width();
  int widest = 0;
  for (const auto& card : cards_) widest = std::max(widest, card->card->winfo_reqwidth());
  const int columns = preview_columns(view_width, widest);
  columns_ = columns;
  for (std::size_t i = 0; i < cards_.size(); ++i) {
    cards_[i]->card->grid(
        {{"-row", static_cast<int>(i) / columns}, {"-column", static_cast<int>(i) % columns}});
  }
}

void MainPreviewGrid::update_scroll() {
  ResultPreviewArea& area = area_;
  const std::vector<int> box = area.main_preview_canvas().bbox("all");
  const int content = box.size() == 4 ? box[3] - box[1] : 0;
  fit_scroll_region(area.main_preview_canvas(), area.main_preview_scroll(),
                    area.main_preview_canvas().winfo_width(), content);
}

tk::EventResult MainPreviewGrid::scroll(const tk::Event& event) {
  // A positive delta is a turn away from the user and moves the view up by three units. The stop
  // result keeps later bindings from handling the same turn again.
  area_.main_preview_canvas().call({"yview", "scroll", event.delta > 0 ? -3 : 3, "units"});
  return tk::EventResult::stop;
}

void MainPreviewGrid::resize(const tk::Event& event) {
  ResultPreviewArea& area = area_;
  // The frame inside the canvas does not take over the canvas width by itself. The scroll region
  // waits for the idle call, when the cards have been laid out in their new columns.
  area.main_preview_canvas().itemconfigure(area.main_preview_window(), {{"-width", event.width}});
  reflow(event.width);
  area.main_preview_canvas().after_idle([this] { update_scroll(); });
}

void MainPreviewGrid::clear() {
  ResultPreviewArea& area = area_;
  for (const std::uint64_t ticket : pending_.clear()) thumbnails_->cancel(ticket);
  cards_.clear();
  for (const std::string& child : area.main_preview_frame().winfo_children())
    interp_.call({"destroy", child});
  // The photos go after the labels that name them, and with total_ back at 0 the next file is
  // number 1 again.
  refs_.clear();
  paths_.clear();
  total_ = 0;
  ++revision_;
  area.main_preview_canvas().after_idle([this] { update_scroll(); });
}

void ProductImageApp::_bind_main_preview_area() {
  // The application and the grid share the worker, so the grid can still cancel its requests in
  // its destructor.
  thumbnail_worker_ = std::make_shared<ThumbnailWorker>(
      ThumbnailWorkerSettings{.decoder = thumbnail_decoder_,
                              .cache = std::make_shared<ThumbnailCache>(kThumbnailCacheBytes),
                              .threads = 2,
                              .name = "thumbnails"});
  MainPreviewGrid& grid = main_window_->hold_preview_grid(std::make_shared<MainPreviewGrid>(
      interp(), main_window_->panels().results(),
      MainPreviewGrid::Hooks{
          .open_preview = [this](const std::filesystem::path& path) { _open_media_preview(path); },
          .log = [this](std::string_view line) { log(line); }},
      thumbnail_worker_, ui_queue.poster()));
  grid.bind_area();
}

void ProductImageApp::_add_main_preview(const std::filesystem::path& path) {
  main_window_->preview_grid()->add(path);
}

void ProductImageApp::_reflow_main_previews(std::optional<int> width) {
  main_window_->preview_grid()->reflow(width);
}

void ProductImageApp::_update_main_preview_scroll() {
  main_window_->preview_grid()->update_scroll();
}

tk::EventResult ProductImageApp::_scroll_main_preview(const tk::Event& event) {
  return main_window_->preview_grid()->scroll(event);
}

void ProductImageApp::_resize_main_preview(const tk::Event& event) {
  main_window_->preview_grid()->resize(event);
}

void ProductImageApp::_clear_main_previews() { main_window_->preview_grid()->clear(); }

void ProductImageApp::_open_large_preview(const std::filesystem::path& path) {
  _open_media_preview(path);
}

}  // namespace velmar
