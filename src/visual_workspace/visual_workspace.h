#pragma once

// The page-based workspace of the main window: a fixed-width sidebar with the navigation
// list on the left and, on the right, the pages stacked in one cell, one shown at a time.
// Event-loop thread only.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/tables.h"
#include "images/thumbnail_cache.h"
#include "images/thumbnail_worker.h"
#include "rounded_widgets/rounded_button.h"
#include "rounded_widgets/rounded_panel.h"
#include "tk/photo.h"
#include "tk/timer.h"
#include "tk/ui_queue.h"
#include "tk/widget.h"
#include "visual_workspace/card_pages.h"
#include "visual_workspace/cards_in_step.h"
#include "visual_workspace/editor_page.h"
#include "visual_workspace/folder_open.h"
#include "visual_workspace/gallery_tiles.h"
#include "visual_workspace/picture_decodes.h"
#include "visual_workspace/slogan_image.h"
#include "visual_workspace/task_page.h"
#include "workspace_logic/output_scan_cache.h"
#include "workspace_logic/run_mirror.h"
#include "workspace_logic/workspace_palette.h"

namespace velmar {

/// The main window's run commands and run state, as the workspace's pages give and show
/// them. An empty member: the page's button does nothing.
struct WorkspaceRunCommands {
  /// The main window's run buttons: start (true: continue the latest batch), the
  /// continue question, pause and stop.
  std::function<void(bool resume)> start_generation = {};
  std::function<void()> confirm_resume_generation = {};
  std::function<void()> toggle_pause_generation = {};
  std::function<void()> stop_generation = {};
  /// Saves the settings record ("保存设置").
  std::function<void()> save_current_settings = {};
  /// Writes the task page bridge's values into the application's attributes and variables.
  std::function<void(const TaskRunWrites&)> apply_task_run = {};
  /// The main window's run state as it stands now.
  std::function<AppRunState()> run_state = {};
  /// Opens the run log; empty while the program has none.
  std::function<void()> open_run_log_file = {};
  /// Writes one line to the run log.
  std::function<void(const std::string&)> log_line = {};
};

/// The main window's controls the workspace reaches: the work-mode switch, the prompt
/// source, the variables the task page binds and the one-click prompts.
struct WorkspaceMainWindow {
  /// Redraws the title bar's mode switch from the flags.
  std::function<void()> draw_mode_switch = {};
  /// Changes the main window's work mode ("图生图" for the image-to-image pages) as the
  /// mode half of the title bar's switch does (the prompt text kept per mode, the mode's
  /// screen applied); leaves it as it is while a run's worker lives.
  std::function<void(const std::string&)> switch_work_mode = {};
  /// The title bar's mode switch, as a click on the segment with this label.
  std::function<void(std::string_view)> select_work_mode = {};
  /// Sets the prompt source and, when given, the built-in generation mode, then brings the
  /// editor's prompt controls in line.
  std::function<void(const std::string&, const std::optional<std::string>&)> set_prompt_source = {};
  /// The application's theme name; "light" paints the light colours, anything else dark.
  std::function<std::string()> ui_theme = {};
  /// The text of the output-folder field.
  std::function<std::string()> output_dir_text = {};
  /// Recomputes the pixel size from the ratio and the resolution level.
  std::function<void()> update_linked_image_size = {};
  /// The application's window variables and box value lists the task page is bound to.
  TaskPageBindings task_page_bindings = {};
  /// The one-click preparation of an entry prompt and the single built-in prompt.
  std::function<std::string(std::string_view, std::string_view)> prepare_builtin_entry_prompt = {};
  std::function<std::string(std::string_view)> get_builtin_single_prompt = {};
  /// The main window's text views that take the small text font when the workspace is
  /// finished: the prompt box, the run log and the video log.
  std::function<std::vector<tk::Widget*>()> text_views = {};
};

/// The entry catalog as the workspace reads it.
struct WorkspaceCatalogView {
  /// The path of an entry image by its catalog name.
  std::function<std::filesystem::path(std::string_view)> asset_path = {};
  /// The entry tables as they stand, one shared snapshot per catalog state (never null);
  /// empty: the built-in tables.
  std::function<catalog::EntryTablesSnapshot()> entry_tables = {};
  /// The catalog's lookup maps; empty or null while no catalog is in force.
  std::function<const catalog::CatalogMaps*()> catalog_maps = {};
  /// Reloads the catalog when its files changed.
  std::function<void()> reload_entry_catalog = {};
  /// The prompt store file.
  std::function<std::filesystem::path()> saved_prompts_file = {};
};

/// The session's results and the openers of files, folders and the collector.
struct WorkspaceFiles {
  /// The result previews of this session, oldest first.
  std::function<std::vector<std::filesystem::path>()> main_preview_paths = {};
  /// The revision of the result previews (0 when there is none).
  std::function<std::int64_t()> main_preview_revision = {};
  /// Decodes the thumbnails of the galleries and the task page's preview off the event
  /// loop, keeping them in its cache for the next redraw; null: the galleries make a worker
  /// of their own that keeps nothing, and the task page's preview decodes nothing.
  std::shared_ptr<ThumbnailWorker> thumbnails = {};
  /// Where the worker's results reach the event loop; pages open roads of their own onto it.
  /// A default poster drops them (the pictures then never land).
  tk::UiPoster ui = {};
  /// Opens the media preview on one file.
  std::function<void(const std::filesystem::path&)> open_media_preview = {};
  /// Opens the media preview on one file of a page's tiles, stepping through them in the
  /// order the page shows them (`shown`).
  std::function<void(const std::filesystem::path&, const std::vector<std::filesystem::path>&)>
      open_media_as_shown = {};
  /// Starts the file manager on a folder; empty: the platform's own.
  FolderOpener open_folder = {};
  /// Opens the page image collector; empty while the program has none.
  std::function<void()> open_page_image_collector = {};
};

/// What the workspace needs of the application that holds it. The editor page belongs
/// to the application (it fills it with its settings); the workspace shows it in its body.
struct WorkspaceHost {
  tk::Widget& root;
  EditorPage& editor;
  /// The header flags the navigation keeps.
  bool& header_home_active;
  bool& header_other_active;
  WorkspaceRunCommands run = {};
  WorkspaceMainWindow main_window = {};
  WorkspaceCatalogView catalog_view = {};
  WorkspaceFiles files = {};
};

/// The task page's run bar as the run-state mirror writes it.
struct TaskRunBarSink {
  /// The status line's text as it stands.
  std::function<std::string()> status_text;
  /// Shows a view on the bar.
  std::function<void(const RunMirrorView&)> write;
};

/// The workspace: the shell in the root row below the header, the sidebar, and the ten
/// pages. The constructor starts no timer and shows no page; `finish` shows the home page.
class VisualWorkspace : public tk::TimerOwner {
 public:
  /// The pages, in creation order.
  enum Page {
    kTitleWriter,
    kBatchImageTool,
    kFreeMockupHome,
    kHome,
    kImg2imgHome,
    kImg2imgCategory,
    kImg2imgTask,
    kEditor,
    kCollector,
    kAllWorks,
    kPageCount
  };

