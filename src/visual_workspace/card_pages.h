#pragma once

// The workspace's card pages. `CardPage` is one scrolling grid of 300 x 122 cards (title,
// subtitle, arrow mark, rounded 100 x 100 thumbnail) and serves both the image-to-image
// home page and the free-mockup page, which differ only in what `CardPageSpec` says.
// `PlaybookPage` holds the widgets of the category page, whose cards its owner makes.
// Event-loop thread only.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/tables.h"
#include "rounded_widgets/rounded_button.h"
#include "tk/photo.h"
#include "tk/timer.h"
#include "tk/widget.h"
#include "visual_workspace/cards_in_step.h"

namespace velmar {

/// One state of a card page's rows, shared with the tables that hold them and never changed.
using EntryRowsSnapshot = std::shared_ptr<const std::vector<catalog::EntryRow>>;

/// What makes one card page what it is.
struct CardPageSpec {
  std::string title;
  std::string subtitle;
  /// Whether every layout pass moves the view to the top (else only when the cards fit).
  bool view_to_top_always = true;
  /// Whether a theme change recolours the holder frame too.
  bool restyle_holder = false;
  /// The rows the cards show, as they stand now (never null): a pointer into the snapshot
  /// that holds them, so a read copies no row.
  std::function<EntryRowsSnapshot()> rows;
  /// The relative picture path of the card with a key.
  std::function<std::string(const std::string&)> picture;
  /// The file of a relative picture path under the asset roots.
  std::function<std::filesystem::path(std::string_view)> asset_path;
  /// Opens row i of the rows as they stand now.
  std::function<void(int)> open;
  /// Whether the light colours are painted.
  std::function<bool()> light;
};

/// What a card's picture was made for: a paint with the same file, modification time, size
/// and backing reuses the photo instead of decoding the file again.
struct CardPictureKey {
  std::filesystem::path file;
  std::filesystem::file_time_type modified{};
  int width = 0;
  int height = 0;
  int backing = 0;
  bool operator==(const CardPictureKey&) const = default;
};

/// The key of `file` at a size and backing; nullopt when the file's time cannot be read.
std::optional<CardPictureKey> card_picture_key(const std::filesystem::path& file, int width,
                                               int height, int backing);

/// The light or dark workspace background.
std::string workspace_background(bool light);

/// One card page in its page frame.
class CardPage : public tk::TimerOwner {
 public:
  /// Builds the page's widgets and one card per row in `page`; queues one layout pass, which
  /// does nothing when `page` is hidden by then (its first show lays it out). The cards
  /// follow the rows as they change (see `CardsInStep`).
  CardPage(tk::Widget& page, CardPageSpec spec);

  /// One layout pass; `width` is a `<Configure>` width, else the canvas's (at least 320).
  void layout(std::optional<int> width = std::nullopt);
  /// Paints card `index`; when the rows changed since the cards were made, the cards of the
  /// rows in force take their place at the next idle turn instead.
  void paint(int index, bool hover = false);
  /// The show's work: the cards are made anew when the rows they show changed since they
  /// were made, the window item goes to (0, 0), the view to the top and a layout pass is
  /// queued.
  void shown();
  /// Recolours the page for the theme and paints every card plain; nothing when the page
  /// already stands in the theme (it was built in it, or last restyled to it).
  void apply_theme();
  /// For the end of the window: cancels the page's layout passes and queued card remakes,
  /// which would reach widgets gone with it.
  void end();

  tk::Frame& holder() { return *holder_; }
  tk::Canvas& canvas() { return *canvas_; }
  tk::TtkScrollbar& scroll() { return *scroll_; }
  tk::Frame& cards_frame() { return *cards_frame_; }
  int window_item() const { return window_item_; }
  /// What keeps the cards in step with the rows (its timers are the queued remakes).
  const CardsInStep<std::vector<catalog::EntryRow>>& in_step() const { return in_step_; }
  std::vector<std::unique_ptr<tk::Canvas>> cards;
  /// The thumbnail each card shows.
  std::vector<std::optional<tk::PhotoImage>> thumb_photos;
  /// What each card's thumbnail was made for (empty beside an empty photo).
  std::vector<std::optional<CardPictureKey>> thumb_keys;

 private:
  void make_cards();
  /// Makes the cards anew for the rows in force and lays them out, the view kept.
  void remake();
  /// A click on card `index`: opens the row it shows, wherever that row stands now.
  void click(int index);

  CardPageSpec spec_;
  CardsInStep<std::vector<catalog::EntryRow>> in_step_;
  /// The theme the page's colours stand in (the cards' paints take the theme in force).
  bool styled_light_ = false;
  std::vector<std::unique_ptr<tk::Widget>> labels_;
  std::unique_ptr<tk::Frame> holder_;
  std::unique_ptr<tk::Canvas> canvas_;
  std::unique_ptr<tk::TtkScrollbar> scroll_;
  std::unique_ptr<tk::Frame> cards_frame_;
  int window_item_ = 0;
};

/// One playbook card and the values its callbacks were made with.
struct PlaybookCard {
  std::unique_ptr<tk::Canvas> canvas;
  std::string category_key;
  int playbook_index = 0;
  std::string name;
  /// The picture the card shows.
  std::optional<tk::PhotoImage> playbook_photo;
};

/// The category page's widgets.
struct PlaybookPage {
  std::unique_ptr<tk::TtkFrame> top_bar;
  std::unique_ptr<RoundedButton> category_back_btn;
  std::unique_ptr<tk::TtkLabel> playbook_title;
  std::unique_ptr<tk::Frame> playbook_holder;
  std::unique_ptr<tk::Canvas> playbook_canvas;
  std::unique_ptr<tk::TtkScrollbar> playbook_scroll;
  std::unique_ptr<tk::Frame> playbook_frame;
  int playbook_window = 0;
  std::vector<std::unique_ptr<PlaybookCard>> playbook_cards;
  /// The key of the category the page shows; none before the first choice and after that
  /// category went with a catalog reload.
  std::optional<std::string> category_key;
};

}  // namespace velmar
