/*
 * Checks the preview grid and the media preview opened from it, first through the window-free
 * rules, then by driving a whole main window. The usual path is to write small files into a
 * temporary directory, request previews through the app, let them settle, and read the grid's
 * cards, photos and paths together with what Tk reports. Settling matters because a request only
 * counts at once, while its card appears after the decode has come back through the UI queue. The
 * decoding tests swap in a decoder that holds each picture until told, which makes the finishing
 * order a choice of the test. Tests of the media preview look up its windows by Tk class and
 * compare titles, button states and recorded dialogs.
 */
#include "app/main_preview_grid.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/main_window_test_support.h"
#include "app/media_preview.h"
#include "images/test_support.h"
#include "images/thumbnail_test_support.h"
#include "tk/toolkit_holdings.h"

namespace velmar {
namespace {

using testing::MainWindowFixture;

/// A small picture file for the grid.
std::filesystem::path picture(const TempDir& dir, const std::string& name) {
  // A 30 by 20 picture is smaller than the largest thumbnail, so its photo keeps its own size and
  // a test can tell it from the 145 by 135 video tile.
  return dir.write(name, test_images::png_of(test_images::solid(30, 20, {40, 80, 120})));
}

// Tk lists the images of the whole interpreter, the window's own included, so the number means
// something only when compared with an earlier count from the same interpreter.
int image_count(tk::Interp& interp) {
  return static_cast<int>(interp.call({"image", "names"}).as_strings().size());
}

// Tk answers with one flat list of option, value, option, value, hence the step of two. The bound
// `i + 1` keeps the value's index inside the list and also covers an empty list, which a widget
// not managed by grid gives; the result is then empty text.
std::string grid_option(tk::Interp& interp, tk::Widget& widget, const std::string& option) {
  const std::vector<std::string> info = interp.call({"grid", "info", widget.path()}).as_strings();
  for (std::size_t i = 0; i + 1 < info.size(); i += 2)
    if (info[i] == option) return info[i + 1];
  return {};
}

TEST(PreviewGridRules, VideoSuffixesSlotsColumnsAndScrollTarget) {
  // Only the last suffix counts and its case does not: "a.mp4.png" is a picture, "b.WebM" a video.
  // A bare "mp4" has no suffix at all, and ".mpeg" is not among the accepted ones.
  for (const auto& [name, video] : std::vector<std::pair<std::string, bool>>{{"a.mp4", true},
                                                                             {"a.MOV", true},
                                                                             {"a.m4v", true},
                                                                             {"b.WebM", true},
                                                                             {"a.jpg", false},
                                                                             {"a.mp4.png", false},
                                                                             {"mp4", false},
                                                                             {"a.mpeg", false}}) {
    EXPECT_EQ(is_video_path(name), video) << name;
  }
  // With a limit of 100, 99 cards still leave room, so the next goes to index 99. At 100 the grid
  // is full and index 0, the oldest, is refilled.
  EXPECT_EQ(preview_slot(0, 100), 0u);
  EXPECT_EQ(preview_slot(99, 100), 99u);
  EXPECT_EQ(preview_slot(100, 100), 0u);
  // Width, widest card frame → columns.
  struct Columns {
    int width, widest, columns;
  };
  // The divisor is the larger of 165 and the widest frame plus 10. A frame of 150 gives 160,
  // raised to 165, so 329 holds one column and 330 two. A frame of 160 gives 170, so 330 holds one
  // and 340 two. Width 1 would divide to 0 and is lifted to one column, and 1000 / 165 rounds down
  // to 6.
  for (const Columns& c : {Columns{1, 150, 1}, Columns{329, 150, 1}, Columns{330, 150, 2},
                           Columns{330, 160, 1}, Columns{340, 160, 2}, Columns{1000, 0, 6}}) {
    EXPECT_EQ(preview_columns(c.width, c.widest), c.columns) << c.width << " " << c.widest;
  }
  EXPECT_DOUBLE_EQ(preview_scroll_fraction(3, 4, 2), 0.0);  // one row
  // Nine cards in four columns make three rows, numbered 0 to 2. The fraction is the card's row
  // over the last row: slot 8 lies in row 2, giving 2 / 2, and slot 4 in row 1, giving 1 / 2.
  EXPECT_DOUBLE_EQ(preview_scroll_fraction(9, 4, 8), 1.0);  // last of three rows
  EXPECT_DOUBLE_EQ(preview_scroll_fraction(9, 4, 4), 0.5);
  EXPECT_DOUBLE_EQ(preview_scroll_fraction(5, 0, 4), 1.0);  // no columns counts as one
  // The limit itself does not count: 103 - 100 is exactly 3 and keeps the bar hidden, 104 - 100 is
  // 4 and shows it.
  EXPECT_FALSE(preview_scroll_needed(103, 100));
  EXPECT_TRUE(preview_scroll_needed(104, 100));
}

// Refilling must reuse the widgets of the oldest card, move that card to the end of all three
// lists and release its old photo. The test fills the grid to its limit of 100, then adds one more
// and compares both states.
TEST(PreviewGrid, TheHundredAndFirstPreviewRefillsTheOldestCard) {
  MainWindowFixture f;
  ProductImageApp& app = *f.app;
  TempDir dir;
  std::vector<std::filesystem::path> files;
  for (int i = 1; i <= 101; ++i) files.push_back(picture(dir, "p" + std::to_string(i) + ".png"));
  for (int i = 0; i < 100; ++i) app._add_main_preview(files[static_cast<std::size_t>(i)]);
  ASSERT_TRUE(f.settle_previews());
  // The widget path is copied as text before the next request, because afterwards the front of the
  // list is a different card.
  const std::string first_card = app.main_window().preview_grid()->cards().front()->card->path();
  const int images_at_100 = image_count(*f.interp);

  app._add_main_preview(files[100]);
  ASSERT_TRUE(f.settle_previews());
  ASSERT_EQ(app.main_window().preview_grid()->cards().size(), 100u);
  ASSERT_EQ(app.main_window().preview_grid()->refs().size(), 100u);
  ASSERT_EQ(app.main_window().preview_grid()->paths().size(), 100u);
  // The reference stays usable through the clicks below because the grid holds its cards by
  // pointer and nothing more is added here.
  PreviewCard& newest = *app.main_window().preview_grid()->cards().back();
  EXPECT_EQ(newest.card->path(), first_card);  // the same widgets, refilled
  EXPECT_EQ(newest.number, 101);
  EXPECT_EQ(newest.path, files[100]);
  EXPECT_EQ(newest.sequence->cget("-text").str(), "第 101 个");
  EXPECT_EQ(newest.name->cget("-text").str(), "p101.png");
  EXPECT_EQ(newest.image->cget("-image").str(),
            app.main_window().preview_grid()->refs().back().name());
  // The lists moved along with the cards: file 1 has gone, so file 2 is now in front, with number
  // 2.
  EXPECT_EQ(app.main_window().preview_grid()->paths().front(), files[1]);
  EXPECT_EQ(app.main_window().preview_grid()->paths().back(), files[100]);
  EXPECT_EQ(app.main_window().preview_grid()->cards().front()->number, 2);
  // One photo came and one went. A higher count would mean that the replaced thumbnail is still
  // alive in Tk.
  EXPECT_EQ(image_count(*f.interp), images_at_100);
  // The refilled card's click opens its new file, not the one it showed before.
  ASSERT_TRUE(f.show_window());
  f.interp->update();
  // The click goes through the widget's real binding, so a binding that still carried the file of
  // the first fill would open "p1.png" here.
  newest.image->event_generate("<Button-1>");
  // The title check inside the loop would pass unnoticed if no preview window existed, so the flag
  // records that one was found.
  bool opened_newest = false;
  for (const std::string& child : f.interp->call({"winfo", "children", "."}).as_strings()) {
    if (f.interp->call({"winfo", "class", child}).str() != "MediaPreview") continue;
    EXPECT_EQ(f.interp->call({"wm", "title", child}).str(), "p101.png");
    opened_newest = true;
  }
  EXPECT_TRUE(opened_newest);
  // Every card sits at the cell of its index.
  const int columns = app.main_window().preview_grid()->columns().value_or(1);
  // The index alone decides the cell: row is index / columns, column is the remainder. With four
  // columns, for example, index 57 lands in row 14, column 1. After the refill this holds only if
  // the cards were placed anew, since each moved one index forward.
  for (std::size_t i : {std::size_t{0}, std::size_t{57}, std::size_t{99}}) {
    tk::Widget& card = *app.main_window().preview_grid()->cards()[i]->card;
    EXPECT_EQ(grid_option(*f.interp, card, "-row"), std::to_string(static_cast<int>(i) / columns));
    EXPECT_EQ(grid_option(*f.interp, card, "-column"),
              std::to_string(static_cast<int>(i) % columns));
  }
}

// Memory must not grow with the number of requests. Fifty requests beyond the limit leave the
// images and the frame's 100 children as they were, while total and revision go on to 150.
TEST(PreviewGrid, ManyAddsKeepWidgetsAndImagesBounded) {
  MainWindowFixture f;
  ProductImageApp& app = *f.app;
  TempDir dir;
  const auto a = picture(dir, "a.png");
  const auto b = picture(dir, "b.png");
  for (int i = 0; i < 100; ++i) app._add_main_preview(i % 2 ? a : b);
  ASSERT_TRUE(f.settle_previews());
  const int images_at_100 = image_count(*f.interp);
  for (int i = 0; i < 50; ++i) app._add_main_preview(i % 2 ? a : b);
  ASSERT_TRUE(f.settle_previews());
  EXPECT_EQ(image_count(*f.interp), images_at_100);
  EXPECT_EQ(app.main_window().panels().results().main_preview_frame().winfo_children().size(),
            100u);
  EXPECT_EQ(app.main_window().preview_grid()->total(), 150);
  EXPECT_EQ(app.main_window().preview_grid()->revision(), 150);
}

// Numbers belong to requests, not to cards. Four pictures take 1 to 4, the missing file takes 5
// without getting a card, and the first video becomes 6 although its card sits at index 4.
TEST(PreviewGrid, FailuresUseUpANumberAndVideosGetTheTile) {
  MainWindowFixture f;
  ProductImageApp& app = *f.app;
  TempDir dir;
  const auto good = picture(dir, "good.png");
  for (int i = 0; i < 4; ++i) app._add_main_preview(good);
  app._add_main_preview(dir / "missing.png");
  ASSERT_TRUE(f.settle_previews());
  EXPECT_EQ(app.main_window().preview_grid()->cards().size(), 4u);
  EXPECT_EQ(app.main_window().preview_grid()->revision(), 5);
  EXPECT_NE(f.logged().find("添加预览失败："), std::string::npos);
  // Neither clip exists on disk, so getting a card at all shows that a video's file is not opened.
  // The two suffixes also differ in case.
  app._add_main_preview(dir / "clip.MOV");   // missing, never read
  app._add_main_preview(dir / "clip.webm");  // missing, never read
  ASSERT_TRUE(f.settle_previews());
  ASSERT_EQ(app.main_window().preview_grid()->cards().size(), 6u);
  EXPECT_EQ(app.main_window().preview_grid()->cards()[4]->number, 6);
  EXPECT_EQ(app.main_window().preview_grid()->cards()[4]->sequence->cget("-text").str(), "第 6 个");
  EXPECT_TRUE(app.main_window().preview_grid()->cards()[4]->is_video);
  EXPECT_TRUE(app.main_window().preview_grid()->cards()[5]->is_video);
  EXPECT_FALSE(app.main_window().preview_grid()->cards()[0]->is_video);
  EXPECT_EQ(app.main_window().preview_grid()->refs()[4].width(), 145);
  EXPECT_EQ(app.main_window().preview_grid()->refs()[4].height(), 135);
  // A corner pixel of the drawn tile tells it from a decoded picture, whose colour in these tests
  // is a different one.
  EXPECT_EQ(app.main_window().preview_grid()->refs()[4].pixel(0, 0),
            (tk::Rgba{0x20, 0x29, 0x38, 255}));
  EXPECT_EQ(app.main_window().preview_grid()->refs()[0].width(),
            30);  // small pictures are not enlarged
  // Seven requests, the failed one included, raised the revision seven times.
  EXPECT_EQ(app.main_window().preview_grid()->revision(), 7);
  // The same path twice makes two cards.
  EXPECT_EQ(app.main_window().preview_grid()->paths()[0],
            app.main_window().preview_grid()->paths()[1]);
}

// Clearing has to undo cards, files, child widgets and photos together, and restart the numbers,
// while the revision goes on rising so that a reader can notice the change.
TEST(PreviewGrid, ClearRestartsAtNumberOneInTheFirstCell) {
  MainWindowFixture f;
  ProductImageApp& app = *f.app;
  TempDir dir;
  const auto file = picture(dir, "a.png");
  for (int i = 0; i < 3; ++i) app._add_main_preview(file);
  ASSERT_TRUE(f.settle_previews());
  const int images_before = image_count(*f.interp);
  app._clear_main_previews();
  EXPECT_TRUE(app.main_window().preview_grid()->cards().empty());
  EXPECT_TRUE(app.main_window().preview_grid()->paths().empty());
  EXPECT_TRUE(app.main_window().panels().results().main_preview_frame().winfo_children().empty());
  // Each of the three cards had its own photo, though all show the same file, so exactly three
  // images disappear.
  EXPECT_EQ(image_count(*f.interp), images_before - 3);
  // Three additions and one clear make 4; unlike the total, the revision is not reset.
  EXPECT_EQ(app.main_window().preview_grid()->revision(), 4);
  app._add_main_preview(file);
  ASSERT_TRUE(f.settle_previews());
  ASSERT_EQ(app.main_window().preview_grid()->cards().size(), 1u);
  EXPECT_EQ(app.main_window().preview_grid()->cards()[0]->number, 1);
  EXPECT_EQ(grid_option(*f.interp, *app.main_window().preview_grid()->cards()[0]->card, "-row"),
            "0");
  EXPECT_EQ(grid_option(*f.interp, *app.main_window().preview_grid()->cards()[0]->card, "-column"),
            "0");
}

// The expected widths are computed from the cards' measured size, because the width of a card
// depends on the fonts in use.
TEST(PreviewGrid, ReflowPlacesCardsByTheWidth) {
  MainWindowFixture f;
  ProductImageApp& app = *f.app;
  app._reflow_main_previews(1000);  // no cards: nothing changes
  // The column count stays absent, not 1, until a reflow finds a card; readers have to supply the
  // 1 themselves.
  EXPECT_FALSE(app.main_window().preview_grid()->columns().has_value());
  TempDir dir;
  const auto file = picture(dir, "a.png");
  app._add_main_preview(file);  // placed at (0, 0); the reflow of its card sets the count
  ASSERT_TRUE(f.settle_previews());
  EXPECT_EQ(app.main_window().preview_grid()->columns(), 1);
  for (int i = 0; i < 6; ++i) app._add_main_preview(file);
  ASSERT_TRUE(f.settle_previews());
  // Requested widths are known only after Tk has done its pending layout, so the update comes
  // before measuring.
  f.interp->update();
  int widest = 0;
  for (const auto& card : app.main_window().preview_grid()->cards())
    widest = std::max(widest, card->card->winfo_reqwidth());
  // The same divisor as in `preview_columns`: the widest frame plus 10, but at least 165.
  const int card_width = std::max(165, widest + 10);
  // One pixel short of three cards gives two columns, the exact width three, and 10 pixels the
  // minimum of one. The fifth card, index 4, then moves to row 2 column 0, row 1 column 1 and row
  // 4 column 0.
  for (const auto& [width, columns] :
       std::vector<std::pair<int, int>>{{card_width * 3 - 1, 2}, {card_width * 3, 3}, {10, 1}}) {
    app._reflow_main_previews(width);
    EXPECT_EQ(app.main_window().preview_grid()->columns(), columns) << width;
    tk::Widget& fifth = *app.main_window().preview_grid()->cards()[4]->card;
    EXPECT_EQ(grid_option(*f.interp, fifth, "-row"), std::to_string(4 / columns));
    EXPECT_EQ(grid_option(*f.interp, fifth, "-column"), std::to_string(4 % columns));
    EXPECT_EQ(grid_option(*f.interp, fifth, "-sticky"), "n");
    EXPECT_EQ(grid_option(*f.interp, fifth, "-padx"), "5");
  }
  // A resize of the canvas widens the inner frame's window item and reflows at its width.
  tk::Event resized;
  // Only the width of the event is set, since that is what the resize works from. Four whole card
  // widths must give four columns.
  resized.width = card_width * 4;
  app._resize_main_preview(resized);
  ResultPreviewArea& area = app.main_window().panels().results();
  EXPECT_EQ(area.main_preview_canvas().itemcget(area.main_preview_window(), "-width").str(),
            std::to_string(card_width * 4));
  EXPECT_EQ(app.main_window().preview_grid()->columns(), 4);
}

/// A main window whose preview pictures decode through a held decoder; every held decode
/// is let go at the end, so that no worker thread stays held.
struct HeldPreviews {
  // Only the decoder is replaced; the rest of the environment keeps its defaults.
  static AppEnvironment environment(std::shared_ptr<ThumbnailDecoder> decoder) {
    AppEnvironment out;
    out.thumbnail_decoder = std::move(decoder);
    return out;
  }
  // The destructor body runs before the members are destroyed, so held decodes are released while
  // the window still exists, even when a test stopped early at a failed assertion.
  ~HeldPreviews() { decoder->let_all_go(); }