  /// Builds the shell in root row `offset` + 1.
  VisualWorkspace(WorkspaceHost app, int offset);
  ~VisualWorkspace() override;

  /// Shows the home page and binds the teardown to the root's destruction.
  void finish();

  void show_home();
  void show_title_writer();
  void show_free_mockup_home();
  void show_batch_image_tool();
  void show_collector();
  void show_all_works();
  void show_results() { show_all_works(); }
  void show_img2img_home();
  void show_img2img_category();
  /// Shows the editor page from the top of its settings; the current task and the back
  /// button's target stay as they are.
  void show_editor();
  /// "返回当前任务": while a run lives, the page of that run (the task page when its own
  /// buttons began it, else the editor); otherwise the view last used for a task.
  void show_current_task();
  /// Back from the editor page to where it was opened from.
  void return_from_editor();
  /// Reopens the view last used for a task.
  void resume() { show_current_task(); }
  /// Shows the task page (only after a populate that found its category) at the top.
  void show_img2img_task();
  /// Builds the task page in its page frame, once: when a playbook is first opened (the
  /// page is not on the first screen, so the start does not wait for it). A page built after
  /// a restyle takes the colours last applied. Nothing when it is built already.
  void _build_img2img_task();
  /// Fills the task page for playbook `playbook_index` (named `current_playbook_name`) of
  /// the category whose key is `category_key`, resolved again after the catalog reload;
  /// when that category is gone the image-to-image home is shown and the page is untouched.
  void _populate_img2img_task(const std::string& category_key, int playbook_index);

  /// Highlights navigation entry `index`, runs its action and keeps the header flags:
  /// entry 6 ("返回当前任务") clears the other flag, every other entry clears the home
  /// flag and sets the other flag; then the mode switch is redrawn.
  void _nav_action(int index, const std::function<void()>& action);

  /// One pass of the run-state mirror: renders the home gallery while home is shown and
  /// writes the task page's run bar while that page is shown. The next pass is armed after
  /// every pass, also a failing one; the first failure is reported, later ones are not.
  void _refresh();

  /// Sends a wheel event (`<MouseWheel>` or buttons 4 and 5) over a shown page to that
  /// page's scrolling canvas; stops the event when a page took it.
  tk::EventResult _route_workspace_mousewheel(const tk::Event& event);
  /// Whether the widget at `widget` is `ancestor` or lies below it.
  static bool _widget_inside(const std::string& widget, const std::string& ancestor);
  /// Keeps the editor's settings column scrollable exactly as far as the settings need.
  void _scroll_region() { app_.editor.update_scroll_region(); }
  /// The wheel's step in units: −3 up (button 4, a positive delta), +3 otherwise.
  static int wheel_units(const tk::Event& event);

  /// The page background of a theme.
  static std::string _workspace_background(bool light) {
    return workspace_palette(light).background;
  }
  /// Restyles the workspace in the light or the dark colours; `root_bg` is the main
  /// window's root colour (the settings canvas), `panel_bg` its panel colour (behind the
  /// editor's back button; empty: `root_bg`). Widgets not built yet are skipped.
  void apply_theme(bool light, const std::string& root_bg, const std::string& panel_bg = {});

  /// Builds the page image collector afresh in the collector page and shows it. The
  /// collector program is not part of this installation: its start stays disabled and the
  /// log says so.
  void open_page_image_collector();
  /// The collector page's log; null until the collector was opened.
  tk::Text* collector_log_box() { return collector_log_box_; }
  /// The collector page's buttons (start, stop, open folder); empty until it was opened.
  const std::vector<RoundedButton*>& collector_buttons() const { return collector_buttons_; }

  /// Cancels every pending timer of the workspace and the galleries' queued decodes; their
  /// results still to come land nowhere.
  void _destroy();

  /// The galleries' pictures (the strip's, the works page's); see `GalleryPictures`.
  GalleryPictures& home_pictures() { return *home_pictures_; }
  GalleryPictures& works_pictures() { return *works_pictures_; }

  // ---- navigation and galleries (entry_select.cpp, home_cards.cpp, recent_gallery.cpp,
  // card_pages.cpp, playbook_page.cpp, works_page.cpp)

  /// Opens home card `index`: the collector, its category page, or the editor set up for
  /// it (refused with a box while a run is going).
  void select(int index, const std::string& return_target = "home");
  /// Opens category `index` of the image-to-image home page.
  void select_img2img(int index);
  /// Opens the task page of playbook `playbook_index` (named `name`) of the category
  /// whose key is `category_key`; nothing when no category has that key any more.
  void _open_img2img_playbook(const std::string& category_key, int playbook_index,
                              const std::string& name);