  /// Runs the event loop and the queue pump until `done` (at most thirty seconds).
  bool pump_until(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      f.interp->update();
      f.app->_drain_log_queue();
      if (done()) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  /// Waits (without running the event loop) until `results` decode results are queued
  /// for the event loop, then runs one pass of the pump.
  bool wait_results(std::size_t results) {
    // Not running the event loop is the point: the caller knows that the results had arrived and
    // that exactly one drain has then handled them. A check that no card appeared therefore means
    // it was held back, not merely late.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (f.app->window_ui_queue().size() < results) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    f.app->_drain_log_queue();
    return true;
  }

  // This member must stay before `f`. Members are built in order, and the fixture's initializer
  // passes the decoder on; it is also destroyed after the fixture.
  std::shared_ptr<test_images::HeldThumbnailDecoder> decoder =
      std::make_shared<test_images::HeldThumbnailDecoder>();
  MainWindowFixture f{std::nullopt, {}, environment(decoder)};
};

std::vector<std::filesystem::path> card_paths(const MainPreviewGrid& grid) {
  std::vector<std::filesystem::path> out;
  for (const auto& card : grid.cards()) out.push_back(card->path);
  return out;
}

// A decode on the event loop's own thread would block here for as long as the decoder holds the
// picture. A Tk timer that fires meanwhile shows that the loop is free.
TEST(PreviewGridDecoding, TheEventLoopRunsWhileAPictureIsStillDecoding) {
  HeldPreviews h;
  ProductImageApp& app = *h.f.app;
  TempDir dir;
  const auto file = picture(dir, "a.png");
  app._add_main_preview(file);
  // The request counts at once; the picture is decoded elsewhere.
  EXPECT_EQ(app.main_window().preview_grid()->total(), 1);
  EXPECT_EQ(app.main_window().preview_grid()->revision(), 1);
  // Once the decode is known to have begun, the rest of the test runs while it is in progress and
  // not merely queued.
  ASSERT_TRUE(h.decoder->wait_started(file));
  h.f.interp->call({"set", "::ticked", 0});
  // The timer script can run only from inside the event loop, so the variable turning 1 is proof
  // of a working pass.
  h.f.interp->call({"after", 1, "set ::ticked 1"});
  ASSERT_TRUE(h.pump_until([&] { return h.f.interp->call({"set", "::ticked"}).str() == "1"; }));
  EXPECT_TRUE(app.main_window().preview_grid()->cards().empty());
  EXPECT_TRUE(app.main_window().preview_grid()->paths().empty());
  EXPECT_EQ(app.main_window().preview_grid()->pending(), 1u);
  // Still no decode finished, so the timer ran during the decode and not after it.
  EXPECT_EQ(h.decoder->finished(), 0);
  h.decoder->let_go(file);
  ASSERT_TRUE(h.f.settle_previews());
  ASSERT_EQ(app.main_window().preview_grid()->cards().size(), 1u);
  EXPECT_EQ(app.main_window().preview_grid()->cards()[0]->number, 1);
  EXPECT_EQ(app.main_window().preview_grid()->cards()[0]->sequence->cget("-text").str(), "第 1 个");
  EXPECT_EQ(app.main_window().preview_grid()->refs()[0].width(), 30);
  EXPECT_EQ(app.main_window().preview_grid()->paths(), std::vector<std::filesystem::path>{file});
}

// The first request holds back all later ones, even those already done, so that cards appear in
// request order and not in the order of the decodes.
TEST(PreviewGridDecoding, CardsFollowTheRequestsWhenDecodesFinishOutOfOrder) {
  HeldPreviews h;
  ProductImageApp& app = *h.f.app;
  TempDir dir;
  const auto a = picture(dir, "a.png");
  const auto b = picture(dir, "b.png");
  const auto c = picture(dir, "c.png");
  for (const auto& file : {a, b, c}) app._add_main_preview(file);
  app._add_main_preview(dir / "clip.mp4");  // a video needs no decode, yet waits its turn
  ASSERT_TRUE(h.decoder->wait_started(a));
  // The pictures are released in reverse, last first, while the first one stays held.
  h.decoder->let_go(c);
  h.decoder->let_go(b);
  // Whatever has landed by now waits behind the first picture, so there is no card yet, though the
  // total already counts all four requests.
  ASSERT_TRUE(h.wait_results(2));
  EXPECT_TRUE(app.main_window().preview_grid()->cards().empty());
  EXPECT_TRUE(app.main_window().preview_grid()->paths().empty());
  EXPECT_EQ(app.main_window().preview_grid()->total(), 4);
  EXPECT_EQ(app.main_window().preview_grid()->revision(), 4);
  // Releasing the first picture lets the whole queue through: the four cards come out as a, b, c,
  // clip with numbers 1 to 4.
  h.decoder->let_go(a);
  ASSERT_TRUE(h.f.settle_previews());
  const std::vector<std::filesystem::path> expected = {a, b, c, dir / "clip.mp4"};
  EXPECT_EQ(card_paths(*app.main_window().preview_grid()), expected);
  EXPECT_EQ(app.main_window().preview_grid()->paths(), expected);
  for (std::size_t i = 0; i < 4; ++i)
    EXPECT_EQ(app.main_window().preview_grid()->cards()[i]->number,
              static_cast<std::int64_t>(i) + 1);
}

// A failure has to wait its turn like a success. If it were skipped on arrival, or the next
// picture shown early, the numbers or the order of cards and log lines would change.
TEST(PreviewGridDecoding, AFailingPictureUsesUpItsNumberWhenTheNextFinishesFirst) {
  HeldPreviews h;
  ProductImageApp& app = *h.f.app;
  TempDir dir;
  std::vector<std::filesystem::path> files;
  for (int i = 1; i <= 6; ++i) files.push_back(picture(dir, "p" + std::to_string(i) + ".png"));
  for (int i = 0; i < 4; ++i) {
    app._add_main_preview(files[static_cast<std::size_t>(i)]);
    h.decoder->let_go(files[static_cast<std::size_t>(i)]);
  }
  ASSERT_TRUE(h.f.settle_previews());
  ASSERT_EQ(app.main_window().preview_grid()->cards().size(), 4u);
  // The failure is arranged before the request is made, so the decode cannot start with the
  // ordinary outcome. The file itself is a good picture; only the decoder reports it as failed.
  h.decoder->fail(files[4]);
  app._add_main_preview(files[4]);
  app._add_main_preview(files[5]);
  ASSERT_TRUE(h.decoder->wait_started(files[4]));
  // The sixth picture finishes while the fifth is still held, so the grid stays at four cards.
  h.decoder->let_go(files[5]);
  ASSERT_TRUE(h.wait_results(1));
  EXPECT_EQ(app.main_window().preview_grid()->cards().size(), 4u);
  // The failing decode also has to be let go. Its log line comes first, then the sixth picture
  // gets its card at index 4 with number 6.
  h.decoder->let_go(files[4]);
  ASSERT_TRUE(h.f.settle_previews());
  ASSERT_EQ(app.main_window().preview_grid()->cards().size(), 5u);
  EXPECT_EQ(app.main_window().preview_grid()->cards()[4]->number, 6);
  EXPECT_EQ(app.main_window().preview_grid()->cards()[4]->sequence->cget("-text").str(), "第 6 个");
  EXPECT_EQ(app.main_window().preview_grid()->paths().back(), files[5]);
  EXPECT_EQ(app.main_window().preview_grid()->total(), 6);
  EXPECT_EQ(app.main_window().preview_grid()->revision(), 6);
  EXPECT_NE(h.f.logged().find("添加预览失败：图片无法读取：p5.png"), std::string::npos);
}

// A clear has to forget requests under way, otherwise a picture of the old run would turn up among
// the new ones.
TEST(PreviewGridDecoding, APictureStillDecodingAtAClearNeverGetsACard) {
  HeldPreviews h;
  ProductImageApp& app = *h.f.app;
  TempDir dir;
  const auto old_file = picture(dir, "old.png");
  const auto new_file = picture(dir, "new.png");
  app._add_main_preview(old_file);
  ASSERT_TRUE(h.decoder->wait_started(old_file));
  app._clear_main_previews();
  // The clear empties the pending list at once, without waiting for the decode that is still held.
  EXPECT_EQ(app.main_window().preview_grid()->pending(), 0u);
  h.decoder->let_go(old_file);
  // The late result does reach the UI queue and is handled there, but it finds no request waiting
  // for it and makes no card.
  ASSERT_TRUE(h.wait_results(1));
  EXPECT_TRUE(app.main_window().preview_grid()->cards().empty());
  app._add_main_preview(new_file);
  h.decoder->let_go(new_file);
  ASSERT_TRUE(h.f.settle_previews());
  EXPECT_EQ(card_paths(*app.main_window().preview_grid()),
            std::vector<std::filesystem::path>{new_file});
  EXPECT_EQ(app.main_window().preview_grid()->cards()[0]->number, 1);
  // Addition, clear and addition again: three changes, while the number restarted at 1.
  EXPECT_EQ(app.main_window().preview_grid()->revision(), 3);
}

// Closing the program must not hang on a slow picture. The window is destroyed while the decode is
// held, and the count of finished decodes shows whether the destruction waited for it.
TEST(PreviewGridDecoding, TheWindowEndsWithoutWaitingForAPictureStillDecoding) {
  HeldPreviews h;
  TempDir dir;
  const auto file = picture(dir, "a.png");
  h.f.app->_add_main_preview(file);
  ASSERT_TRUE(h.decoder->wait_started(file));
  // Set up just before the window is destroyed and disarmed after the check, so it covers the one
  // step that could wait for the held decode.
  test_images::HeldDecodeRescue rescue(h.decoder);
  h.f.app.reset();
  EXPECT_EQ(h.decoder->finished(), 0) << "the window's end waited for the picture's decode";
  rescue.disarm();
  // The decode's late result finds no window to land in.
  h.decoder->let_all_go();
}

/// Shows the main window on its editor page, where the preview grid lies.
void show_editor_page(MainWindowFixture& f) {
  // The helper returns void because the fatal assertions of GoogleTest need that. A failed one
  // leaves only this helper, not the test that called it.
  f.app->workspace().show_editor();
  ASSERT_TRUE(f.show_window());
  f.interp->update();
}

TEST(PreviewGrid, TheScrollBarShowsOnlyBeyondThreePixels) {
  MainWindowFixture f;
  ProductImageApp& app = *f.app;
  show_editor_page(f);
  ResultPreviewArea& area = app.main_window().panels().results();
  f.interp->update();
  const int view = area.main_preview_canvas().winfo_height();
  // A canvas that has not been laid out reports a height of 1, so this makes sure that the heights
  // below are built on a real view.
  ASSERT_GT(view, 10);
  // Without this the frame would shrink or grow to fit its children and ignore the height
  // configured below.
  f.interp->call({"grid", "propagate", area.main_preview_frame().path(), 0});
  // The order matters: the last case, equal height, comes after the bar was shown and so checks
  // that it is taken away again.
  for (const auto& [extra, shown] :
       std::vector<std::pair<int, bool>>{{3, false}, {4, true}, {0, false}}) {
    area.main_preview_frame().configure({{"-height", view + extra}, {"-width", 50}});
    f.interp->update();
    app._update_main_preview_scroll();
    EXPECT_EQ(f.manager(&area.main_preview_scroll()), shown ? "grid" : "") << extra;
  }
}

// Both the canvas and the thumbnails on it must react to the wheel buttons, and the event must end
// there, since bindings further along would otherwise act on it as well.
TEST(PreviewGrid, WheelButtonsScrollAndGoNoFurther) {
  MainWindowFixture f;
  ProductImageApp& app = *f.app;
  show_editor_page(f);
  TempDir dir;
  const auto file = picture(dir, "a.png");
  for (int i = 0; i < 40; ++i) app._add_main_preview(file);
  ASSERT_TRUE(f.settle_previews());
  f.interp->update();
  ResultPreviewArea& area = app.main_window().panels().results();
  // Starting part of the way down leaves room to move in both directions.
  area.main_preview_canvas().call({"yview", "moveto", 0.3});
  f.interp->call({"set", "::reached", 0});
  // Tk runs the bindings for "all" after those of the widget, so this variable stays 0 only if the
  // grid's handler stopped the event.
  f.interp->call({"bind", "all", "<Button-4>", "set ::reached 1"});
  // The view is reported as two fractions, top and bottom edge; the first one falls when scrolling
  // up and rises when scrolling down.
  auto top = [&] { return area.main_preview_canvas().call({"yview"}).as_list()[0].as_double(); };
  const double start = top();
  tk::Widget& label = *app.main_window().preview_grid()->cards()[3]->image;
  for (tk::Widget* target : {static_cast<tk::Widget*>(&area.main_preview_canvas()), &label}) {
    const double before = top();
    target->event_generate("<Button-4>");
    EXPECT_LT(top(), before) << target->path();
    const double up = top();
    target->event_generate("<Button-5>");
    EXPECT_GT(top(), up) << target->path();
  }
  // A wheel delta of 0 scrolls down too.
  const double before_zero = top();
  tk::Event zero;
  // The default event has no wheel movement, and only a positive delta would scroll up, so the
  // view moves down and the event still ends.
  EXPECT_EQ(app._scroll_main_preview(zero), tk::EventResult::stop);
  EXPECT_GT(top(), before_zero);
  EXPECT_GT(start, 0.0);
  EXPECT_EQ(f.interp->call({"set", "::reached"}).str(), "0");
  f.interp->call({"bind", "all", "<Button-4>", ""});
}

// Looks only at direct children of the main window and recognises a preview by its Tk class, so
// windows of other kinds are not counted.
std::vector<std::string> media_windows(tk::Interp& interp) {
  std::vector<std::string> out;
  for (const std::string& child : interp.call({"winfo", "children", "."}).as_strings())
    if (interp.call({"winfo", "class", child}).str() == "MediaPreview") out.push_back(child);
  return out;
}

// The second card is clicked so that a binding fixed to the first or newest-at-the-time file would
// show in the title. No dialog may have been raised on the way.
TEST(PreviewGrid, AClickOnAThumbnailOpensTheMediaPreview) {
  MainWindowFixture f;
  ProductImageApp& app = *f.app;
  ASSERT_TRUE(f.show_window());
  TempDir dir;
  app._add_main_preview(picture(dir, "first.png"));
  app._add_main_preview(picture(dir, "second.png"));
  ASSERT_TRUE(f.settle_previews());
  f.interp->update();
  app.main_window().preview_grid()->cards()[1]->image->event_generate("<Button-1>");
  const std::vector<std::string> windows = media_windows(*f.interp);
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(f.interp->call({"wm", "title", windows[0]}).str(), "second.png");
  EXPECT_EQ(f.interp->call({"wm", "minsize", windows[0]}).str(), "640 480");
  EXPECT_TRUE(f.dialogs.calls.empty());
}

TEST(PreviewGrid, ANameInAnotherEncodingIsShownInItsCharacters) {
  MainWindowFixture f;
  ProductImageApp& app = *f.app;
  TempDir dir;
  // "杯子_1.png" in GBK, as an archive unpacked on Linux leaves it.
  const auto file = picture(dir, "\xB1\xAD\xD7\xD3_1.png");
  // The path keeps its raw bytes, which are what the file system needs to find the file. Only the
  // texts shown, on the card and in the preview's title, are converted, and both must agree.
  app._add_main_preview(file);
  ASSERT_TRUE(f.settle_previews());
  const std::string shown = "杯子_1.png";
  ASSERT_EQ(app.main_window().preview_grid()->cards().size(), 1u);
  EXPECT_EQ(app.main_window().preview_grid()->cards()[0]->name->cget("-text").str(), shown);
  MediaPreviewWindow* win = app.open_media_preview_window(file);
  ASSERT_NE(win, nullptr);
  EXPECT_EQ(f.interp->call({"wm", "title", win->path()}).str(), shown);
}

// The sequence takes the cards of the opened file's kind, sorted by number, and appends the file
// if no card has it. Opening c.png gives b (1), a (3), c (4) and index 2; the video with number 2
// is left out.
TEST(MediaPreviewRules, SequenceOfTheSameKindByNumber) {
  const std::vector<MediaCardFacts> cards = {{"/r/a.png", 3, false},
                                             {"/r/b.png", 1, false},
                                             {"/r/v.mp4", 2, true},
                                             {"/r/c.png", 4, false},
                                             {"", 5, false}};
  struct Case {
    std::filesystem::path file;
    std::vector<std::filesystem::path> paths;
    std::size_t index;
  };
  const Case cases[] = {
      {"/r/c.png", {"/r/b.png", "/r/a.png", "/r/c.png"}, 2},
      {"/r/b.png", {"/r/b.png", "/r/a.png", "/r/c.png"}, 0},
      {"/other/x.jpg", {"/r/b.png", "/r/a.png", "/r/c.png", "/other/x.jpg"}, 3},
      {"/r/v.mp4", {"/r/v.mp4"}, 0},
      {"/r/w.MOV", {"/r/v.mp4", "/r/w.MOV"}, 1},
  };
  // For "/other/x.jpg" the three pictures come first and the file is added at index 3. "/r/w.MOV"
  // has no card either, so its kind comes from the suffix, and it follows v.mp4 at index 1.
  for (const Case& c : cases) {
    const MediaSequence sequence = media_sequence(cards, c.file);
    EXPECT_EQ(sequence.paths, c.paths) << c.file;
    EXPECT_EQ(sequence.index, c.index) << c.file;
  }
  EXPECT_EQ(media_sequence({}, "/x.png").paths, std::vector<std::filesystem::path>{"/x.png"});
}

// The preview has to step in the order of the page it was opened from. The two pages sort the same
// three files in opposite directions, so using the grid's order would leave the next button
// disabled at the start.
TEST(MediaPreview, TheWorksPageStepsInTheOrderItShowsItsTiles) {
  MainWindowFixture f;
  ProductImageApp& app = *f.app;
  tk::Interp& in = *f.interp;
  TempDir dir;
  // Three results saved oldest first, as a run saves them: the works page shows the
  // newest first, the result grid the oldest first.
  std::vector<std::filesystem::path> saved;
  for (int i = 0; i < 3; ++i) {
    // Times are set explicitly, one second apart, because files written in quick succession could
    // share a time stamp. Only their order matters, not the moment they name.
    saved.push_back(picture(dir, "作品" + std::to_string(i) + ".png"));
    std::filesystem::last_write_time(
        saved.back(), std::filesystem::file_time_type(std::chrono::seconds(1'700'000'000 + i)));
    app._add_main_preview(saved.back());
  }
  ASSERT_TRUE(f.settle_previews());
  app.main_window().vars().output_dir_var.set(dir.path().string());
  app.workspace().show_all_works();
  in.update();
  const std::vector<std::string> tiles = app.workspace().all_works_inner().winfo_children();
  ASSERT_EQ(tiles.size(), 3u);
  // The picture is taken to be the tile's first child; `at` throws if the tile has none.
  const auto tile_picture = [&in](const std::string& tile) {
    return in.call({"winfo", "children", tile}).as_strings().at(0);
  };
  // A tile opens the preview once its picture has landed from the thumbnail worker (it
  // then shows the hand).
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The deadline only ends the wait. If the picture never lands, the click below opens nothing and
  // the check for a window fails.
  while (in.call({tile_picture(tiles[0]), "cget", "-cursor"}).str() != "hand2" &&
         std::chrono::steady_clock::now() < end) {
    app._drain_log_queue();
    in.update();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  in.call({"event", "generate", tile_picture(tiles[0]), "<Button-1>"});

  std::string window;
  for (const std::string& child : in.call({"winfo", "children", "."}).as_strings())
    if (in.call({"winfo", "class", child}).str() == "MediaPreview") window = child;
  ASSERT_FALSE(window.empty());
  std::map<std::string, std::string> step_buttons;
  // The buttons are found by their text at any depth below the window. The lambda calls itself by
  // name, which is why it is stored in a `std::function`.
  const std::function<void(const std::string&)> walk = [&](const std::string& parent) {
    for (const std::string& child : in.call({"winfo", "children", parent}).as_strings()) {
      if (in.call({"winfo", "class", child}).str() == "TButton")
        step_buttons[in.call({child, "cget", "-text"}).str()] = child;
      walk(child);
    }
  };
  walk(window);
  const std::string previous = step_buttons.at("◀ 上一个");
  const std::string next = step_buttons.at("下一个 ▶");
  // The first tile is the newest file, number 2 of the saved ones. Each step goes to an older
  // file, 2, 1, 0, and at 0 there is no next one.
  EXPECT_EQ(in.call({"wm", "title", window}).str(), saved[2].filename().string());
  EXPECT_EQ(in.call({previous, "cget", "-state"}).str(), "disabled");
  EXPECT_EQ(in.call({next, "cget", "-state"}).str(), "normal");
  in.call({next, "invoke"});
  EXPECT_EQ(in.call({"wm", "title", window}).str(), saved[1].filename().string());
  in.call({next, "invoke"});
  EXPECT_EQ(in.call({"wm", "title", window}).str(), saved[0].filename().string());
  EXPECT_EQ(in.call({next, "cget", "-state"}).str(), "disabled");
}

// Pictures and videos are separate sequences: between.mp4 lies between the two pictures in the
// grid but is passed over, so one step leads from one.png to two.png.
TEST(MediaPreview, StepsThroughThePicturesAndStopsAtTheEnds) {
  MainWindowFixture f;
  ProductImageApp& app = *f.app;
  TempDir dir;
  const auto one = picture(dir, "one.png");
  const auto two = picture(dir, "two.png");
  app._add_main_preview(one);
  app._add_main_preview(dir / "between.mp4");
  app._add_main_preview(two);
  ASSERT_TRUE(f.settle_previews());
  MediaPreviewWindow* win = app.open_media_preview_window(one);
  ASSERT_NE(win, nullptr);
  EXPECT_EQ(win->sequence().paths, (std::vector<std::filesystem::path>{one, two}));
  EXPECT_EQ(win->previous_btn.cget("-state").str(), "disabled");
  EXPECT_EQ(win->next_btn.cget("-state").str(), "normal");
  EXPECT_EQ(win->canvas.cget("-background").str(), "#202020");
  win->next_btn.invoke();
  EXPECT_EQ(win->index(), 1u);
  EXPECT_EQ(win->title(), "two.png");
  EXPECT_EQ(win->previous_btn.cget("-state").str(), "normal");
  EXPECT_EQ(win->next_btn.cget("-state").str(), "disabled");
  win->step(1);  // past the end: stays
  EXPECT_EQ(win->index(), 1u);
  // A picture spoilt after its card was made: the step reports it and stays put.
  dir.write("one.png", "no longer a picture");
  // The card for one.png still exists, so the button is enabled and the step is tried. The failure
  // must leave index and title at the picture that is still on show.
  win->previous_btn.invoke();
  EXPECT_EQ(win->index(), 1u);
  EXPECT_EQ(win->title(), "two.png");
  ASSERT_EQ(f.dialogs.calls.size(), 1u);
  EXPECT_EQ(f.dialogs.calls[0].title, "预览失败");
  EXPECT_EQ(f.dialogs.calls[0].parent, ".");
  EXPECT_NE(f.dialogs.calls[0].text.find("one.png"), std::string::npos);
  // Emptied so that the check at the end sees only dialogs raised by the second window.
  f.dialogs.calls.clear();
  // A file of no card is appended to the sequence.
  const auto outside = picture(dir, "outside.png");
  MediaPreviewWindow* other = app.open_media_preview_window(outside);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->sequence().paths.back(), outside);
  // The two carded pictures hold indexes 0 and 1, the spoilt one included, so the added file gets
  // 2 and is the last.
  EXPECT_EQ(other->index(), 2u);
  EXPECT_EQ(other->next_btn.cget("-state").str(), "disabled");
  EXPECT_TRUE(f.dialogs.calls.empty());
}

// Compares what the toolkit holds before the preview opens and after it is destroyed, so anything
// the preview fails to release shows up as a surplus.
TEST(MediaPreview, ClosingTheWindowLeavesNothingItOwned) {
  MainWindowFixture f;
  ProductImageApp& app = *f.app;
  ASSERT_TRUE(f.show_window());
  TempDir dir;
  const auto one = picture(dir, "one.png");
  app._add_main_preview(one);
  app._add_main_preview(picture(dir, "two.png"));
  ASSERT_TRUE(f.settle_previews());
  // The window's own work on its way first: the recent-works strip rendered after the
  // window's first layout, with its pictures placed.
  VisualWorkspace& workspace = app.workspace();
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The counts would be blurred by the main window's own unfinished work, so the loop goes on
  // until no render job is due, no home picture is waiting and the snapshot lists both files.
  do {
    app._drain_log_queue();
    f.interp->update();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  } while ((workspace.render_job || workspace.home_pictures().waiting() > 0 ||
            !workspace.snapshot || workspace.snapshot->paths.size() != 2) &&
           std::chrono::steady_clock::now() < end);
  const tk::testing::ToolkitHoldings before = tk::testing::toolkit_holdings(*f.interp);
  MediaPreviewWindow* win = app.open_media_preview_window(one);
  ASSERT_NE(win, nullptr);
  win->next_btn.invoke();
  f.interp->update();
  // More photos than before proves that the preview really held something; otherwise finding
  // nothing left would prove nothing.
  ASSERT_GT(tk::testing::toolkit_holdings(*f.interp).photos, before.photos);
  // The window manager's close: Tk destroys the window.
  f.interp->call({"destroy", win->path()});
  f.interp->update();
  // What the start of the window still had on its way may have ended meanwhile: only what
  // comes on top of the counts before the opening counts.
  const tk::testing::ToolkitHoldings left =
      tk::testing::holdings_beyond(before, tk::testing::toolkit_holdings(*f.interp));
  EXPECT_EQ(left, tk::testing::ToolkitHoldings{}) << "left behind: " << tk::testing::describe(left);
}

// The picture is 4:3 and larger than the canvas, so it must be shrunk to fit, and shrunk again
// from the new size when the window gets smaller.
TEST(MediaPreview, APictureIsFittedAnewWhenTheWindowChangesSize) {
  MainWindowFixture f;
  ProductImageApp& app = *f.app;
  ASSERT_TRUE(f.show_window());
  TempDir dir;
  const auto large =
      dir.write("large.png", test_images::png_of(test_images::solid(1600, 1200, {40, 80, 120})));
  MediaPreviewWindow* win = app.open_media_preview_window(large);
  ASSERT_NE(win, nullptr);
  // The photo is looked up by the canvas tag at every call, because a new fit may put another
  // photo in place.
  auto shown_size = [&] {
    const std::string photo = win->canvas.itemcget("media", "-image").str();
    return std::make_pair(std::stoi(f.interp->call({"image", "width", photo}).str()),
                          std::stoi(f.interp->call({"image", "height", photo}).str()));
  };
  f.interp->update();
  const auto [width, height] = shown_size();
  EXPECT_LE(width, win->canvas.winfo_width());
  EXPECT_LE(height, win->canvas.winfo_height());
  EXPECT_GE(height, win->canvas.winfo_height() - 1);  // the picture fills the canvas height
  win->geometry("700x500");
  // Two passes, so that work set off by the resize in the first one can still run in the second.
  f.interp->update();
  f.interp->update();
  const auto [small_width, small_height] = shown_size();
  EXPECT_LE(small_height, win->canvas.winfo_height());
  EXPECT_LT(small_height, height);
  // Exact 4:3 would give 0. Rounding to whole pixels shifts the result by 3 for each pixel of
  // width and by 4 for each pixel of height, which the tolerance allows for.
  EXPECT_LE(std::abs(small_width * 3 - small_height * 4), 4);  // the aspect is kept
  EXPECT_TRUE(f.dialogs.calls.empty());
  // A transparent picture lets the dark canvas show through.
  const auto clear = dir.write(
      "clear.png", test_images::png_of(test_images::solid(1600, 1200, {250, 250, 250, 0})));
  MediaPreviewWindow* other = app.open_media_preview_window(clear);
  ASSERT_NE(other, nullptr);
  const std::string photo = other->canvas.itemcget("media", "-image").str();
  EXPECT_EQ(f.interp->call({photo, "transparency", "get", 10, 10}).str(), "1");
}

// An unreadable picture yields no window: the call returns null, the error box belongs to the main
// window, and no half-built preview stays behind.
TEST(MediaPreview, ABrokenPictureShowsTheErrorBoxOverTheMainWindow) {
  MainWindowFixture f;
  ProductImageApp& app = *f.app;
  TempDir dir;
  const auto broken = dir.write("broken.png", "no picture here");
  EXPECT_EQ(app.open_media_preview_window(broken), nullptr);
  ASSERT_EQ(f.dialogs.calls.size(), 1u);
  EXPECT_EQ(f.dialogs.calls[0].title, "预览失败");
  EXPECT_EQ(f.dialogs.calls[0].kind, tk::MessageKind::error);
  EXPECT_EQ(f.dialogs.calls[0].parent, ".");
  EXPECT_NE(f.dialogs.calls[0].text.find("broken.png"), std::string::npos);
  EXPECT_TRUE(media_windows(*f.interp).empty());
}

TEST(MediaPreview, OnlyRegularVideoFilesReachTheOpener) {
  std::vector<std::filesystem::path> opened;
  AppEnvironment environment;
  // Records the file instead of starting a player. The list is captured by reference and therefore
  // declared before the fixture, so it outlives the app that calls this.
  environment.shell_open = [&opened](const std::filesystem::path& file) {
    opened.push_back(file);
    return true;
  };
  MainWindowFixture f(std::nullopt, {}, environment);
  ProductImageApp& app = *f.app;
  TempDir dir;
  const auto clip = dir.write("clip.mp4", "video bytes");
  std::filesystem::create_symlink(clip, dir / "link.mp4");
  MediaPreviewWindow* win = app.open_media_preview_window(clip);
  ASSERT_NE(win, nullptr);
  EXPECT_EQ(f.manager(&win->open_btn), "pack");
  // The video is shown as its tile; the file itself is never decoded.
  const std::string shown = win->canvas.itemcget("media", "-image").str();
  EXPECT_EQ(f.interp->call({"image", "width", shown}).str(), "145");
  EXPECT_EQ(f.interp->call({"image", "height", shown}).str(), "135");
  // A regular video file goes to the opener exactly once, with the path it was opened by.
  win->open_btn.invoke();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], clip);
  MediaPreviewWindow* linked = app.open_media_preview_window(dir / "link.mp4");
  ASSERT_NE(linked, nullptr);
  // The link gets a preview window, but opening it is refused although it points to the same clip:
  // the count stays at 1 and an error box appears instead.
  linked->open_video();
  EXPECT_EQ(opened.size(), 1u);
  ASSERT_EQ(f.dialogs.calls.size(), 1u);
  EXPECT_EQ(f.dialogs.calls[0].title, "预览失败");
  // The rule on its own: the path must be absolute and name an existing regular file with a video
  // suffix. Each of the three refusals breaks one of these conditions.
  EXPECT_TRUE(media_open_allowed(clip));
  EXPECT_FALSE(media_open_allowed("clip.mp4"));           // relative
  EXPECT_FALSE(media_open_allowed(dir / "missing.mp4"));  // not there
  EXPECT_FALSE(media_open_allowed(dir.write("notes.txt", "x")));
}

}  // namespace
}  // namespace velmar