  /// Places and paints the home cards for the home page's width.
  void _layout_cards();
  /// Paints home card `index`; a card beyond the entry table is left empty. A picture not
  /// yet made for the card's size, theme and file is decoded on the home page's worker and
  /// painted when it lands (the card shows its colours meanwhile); during the start, until
  /// every card had its first paint at its size, it is decoded at once, so that the window
  /// first shows with its cards painted.
  void _paint_card(int index);
  /// Makes the home cards anew, one per home entry of the catalog in force, when their
  /// number or order differs from the cards' (a catalog reloaded since they were made).
  void _sync_cards();
  /// A click on home card `index`: opens the entry it shows, also when the catalog was
  /// reloaded since it was made (wherever that entry stands now; nothing when it is gone).
  void click_card(int index);
  /// What keeps the home cards those of the home entries in force; made by `finish`.
  CardsInStep<catalog::EntryTables>& home_cards() { return *home_cards_; }
  /// The decodes of the home cards' and the slogan's pictures (see `PictureDecodes`); null
  /// once the workspace ended.
  PictureDecodes* home_picture_decodes() { return home_decodes_.get(); }
  /// Whether the start's paint of the home cards is done: every card has had its first paint
  /// at its size, its picture decoded in place (later pictures come from the worker).
  bool home_cards_first_painted() const { return start_paint_done_; }

  /// The images of the output folder, newest first.
  std::vector<std::filesystem::path> _all_output_paths();
  /// Renders the recent-works strip 150 ms after the last call.
  void _schedule_gallery();
  /// Rebuilds the recent-works strip when what it shows changed.
  void _render_gallery();
  /// The click action of a tile among `shown` (the tiles in the page's order): the media
  /// preview stepping through them, or on the one file where the program has no such one.
  std::function<void(const std::filesystem::path&)> open_as_shown(
      std::vector<std::filesystem::path> shown) const;

  void _build_img2img_home();
  void _layout_img2img_cards(std::optional<int> width = std::nullopt);
  void _paint_img2img_card(int index, bool hover = false);
  void _build_free_mockup_home();
  void _layout_free_mockup_cards(std::optional<int> width = std::nullopt);
  void _paint_free_mockup_card(int index, bool hover = false);
  /// Tells that the free-mockup tool comes later.
  void _open_free_mockup(int index);

  void _build_img2img_category();
  /// Fills the category page with the cards of category `category_index`.
  void _populate_img2img_category(int category_index);
  /// Scrolls the category page by 3 units a wheel step; always stops the event.
  tk::EventResult _scroll_playbook_canvas(const tk::Event& event);
  void _layout_playbook_cards(std::optional<int> width = std::nullopt);
  /// Paints one playbook card; when the catalog changed what the page shows since its cards
  /// were made, the page is made anew at the next idle turn instead.
  void _paint_playbook_card(tk::Canvas& card, const std::string& category_key,
                            int playbook_index, const std::string& name, bool hover = false);
  /// A click on playbook card `index`: opens the playbook it shows, also after a catalog
  /// reload (wherever it stands in its category now; nothing when it is gone).
  void click_playbook_card(int index);
  /// Whether the open task is the hot-element entry (category, playbook or style name).
  bool _is_hot_element_redraw();

  /// Rebuilds the works page when what it shows changed.
  void _render_all_works();
  void _load_more_works();
  void _update_all_works_scroll();
  void _resize_all_works_canvas(int width);

  /// The entry tables as they stand: the catalog's snapshot, a pointer copy.
  catalog::EntryTablesSnapshot entry_tables() const;
  /// Whether the painters use the light colours.
  bool light_theme() const;

  /// The home cards.
  std::vector<std::unique_ptr<tk::Canvas>> cards;
  std::unique_ptr<tk::TtkFrame> cards_frame;
  /// The photo each home card shows.
  std::vector<std::optional<tk::PhotoImage>> card_photos;
  /// What each home card's photo was made for (empty beside an empty photo).
  std::vector<std::optional<CardPictureKey>> card_picture_keys;
  /// The recent-works strip's frame; null until finished.
  std::unique_ptr<tk::TtkFrame> works;
  std::optional<tk::TimerId> render_job;
  std::optional<GallerySnapshot> snapshot;
  std::vector<std::shared_ptr<tk::PhotoImage>> home_photos;
  PhotoCache _home_photo_cache;
  std::unique_ptr<CardPage> img2img_home_page;
  std::unique_ptr<CardPage> free_mockup_page;
  /// The category page's widgets; null until built.
  std::unique_ptr<PlaybookPage> playbook_page;
  int current_img2img_category = 0;
  int current_playbook_index = 0;
  std::string current_playbook_name;
  /// The selected style's name on the task page; empty until the task page says.
  std::function<std::string()> selected_style_name;
  int _all_works_limit = 80;
  std::optional<WorksSignature> all_works_snapshot;
  std::optional<tk::TimerId> all_works_render_job;
  std::vector<std::shared_ptr<tk::PhotoImage>> all_work_photos;
  PhotoCache _all_works_photo_cache;

  /// The page frame of `page`.
  tk::Widget& page(Page page);
  /// The page whose frame is gridded, or kPageCount when none is.
  Page shown_page();

  std::vector<std::unique_ptr<RoundedButton>> nav_buttons;
  std::unique_ptr<RoundedButton> new_task_button;
  /// The pending pass of the run-state mirror.
  std::optional<tk::TimerId> refresh_job;
  /// The delays of the first mirror pass after `finish` and of each later one.
  int refresh_first_ms = 1000;
  int refresh_every_ms = 1500;
  /// The wheel handlers of the pages whose scrolling is their own (task page, category
  /// page); empty until those pages are built.
  std::function<tk::EventResult(const tk::Event&)> scroll_task_canvas;
  std::function<tk::EventResult(const tk::Event&)> scroll_playbook_canvas;
  /// The canvas of the free-mockup page; null until that page is built.
  tk::Canvas* free_mockup_canvas = nullptr;
  /// Renders the home gallery; empty until the gallery is built.
  std::function<void()> render_gallery;
  /// The task page's run bar; empty until the task page is built.
  std::optional<TaskRunBarSink> task_run_bar;
  /// The task page; null until a playbook was first opened (`_build_img2img_task`). Every
  /// use outside the page's own opening checks for it.
  std::unique_ptr<TaskPage> task_page;
  /// Whether the last populate found its category (the task page may be shown).
  bool task_page_ready = false;
  std::string editor_return_target = "home";
  std::string last_task_view = "editor";
  /// Records the live run, if one was begun, as the task page's own.
  void note_task_page_run();

  tk::TtkFrame& shell() { return *shell_; }
  tk::Frame& nav() { return *nav_; }
  /// The frame whose one cell holds the pages.
  tk::TtkFrame& body() { return *body_; }
  tk::Canvas& all_works_canvas() { return *all_works_canvas_; }
  /// The slogan label and its image; null when no slogan could be shown.
  tk::Label* sidebar_slogan() { return sidebar_slogan_.get(); }
  std::optional<tk::PhotoImage> sidebar_slogan_photo;
  tk::TtkFrame& all_works_inner() { return *all_works_inner_; }
  /// The home page's scrolled canvas and the padded frame in it that holds the page's
  /// heading, cards and recent-works strip.
  tk::Canvas& home_canvas() { return *home_canvas_; }
  tk::TtkScrollbar& home_scroll() { return *home_scroll_; }
  tk::TtkFrame& home_content() { return *home_inner_; }
  /// The padding of the home page's content on every side.
  static constexpr int kHomePadding = 16;

  /// The editor page's top bar: the back button "← 返回上级目录" (`return_from_editor`)
  /// and the heading `method_label` ("配置任务" until an entry names the task).
  std::unique_ptr<tk::TtkFrame> editor_bar;
  std::unique_ptr<RoundedButton> editor_back_btn;
  std::unique_ptr<tk::TtkLabel> method_label;

  /// The frame of the title writer page, emptied of its stand-in, for the page that the
  /// application puts in it (gridded at row 0, column 0, sticky on all sides).
  tk::Widget& title_writer_slot();
  /// Takes the page put in the slot (sidebar entry 1 shows the slot, with or without a
  /// page): `show_title_writer` runs `reload_models` before showing it and every restyle
  /// runs `apply_theme(light)`.
  void attach_title_writer(std::function<void()> reload_models,
                           std::function<void(bool light)> apply_theme);

 private:
  /// Hides the nine other pages, shows `page`, lights its sidebar entry, sets the home flag to whether it is the
  /// home page, changes the work mode to "图生图" for an image-to-image page (through
  /// `switch_work_mode`) and redraws the mode switch.
  void show(Page page);
  /// Stacks the editor page (a child of the root, shown in the body's cell) above the shell.
  void raise_editor();
  /// The id of the newest run the task page's buttons began; none before one.
  std::optional<std::int64_t> task_page_run_id_;
  /// The sidebar entry that shows `shown` ("返回当前任务" for the editor and the task page),
  /// none for a page without an entry.
  static std::optional<int> sidebar_entry_of(Page shown);
  /// Lights the sidebar entry of the page shown and no other.
  void light_sidebar_entry();
  void redraw_mode_switch();
  void refresh_pass();
  /// Writes the run state (given, or as it stands now) onto the task page's run bar.
  void mirror_task_run_bar();
  void mirror_task_run_bar(const AppRunState& state);
  void build_sidebar();
  void build_pages();
  void build_all_works(tk::Widget& page);
  /// The home page's scrolled canvas and the frame in it that holds the page's content.
  void build_home_canvas(tk::Widget& page);
  /// Keeps the home page scrollable exactly as far as its content needs.
  void update_home_scroll();
  void build_editor_bar();
  /// The slogan image `name` fitted into its box; empty (with one log line when the file
  /// exists but cannot be read) when there is none.
  std::optional<tk::PhotoImage> load_slogan(const std::string& name);

  /// The switchers' work after a page was shown (galleries rendered, layouts queued).
  void after_page_shown(Page page);
  /// The theme's colours on the home cards, the card pages and the category page.
  void restyle_navigation_pages();
  /// Builds the home cards, the strip section and the card pages.
  void finish_navigation_pages();
  /// Makes the home cards for the entry table in force, replacing the ones there were.
  void build_cards();
  /// Where a home picture is decoded now: at once (the start's first paint, or a queue
  /// that drops posts), on the worker, or not at all (the workspace ended).
  enum class PictureRoad { in_place, worker, none };
  PictureRoad picture_road() const;
  /// Draws the photo of card `index` on it, centred.
  void draw_card_photo(int index);
  /// `_paint_card` but for the start-up trace's mark of the start's paint done.
  void paint_card_now(int index);
  /// Notes card `index`'s first paint at its size; the start's paint ends with the last card.
  void note_start_paint(int index);
  /// The picture each home card waits for from the worker (empty: none on its way).
  std::vector<std::optional<CardPictureKey>> card_wanted_;
  /// Which cards have had their first paint at their size; all true once the start's paint
  /// is done, which `start_paint_done_` then says.
  std::vector<bool> card_start_painted_;
  bool start_paint_done_ = false;
  /// Keeps the home cards and the category page's cards those of the catalog in force.
  std::unique_ptr<CardsInStep<catalog::EntryTables>> home_cards_;
  std::unique_ptr<CardsInStep<catalog::EntryTables>> playbook_cards_in_step_;
  /// Fills the category page with the cards of category row `row` (the task page's
  /// category is left as it is); its layout pass puts the view's top at fraction `view_top`
  /// of the cards (kept within them).
  void fill_playbook_page(int row, const std::string& view_top = "0");
  /// Makes the category page anew for the category it shows, or empties it when that
  /// category is gone.
  void remake_playbook_page();
  std::unique_ptr<PictureDecodes> home_decodes_;
  std::vector<std::unique_ptr<tk::Widget>> gallery_widgets_;
  /// The widgets now in the strip and on the works page.
  std::vector<std::unique_ptr<tk::Widget>> gallery_tiles_;
  std::vector<std::unique_ptr<tk::Widget>> works_tiles_;
  /// The pictures of the strip's and the works page's tiles on their way (after the tiles,
  /// so that they end first).
  std::unique_ptr<GalleryPictures> home_pictures_;
  std::unique_ptr<GalleryPictures> works_pictures_;
  /// The output folder's images, walked again only after a change.
  OutputScanCache output_scan_;
  bool light_ = false;
  /// Whether `apply_theme` has run (a page built later then takes `light_`).
  bool theme_applied_ = false;

  WorkspaceHost app_;
  std::unique_ptr<tk::TtkFrame> shell_;
  std::unique_ptr<tk::Frame> nav_;
  std::unique_ptr<tk::Label> nav_open_label_;
  std::unique_ptr<tk::Frame> nav_separator_;
  std::unique_ptr<tk::Label> sidebar_slogan_;
  /// Whether the slogan shown is the light theme's (the dark one is read at the build).
  bool slogan_light_ = false;
  /// The height of the box the slogan is fitted into: less than its own in a sidebar too
  /// short for it under the navigation entries (a small window), so that it shows whole.
  int slogan_box_height_ = kSloganBoxHeight;
  /// The box height of the slogan shown, and the theme last asked for.
  int slogan_shown_box_ = kSloganBoxHeight;
  bool slogan_wanted_light_ = false;
  void fit_slogan_to_sidebar();
  /// Brings the slogan to the picture of `light`'s theme in the box in force: at once
  /// during the start, else from the worker; a missing or unreadable image keeps the one
  /// shown (an unreadable one with one log line).
  void want_slogan(bool light);
  /// Shows `photo` as the slogan of `light`'s theme in a box `box` high.
  void show_slogan(tk::PhotoImage photo, bool light, int box);
  /// The collector page's contents, made anew at every opening.
  std::unique_ptr<tk::TtkFrame> collector_content_;
  std::vector<std::unique_ptr<tk::Widget>> collector_widgets_;
  tk::Text* collector_log_box_ = nullptr;
  std::vector<RoundedButton*> collector_buttons_;
  /// Gives the collector's log and buttons the colours of the theme in force.
  void theme_collector();
  std::unique_ptr<tk::TtkFrame> body_;
  std::array<std::unique_ptr<tk::Widget>, kPageCount> pages_;
  std::vector<std::unique_ptr<tk::Widget>> page_contents_;
  bool refresh_error_reported_ = false;
  std::unique_ptr<tk::Canvas> home_canvas_;
  std::unique_ptr<tk::TtkScrollbar> home_scroll_;
  std::unique_ptr<tk::TtkFrame> home_inner_;
  int home_window_ = 0;
  std::unique_ptr<RoundedButton> works_back_btn_;
  std::unique_ptr<tk::Canvas> all_works_canvas_;
  std::unique_ptr<tk::TtkScrollbar> all_works_scroll_;
  std::unique_ptr<tk::TtkFrame> all_works_inner_;
  std::function<void()> title_writer_reload_;
  std::function<void(bool)> title_writer_theme_;
};

}  // namespace velmar
