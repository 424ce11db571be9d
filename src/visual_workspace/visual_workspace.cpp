/*
 * Builds the workspace inside the host's window: a fixed-width sidebar on the left and a set of
 * pages stacked in one grid cell on the right. Navigation goes through show(), which takes the
 * other pages off the grid, puts the wanted one back, then updates the sidebar light and the
 * header flags from the result. The constructor makes the widgets, finish() must follow to show
 * the home page and start the refresh timer, and _destroy() stops timers and picture work. The
 * editor page belongs to the host and is borrowed into the same cell. Colours are set once for the
 * dark theme and again by apply_theme().
 */
#include "visual_workspace/visual_workspace.h"

#include "base/startup_trace.h"
#include "tk/style.h"
#include "visual_workspace/batch_image_tool.h"
#include "visual_workspace/params_styles.h"
#include "visual_workspace/scroll_region.h"
#include "visual_workspace/slogan_image.h"

namespace velmar {

namespace {

/// One entry of the sidebar's navigation list.
struct NavEntry {
  // Joined to the label with three spaces to make the button's text.
  const char* icon;
  const char* label;
};

// The position in this table is the entry's identity. The actions array in build_sidebar(), the
// numbers returned by sidebar_entry_of() and the index 6 tested in _nav_action() follow this
// order, so an entry added or moved here has to be changed there too.
constexpr NavEntry kNavEntries[] = {
    {"⌂", "主页"},           {"T", "全自动图片写标题"}, {"▦", "免费批量套图"},
    {"R", "批量图片重命名"}, {"◉", "网页图片采集"},     {"▧", "我的作品"},
    {"↩", "返回当前任务"},   {"≡", "运行日志"},
};

// Made anew for each use: a toolkit value kept in a static would outlive the interpreter
// whose font it caches.
tk::Value nav_font() { return tk::Value::list({"Microsoft YaHei UI", 10, "bold"}); }

// The fonts of these styles are set here and not in apply_theme(), which passes just the two
// colours. That works because a ttk style keeps the options a later configure call does not name.
void configure_workspace_styles(tk::Interp& interp) {
  // The dark theme's colours, until the first restyle.
  const std::string bg = workspace_palette(false).background;
  tk::style_configure(interp, "PS.Workspace.TFrame", {{"-background", bg}});
  tk::style_configure(interp, "PS.Workspace.TLabel",
                      {{"-background", bg},
                       {"-foreground", "#d6d6d6"},
                       {"-font", tk::Value::list({"Microsoft YaHei UI", 11})}});
  tk::style_configure(interp, "PS.WorkspaceTitle.TLabel",
                      {{"-background", bg},
                       {"-foreground", "#e8e8e8"},
                       {"-font", tk::Value::list({"Microsoft YaHei UI", 20, "bold"})}});
}

}  // namespace

// The timer base is initialised before the members, so it reads the interpreter from app before
// app is moved into app_.
VisualWorkspace::VisualWorkspace(WorkspaceHost app, int offset)
    : tk::TimerOwner(app.root.interp()), app_(std::move(app)) {
  tk::Widget& root = app_.root;
  // Clears the stretch of four rows, then gives it to the shell's row alone. With offset 2, rows 3
  // to 6 drop to weight 0 and row 3 is set back to 1, so the shell takes the spare height.
  for (int row = offset + 1; row <= offset + 4; ++row)
    root.grid_rowconfigure(row, {{"-weight", 0}});
  root.grid_rowconfigure(offset + 1, {{"-weight", 1}});
  configure_workspace_styles(interp());
  // The host's thumbnail worker is used when it has one; otherwise one with two threads is made.
  // Both galleries below share it through the shared_ptr.
  std::shared_ptr<ThumbnailWorker> thumbnails = app_.files.thumbnails;
  if (!thumbnails)
    thumbnails = std::make_shared<ThumbnailWorker>(
        ThumbnailWorkerSettings{.threads = 2, .name = "gallery-thumbs"});
  home_pictures_ = std::make_unique<GalleryPictures>(
      interp(), thumbnails, app_.files.ui, TileLook{"视频 / 文件", 16, 25, 6}, _home_photo_cache,
      home_photos, kStripPhotoLimit);
  works_pictures_ = std::make_unique<GalleryPictures>(
      interp(), thumbnails, app_.files.ui, TileLook{"文件", 0, 50, 5}, _all_works_photo_cache,
      all_work_photos, kWorksPhotoLimit);

  home_decodes_ = std::make_unique<PictureDecodes>(app_.files.ui, "home-pictures", 3);

  shell_ = std::make_unique<tk::TtkFrame>(root, tk::Options{{"-style", "PS.Workspace.TFrame"}});
  shell_->grid({{"-row", offset + 1}, {"-column", 0}, {"-sticky", "nsew"}});
  shell_->grid_columnconfigure(1, {{"-weight", 1}});
  shell_->grid_rowconfigure(0, {{"-weight", 1}});
  build_sidebar();
  // The body has to exist before build_pages(), which makes the pages as its children and grids
  // the host's editor into its cell.
  body_ = std::make_unique<tk::TtkFrame>(*shell_, tk::Options{{"-style", "PS.Workspace.TFrame"}});
  body_->grid({{"-row", 0}, {"-column", 1}, {"-sticky", "nsew"}});
  body_->grid_columnconfigure(0, {{"-weight", 1}});
  body_->grid_rowconfigure(0, {{"-weight", 1}});
  build_pages();
  build_editor_bar();
  // X11 reports the wheel as buttons 4 and 5, the other platforms as MouseWheel, so the three
  // events share one handler. They are bound for the whole application because the pointer is
  // usually over some child of a page, and added so that bindings already there stay.
  for (const char* wheel : {"<MouseWheel>", "<Button-4>", "<Button-5>"}) {
    shell_->bind_all(
        wheel, [this](const tk::Event& event) { return _route_workspace_mousewheel(event); },
        tk::BindMode::add);
  }
}

// May be the second run of the teardown: the window's <Destroy> binding made in finish() calls it
// as well.
VisualWorkspace::~VisualWorkspace() { _destroy(); }

void VisualWorkspace::build_sidebar() {
  nav_ = std::make_unique<tk::Frame>(*shell_, tk::Options{{"-background", "#242424"},
                                                          {"-width", 178},
                                                          {"-borderwidth", 0},
                                                          {"-highlightthickness", 0}});
  nav_->grid({{"-row", 0}, {"-column", 0}, {"-sticky", "ns"}});
  // Without this the frame would take its size from its children and ignore the width of 178. That
  // width matches the entries: 148 for a button plus 15 of padding on both sides.
  nav_->grid_propagate(false);
  nav_->pack_propagate(false);

  RoundedButtonOptions new_task;
  new_task.width = 108;
  new_task.height = 34;
  new_task.bg = "#1473e6";
  new_task.active = "#0d66d0";
  new_task.radius = 10;
  new_task_button = std::make_unique<RoundedButton>(
      *nav_, "新建任务", [this] { show_home(); }, new_task);
  new_task_button->pack({{"-anchor", "center"}, {"-pady", tk::Value::list({28, 12})}});

  nav_open_label_ = std::make_unique<tk::Label>(
      *nav_, tk::Options{{"-text", "打开"},
                         {"-background", "#242424"},
                         {"-foreground", "#d7d7d7"},
                         {"-font", tk::Value::list({"Microsoft YaHei UI", 9})},
                         {"-anchor", "center"}});
  nav_open_label_->pack({{"-fill", "x"}, {"-padx", 18}, {"-pady", tk::Value::list({0, 14})}});
  nav_separator_ =
      std::make_unique<tk::Frame>(*nav_, tk::Options{{"-background", "#3a3a3a"}, {"-height", 1}});
  nav_separator_->pack({{"-fill", "x"}, {"-padx", 15}, {"-pady", tk::Value::list({0, 12})}});

  // One action per entry of kNavEntries, in the same order. The host's own collector is preferred
  // when it supplies one, else the built-in page opens. The last action may be empty, which
  // _nav_action() allows for.
  const std::function<void()> actions[] = {
      [this] { show_home(); },
      [this] { show_title_writer(); },
      [this] { show_free_mockup_home(); },
      [this] { show_batch_image_tool(); },
      app_.files.open_page_image_collector
          ? app_.files.open_page_image_collector
          : std::function<void()>([this] { open_page_image_collector(); }),
      [this] { show_results(); },
      [this] { show_current_task(); },
      app_.run.open_run_log_file,
  };
  for (int i = 0; i < static_cast<int>(std::size(kNavEntries)); ++i) {
    RoundedButtonOptions options;
    options.width = 148;
    options.height = 36;
    // The first entry starts in the selected colour because home is the first page shown;
    // light_sidebar_entry() takes over from the first show().
    options.bg = i == 0 ? "#3b3b3b" : "#242424";
    options.active = "#414141";
    options.font = nav_font();
    options.radius = 7;
    options.align = "center";
    // Copied for the button's handler to capture by value: the array is local and is gone by the
    // time a button is clicked.
    const std::function<void()> action = actions[i];
    auto button = std::make_unique<RoundedButton>(
        *nav_, std::string(kNavEntries[i].icon) + "   " + kNavEntries[i].label,
        [this, i, action] { _nav_action(i, action); }, options);
    button->pack({{"-fill", "x"}, {"-padx", 15}, {"-pady", 2}});
    nav_buttons.push_back(std::move(button));
  }
  // Read at once, at the initial box height. The label is made only if this picture loads, and
  // want_slogan() gives up without a label, so a missing dark picture at the start means no slogan
  // in the light theme either.
  sidebar_slogan_photo = load_slogan("sidebar_slogan.png");
  if (sidebar_slogan_photo) {
    sidebar_slogan_ =
        std::make_unique<tk::Label>(*nav_, tk::Options{{"-image", sidebar_slogan_photo->name()},
                                                       {"-background", "#242424"},
                                                       {"-borderwidth", 0}});
    sidebar_slogan_->pack({{"-side", "bottom"}, {"-pady", tk::Value::list({8, 24})}});
    // Once the entries above have their places in the new height.
    nav_->bind("<Configure>", [this] { after_idle([this] { fit_slogan_to_sidebar(); }); });
  }
}

// Recomputes the picture's box when the sidebar changes size. With a sidebar 800 high, the last
// entry at 420 and 36 high, and a label 2 higher than its picture, the room is 800 - (420 + 36 +
// 2) - 8 - 24 - 2 = 308. The 2 added to the entry is its lower padding.
void VisualWorkspace::fit_slogan_to_sidebar() {
  if (!sidebar_slogan_ || !sidebar_slogan_photo || nav_buttons.empty()) return;
  // The height left under the last entry, less the slogan's margins (8 above, 24 below)
  // and what the label adds around its picture.
  RoundedButton& last = *nav_buttons.back();
  const int label_extra = sidebar_slogan_->winfo_reqheight() - sidebar_slogan_photo->height();
  const int room = nav_->winfo_height() - (last.winfo_y() + last.winfo_height() + 2) - 8 - 24 -
                   label_extra;
  const int box = slogan_box_height(room);
  // Resizing brings many <Configure> events, and most of the work is in reading the picture, so an
  // unchanged box ends here.
  if (box == slogan_box_height_) return;
  slogan_box_height_ = box;
  want_slogan(slogan_wanted_light_);
}

// Brings the label to the picture for this theme and the current box height. Depending on
// picture_road() it does nothing, reads the file on the spot, or asks home_decodes_ for it. In the
// last case the old picture stays up until the new pixels arrive.
void VisualWorkspace::want_slogan(bool light) {
  if (!sidebar_slogan_) return;
  if (light == slogan_light_ && slogan_box_height_ == slogan_shown_box_) {
    // Back to the picture shown: a decode on its way for another one lands nowhere.
    if (home_decodes_) home_decodes_->cancel("slogan");
    return;
  }
  const std::string name = light ? "sidebar_slogan_light.png" : "sidebar_slogan.png";
  // Kept as a copy, since the sidebar may be resized before the decode is done. show_slogan() then
  // records the height the picture was really made for, and a later call can tell that it no
  // longer fits.
  const int box = slogan_box_height_;
  const PictureRoad road = picture_road();
  if (road == PictureRoad::none) return;
  if (road == PictureRoad::in_place) {
    if (auto photo = load_slogan(name)) show_slogan(std::move(*photo), light, box);
    return;
  }
  if (!app_.catalog_view.asset_path) return;
  const std::filesystem::path file = app_.catalog_view.asset_path(name);
  std::error_code missing;
  if (!std::filesystem::is_regular_file(file, missing)) {
    // With no file for this theme the picture shown is kept, and an earlier request is dropped so
    // that it cannot replace it later.
    home_decodes_->cancel("slogan");
    return;
  }
  // The first function works on copies and returns plain pixels, without touching the workspace or
  // the interpreter. The Tk image is made in the second one, which receives a null pointer and the
  // error text when the decode failed.
  home_decodes_->request(
      "slogan", [file, box] { return fitted_slogan(file, box); },
      [this, light, box](const PixelBuffer* pixels, const std::string& error) {
        if (pixels == nullptr) {
          if (app_.run.log_line) app_.run.log_line("侧栏标语图片无法读取，已不显示：" + error);
          return;
        }
        show_slogan(tk::PhotoImage::from_rgba(interp(), pixels->width, pixels->height,
                                              pixels->pixels.data()),
                    light, box);
      });
}

// The label is pointed at the new picture before the old one is replaced, so it does not name an
// image that has been let go. The theme and box are recorded last, and want_slogan() compares
// against them.
void VisualWorkspace::show_slogan(tk::PhotoImage photo, bool light, int box) {
  sidebar_slogan_->configure({{"-image", photo.name()}});
  sidebar_slogan_photo = std::move(photo);
  slogan_light_ = light;
  slogan_shown_box_ = box;
}

// Gives no picture when the host has no asset lookup, when the file is not there, or when it
// cannot be read. Only the last case is logged. The error_code overload turns a failed file check
// into a plain "not there" instead of an exception.
std::optional<tk::PhotoImage> VisualWorkspace::load_slogan(const std::string& name) {
  if (!app_.catalog_view.asset_path) return std::nullopt;
  const std::filesystem::path file = app_.catalog_view.asset_path(name);
  std::error_code missing;
  if (!std::filesystem::is_regular_file(file, missing)) return std::nullopt;
  try {
    return load_slogan_photo(interp(), file, slogan_box_height_);
  } catch (const std::exception& error) {
    if (app_.run.log_line)
      app_.run.log_line("侧栏标语图片无法读取，已不显示：" + std::string(error.what()));
    return std::nullopt;
  }
}

// Restyles the workspace in place, without rebuilding pages. The ttk styles come first, then the
// widgets that carry their own colours. It needs the pages and both canvases to be built already,
// and it can be called any number of times.
void VisualWorkspace::apply_theme(bool light, const std::string& root_bg,
                                  const std::string& panel_bg) {
  const std::string workspace_bg = _workspace_background(light);
  const std::string sidebar_bg = light ? "#e3e3e3" : "#242424";
  const std::string sidebar_text = light ? "#222222" : "#f0f0f0";
  const std::string selected_bg = light ? "#cccccc" : "#3b3b3b";
  const std::string active_bg = light ? "#c3c3c3" : "#414141";
  tk::Interp& in = interp();
  tk::style_configure(in, "PS.Workspace.TFrame", {{"-background", workspace_bg}});
  tk::style_configure(
      in, "PS.Workspace.TLabel",
      {{"-background", workspace_bg}, {"-foreground", light ? "#242424" : "#d6d6d6"}});
  tk::style_configure(
      in, "PS.WorkspaceTitle.TLabel",
      {{"-background", workspace_bg}, {"-foreground", light ? "#202020" : "#e8e8e8"}});
  configure_params_styles(in, light);
  tk::style_configure(in, "PS.Works.TLabelframe",
                      {{"-background", workspace_bg},
                       {"-foreground", sidebar_text},
                       {"-bordercolor", light ? "#c8c8c8" : "#333333"},
                       {"-lightcolor", workspace_bg},
                       {"-darkcolor", workspace_bg}});
  tk::style_configure(in, "PS.Works.TLabelframe.Label",
                      {{"-background", workspace_bg}, {"-foreground", sidebar_text}});

  nav_->configure({{"-background", sidebar_bg}});
  nav_open_label_->configure({{"-background", sidebar_bg}, {"-foreground", sidebar_text}});
  nav_separator_->configure({{"-background", light ? "#bdbdbd" : "#3a3a3a"}});
  if (sidebar_slogan_) {
    sidebar_slogan_->configure({{"-background", sidebar_bg}});
    // The image of the theme shown already is not read again; a missing or unreadable
    // image keeps the one shown.
    slogan_wanted_light_ = light;
    want_slogan(light);
  }
  new_task_button->set_palette("#1473e6", "#0d66d0", sidebar_bg, std::string("#ffffff"));
  // The page gridded, not the page mapped: the start's restyle runs before the window is
  // first mapped, with the home page as the first screen.
  for (std::size_t i = 0; i < nav_buttons.size(); ++i)
    nav_buttons[i]->set_palette(sidebar_bg, active_bg, sidebar_bg, sidebar_text, selected_bg);
  light_sidebar_entry();
  // These four take the application's plain frame style. Each frame has its own try block, so one
  // that is already destroyed does not stop the restyle of those after it.
  for (tk::Widget* frame : std::initializer_list<tk::Widget*>{
           &app_.editor, &app_.editor.settings(), &app_.editor.results(), &page(kCollector)}) {
    try {
      frame->configure({{"-style", "TFrame"}});
    } catch (const tk::TclError&) {
      // A frame that is gone keeps no style.
    }
  }
  // The title writer and the batch tool are absent here because they are handed the theme by the
  // calls that follow this loop.
  for (tk::Widget* frame : std::initializer_list<tk::Widget*>{
           shell_.get(), body_.get(), &page(kHome), &page(kFreeMockupHome), &page(kImg2imgHome),
           &page(kImg2imgCategory), &page(kImg2imgTask), &page(kAllWorks),
           static_cast<tk::Widget*>(all_works_inner_.get())}) {
    try {
      frame->configure({{"-style", "PS.Workspace.TFrame"}});
    } catch (const tk::TclError&) {
      // A frame that is gone keeps no style.
    }
  }
  if (title_writer_theme_) title_writer_theme_(light);
  // The cast holds because build_pages() puts a BatchImageTool, and nothing else, in this slot.
  static_cast<BatchImageTool&>(page(kBatchImageTool)).apply_theme(light);
  try {
    if (works != nullptr) works->configure({{"-style", "PS.Works.TLabelframe"}});
  } catch (const tk::TclError&) {
    // The recent-works frame keeps its style; the restyle goes on.
  }
  if (task_page) task_page->apply_theme(light);
  app_.editor.set_canvas_background(root_bg);
  all_works_canvas_->configure({{"-background", workspace_bg}});
  home_canvas_->configure({{"-background", workspace_bg}});
  const ButtonLook& back = workspace_palette(light).back;
  works_back_btn_->set_palette(back.normal, back.active, workspace_bg, back.fg);
  // Stored before the two calls below, which take no theme argument and so depend on the
  // workspace's own state.
  light_ = light;
  theme_applied_ = true;
  theme_collector();
  restyle_navigation_pages();
  // The back button sits on a panel, but a caller may pass no panel colour; the root colour then
  // stands in for it.
  editor_back_btn->set_palette(back.normal, back.active, panel_bg.empty() ? root_bg : panel_bg,
                               back.fg);
}

// Puts every page in cell (0, 0) of the body. They all remain gridded until the first show()
// removes the others. The editor's slot in pages_ stays empty because the host owns that page,
// which is why lookups go through page().
void VisualWorkspace::build_pages() {
  for (int i = 0; i < kPageCount; ++i) {
    if (i == kBatchImageTool) {
      auto tool = std::make_unique<BatchImageTool>(*body_);
      tool->grid({{"-row", 0}, {"-column", 0}, {"-sticky", "nsew"}});
      pages_[i] = std::move(tool);
      continue;
    }
    if (i == kEditor) {
      // The application's editor page, shown in the body's cell above the shell.
      app_.editor.grid({{"-in", body_->path()}, {"-row", 0}, {"-column", 0}, {"-sticky", "nsew"}});
      // The editor is not a child of the body, so being gridded into it does not put it above the
      // shell in the stacking order; without the raise the shell could cover it.
      raise_editor();
      continue;
    }
    // The home page scrolls: its content (padded like the other pages) lies in a canvas.
    const bool padded = i != kCollector && i != kAllWorks && i != kHome;
    tk::Options options{{"-style", "PS.Workspace.TFrame"}};
    if (padded) options.push_back({"-padding", tk::Value::list({16, 10})});
    auto frame = std::make_unique<tk::TtkFrame>(*body_, options);
    frame->grid({{"-row", 0}, {"-column", 0}, {"-sticky", "nsew"}});
    frame->grid_columnconfigure(0, {{"-weight", 1}});
    // The general layout: row 0 for a heading, row 1 for content that stretches.
    // build_home_canvas() reverses this for the home page.
    frame->grid_rowconfigure(1, {{"-weight", 1}});
    if (i == kAllWorks) {
      build_all_works(*frame);
    } else if (i == kHome) {
      build_home_canvas(*frame);
      auto heading = std::make_unique<tk::TtkLabel>(
          *home_inner_, tk::Options{{"-text", "创作工作台"}, {"-style", "PS.WorkspaceTitle.TLabel"}});
      heading->grid({{"-row", 0}, {"-column", 0}, {"-sticky", "w"}});
      page_contents_.push_back(std::move(heading));
    }
    pages_[i] = std::move(frame);
  }
}

// A canvas cannot scroll widgets gridded in it, so the content frame is placed as a window item
// and the canvas view moves over it. The canvas fills row 0, hence the weight moves there from row
// 1.
void VisualWorkspace::build_home_canvas(tk::Widget& page) {
  page.grid_rowconfigure(0, {{"-weight", 1}});
  page.grid_rowconfigure(1, {{"-weight", 0}});
  home_canvas_ = std::make_unique<tk::Canvas>(
      page, tk::Options{{"-highlightthickness", 0},
                        {"-bd", 0},
                        {"-background", _workspace_background(light_)}});
  home_canvas_->grid({{"-row", 0}, {"-column", 0}, {"-sticky", "nsew"}});
  home_scroll_ = std::make_unique<tk::TtkScrollbar>(
      page, tk::Options{{"-orient", "vertical"}, {"-command", home_canvas_->path() + " yview"}});
  home_scroll_->grid({{"-row", 0}, {"-column", 1}, {"-sticky", "ns"}});
  // Hidden at first. Unlike grid_forget, grid_remove keeps the cell options, so a bare grid() can
  // bring the scrollbar back to its place.
  home_scroll_->grid_remove();
  home_canvas_->configure({{"-yscrollcommand", home_scroll_->path() + " set"}});
  home_inner_ = std::make_unique<tk::TtkFrame>(
      *home_canvas_, tk::Options{{"-padding", kHomePadding}, {"-style", "PS.Workspace.TFrame"}});
  home_inner_->grid_columnconfigure(0, {{"-weight", 1}});
  home_window_ = home_canvas_->create("window", {0, 0},
                                      {{"-window", home_inner_->path()}, {"-anchor", "nw"}});
  // Fires when the content changes size, for instance when rows are added, while the canvas
  // binding below covers changes of the window.
  home_inner_->bind("<Configure>", [this] { update_home_scroll(); });
  home_canvas_->bind("<Configure>", [this] {
    // A window item otherwise keeps the width its content asks for, so it is set to the canvas
    // width. The cards are laid out after that, and the scroll region is measured last because the
    // layout can change the height.
    home_canvas_->itemconfigure(home_window_, {{"-width", home_canvas_->winfo_width()}});
    _layout_cards();
    update_home_scroll();
  });
}

void VisualWorkspace::update_home_scroll() {
  // The content keeps the height it asks for: a height given to it would hold it there, so
  // that rows the recent-works strip gains later (the works are found on a worker) would be
  // cut off below it, and no <Configure> would tell the scroll region of them.
  fit_scroll_region(*home_canvas_, *home_scroll_, home_canvas_->winfo_width(),
                    home_inner_->winfo_reqheight());
}

// The same canvas and window item arrangement as the home page, under a bar with the back button.
// Here the bar is in row 0 and the canvas in row 1, which already has the stretch, and the item
// keeps its content's own width.
void VisualWorkspace::build_all_works(tk::Widget& page) {
  auto bar = std::make_unique<tk::TtkFrame>(
      page, tk::Options{{"-padding", 12}, {"-style", "PS.Workspace.TFrame"}});
  bar->grid({{"-row", 0}, {"-column", 0}, {"-sticky", "ew"}});
  const RoundedButtonOptions back = back_button_options();
  works_back_btn_ = std::make_unique<RoundedButton>(
      *bar, "← 返回上级目录", [this] { show_home(); }, back);
  works_back_btn_->pack({{"-side", "left"}});
  auto heading = std::make_unique<tk::TtkLabel>(
      *bar, tk::Options{{"-text", "我的作品"}, {"-style", "PS.WorkspaceTitle.TLabel"}});
  heading->pack({{"-side", "left"}, {"-padx", 18}});
  all_works_canvas_ = std::make_unique<tk::Canvas>(
      page, tk::Options{{"-highlightthickness", 0}, {"-background", _workspace_background(light_)}});
  all_works_canvas_->grid({{"-row", 1}, {"-column", 0}, {"-sticky", "nsew"}});
  all_works_scroll_ =
      std::make_unique<tk::TtkScrollbar>(page, tk::Options{{"-orient", "vertical"}});
  all_works_scroll_->grid({{"-row", 1}, {"-column", 1}, {"-sticky", "ns"}});
  // The two widgets drive each other: the scrollbar sends yview commands to the canvas, and the
  // canvas reports its visible range back through set.
  all_works_scroll_->configure({{"-command", all_works_canvas_->path() + " yview"}});
  all_works_canvas_->configure({{"-yscrollcommand", all_works_scroll_->path() + " set"}});
  all_works_inner_ = std::make_unique<tk::TtkFrame>(
      *all_works_canvas_, tk::Options{{"-padding", 12}, {"-style", "PS.Workspace.TFrame"}});
  all_works_canvas_->create("window", {0, 0},
                            {{"-window", all_works_inner_->path()}, {"-anchor", "nw"}});
  all_works_inner_->bind("<Configure>", [this] { _update_all_works_scroll(); });
  page_contents_.push_back(std::move(bar));
  page_contents_.push_back(std::move(heading));
}

// Gives three units per event, negative for up. Just the sign of the delta counts: 120 gives -3,
// while -120 and -240 both give 3. The buttons are tested first because X11 button events carry no
// usable delta.
int VisualWorkspace::wheel_units(const tk::Event& event) {
  if (event.button == 4) return -3;
  if (event.button == 5) return 3;
  return event.delta > 0 ? -3 : 3;
}

// Works on Tk path names, where a child's path is its parent's plus a dot and a name. ".a.b" is
// inside ".a" because the character after the prefix is a dot; ".ab" shares the prefix but is not
// inside. The root "." has no such prefix form and is handled separately.
bool VisualWorkspace::_widget_inside(const std::string& widget, const std::string& ancestor) {
  if (widget.empty()) return false;
  if (widget == ancestor || ancestor == ".") return true;
  return widget.size() > ancestor.size() && widget.compare(0, ancestor.size(), ancestor) == 0 &&
         widget[ancestor.size()] == '.';
}

// Sends a wheel event to the page under the pointer. A page counts when it is mapped and contains
// the event's widget; its canvas or scroll hook is tested first, since some are set up later than
// the page itself. Events over the remaining pages pass on unhandled.
tk::EventResult VisualWorkspace::_route_workspace_mousewheel(const tk::Event& event) {
  const auto over = [&](Page which) {
    tk::Widget& frame = page(which);
    return frame.winfo_ismapped() && _widget_inside(event.widget, frame.path());
  };
  const auto scroll = [&](tk::Canvas& canvas) {
    canvas.call({"yview", "scroll", wheel_units(event), "units"});
    return tk::EventResult::stop;
  };
  if (img2img_home_page && over(kImg2imgHome)) return scroll(img2img_home_page->canvas());
  if (free_mockup_canvas != nullptr && over(kFreeMockupHome)) return scroll(*free_mockup_canvas);
  if (scroll_task_canvas && over(kImg2imgTask)) {
    // A text box on the task page has its own wheel scrolling, and the page should not move along
    // with it. Its yview gives the visible range as two fractions, such as 0.0 and 0.4 when the
    // first 40 percent shows; from these and the direction it is decided whether the box keeps the
    // event or the page scrolls.
    if (interp().call({"winfo", "class", event.widget}).str() == "Text") {
      const std::vector<std::string> view = interp().call({event.widget, "yview"}).as_strings();
      const double first = std::stod(view.at(0));
      const double last = std::stod(view.at(1));
      if (text_keeps_wheel(first, last, wheel_goes_down(event.button, event.delta)))
        return tk::EventResult::proceed;
    }
    return scroll_task_canvas(event);
  }
  if (scroll_playbook_canvas && over(kImg2imgCategory)) return scroll_playbook_canvas(event);
  if (over(kAllWorks)) return scroll(*all_works_canvas_);
  if (over(kHome)) return scroll(*home_canvas_);
  return tk::EventResult::proceed;
}

// The one way to reach a page by number, because the editor has no object in pages_. The number
// must be a real page: kPageCount, which shown_page() can return, is not valid here.
tk::Widget& VisualWorkspace::page(Page which) {
  if (which == kEditor) return app_.editor;
  return *pages_[which];
}

// Asks the grid rather than the screen: "grid info" is empty for a page that was removed, and
// answers properly even before the window is mapped. Returns kPageCount when no page is gridded.
VisualWorkspace::Page VisualWorkspace::shown_page() {
  for (int i = 0; i < kPageCount; ++i) {
    tk::Widget& frame = page(static_cast<Page>(i));
    if (!interp().call({"grid", "info", frame.path()}).str().empty()) return static_cast<Page>(i);
  }
  return kPageCount;
}

// Switches pages. Removed pages remember their cell options, so a bare grid() is enough to restore
// one. The order matters: the sidebar light is read from the grid and needs the change made first,
// and the header flag must be set before the mode switch is redrawn.
void VisualWorkspace::show(Page wanted) {
  for (int i = 0; i < kPageCount; ++i)
    if (i != wanted) page(static_cast<Page>(i)).grid_remove();
  tk::Widget& frame = page(wanted);
  frame.grid();
  if (wanted == kEditor) raise_editor();
  light_sidebar_entry();
  app_.header_home_active = wanted == kHome;
  // The three image-to-image pages also move the host into its matching work mode, so the mode
  // follows the page however it was reached.
  if ((wanted == kImg2imgHome || wanted == kImg2imgCategory || wanted == kImg2imgTask) &&
      app_.main_window.switch_work_mode)
    app_.main_window.switch_work_mode("图生图");
  redraw_mode_switch();
  after_page_shown(wanted);
}

void VisualWorkspace::redraw_mode_switch() {
  if (app_.main_window.draw_mode_switch) app_.main_window.draw_mode_switch();
}

// Second half of the construction, called once the host can answer its hooks. The home page is
// shown before the first refresh is armed, and that first pass has its own delay; later ones are
// armed by _refresh() itself.
void VisualWorkspace::finish() {
  finish_navigation_pages();
  mark_startup_phase("home_pages");
  // The task page is built when a playbook is first opened (`_populate_img2img_task`).
  if (app_.main_window.text_views) {
    for (tk::Widget* view : app_.main_window.text_views())
      view->configure({{"-font", tk::Value::list({"Microsoft YaHei UI", 8})}});
  }
  show_home();
  refresh_job = after(refresh_first_ms, [this] { _refresh(); });
  // On the window, which may outlive the workspace (a workspace made anew on the same
  // window): the shell owns the binding, so it goes with the workspace. The shell's own end
  // within the window's does not disarm it.
  shell_->bind_class(
      app_.root.path(), "<Destroy>",
      [this](const tk::Event& event) {
        // The window's path is a binding tag of the widgets inside it, so this handler also runs
        // as each of them is destroyed. Without the comparison, closing one small widget would
        // tear down the whole workspace.
        if (event.widget == app_.root.path()) _destroy();
      },
      tk::BindMode::add);
}

// The numbers are positions in kNavEntries. Position 7, the run log, is missing because it opens
// no page. The editor and the task page share 6, since show_current_task() may lead to either.
std::optional<int> VisualWorkspace::sidebar_entry_of(Page shown) {
  switch (shown) {
    case kHome: return 0;
    case kTitleWriter: return 1;
    case kFreeMockupHome: return 2;
    case kBatchImageTool: return 3;
    case kCollector: return 4;
    case kAllWorks: return 5;
    case kEditor:
    case kImg2imgTask: return 6;
    default: return std::nullopt;  // the image-to-image choices have no entry of their own
  }
}

// Sets the state of each button, so the old light goes out in the same pass. With no matching
// entry, every button is unlit.
void VisualWorkspace::light_sidebar_entry() {
  const std::optional<int> lit = sidebar_entry_of(shown_page());
  for (std::size_t i = 0; i < nav_buttons.size(); ++i)
    nav_buttons[i]->set_selected(lit && static_cast<int>(i) == *lit);
}

void VisualWorkspace::show_home() {
  show(kHome);
  // From its top, with its entry cards in view, wherever it was left scrolled.
  home_canvas_->call({"yview", "moveto", 0.0});
}

void VisualWorkspace::raise_editor() {
  // Just above the shell it is shown over, and no higher: what the window places above
  // its pages (the update bar) stays above the editor too.
  interp().call({"raise", app_.editor.path(), shell_->path()});
}

void VisualWorkspace::show_title_writer() {
  // The reload hook, when set, runs before the page is put on the grid.
  if (title_writer_reload_) title_writer_reload_();
  show(kTitleWriter);
}
void VisualWorkspace::show_free_mockup_home() { show(kFreeMockupHome); }
void VisualWorkspace::show_batch_image_tool() { show(kBatchImageTool); }
void VisualWorkspace::show_collector() { show(kCollector); }
void VisualWorkspace::show_all_works() { show(kAllWorks); }
void VisualWorkspace::show_img2img_home() { show(kImg2imgHome); }
void VisualWorkspace::show_img2img_category() { show(kImg2imgCategory); }

void VisualWorkspace::show_editor() {
  show(kEditor);
  app_.editor.scroll_to_top();
}

// Remembers which run was started from the task page, and does nothing when no worker is alive.
// show_current_task() compares this number with the live run: if 7 was noted here and run 8 is now
// active, the task page is not taken as its page.
void VisualWorkspace::note_task_page_run() {
  const AppRunState state = app_.run.run_state ? app_.run.run_state() : AppRunState{};
  if (state.worker_alive) task_page_run_id_ = state.run_id;
}

// Chooses between the task page and the editor. A live run decides first, by its run number;
// without one, the task view used last decides. The task page qualifies only when a playbook is
// chosen and the page is ready, and the editor is the answer in all other cases.
void VisualWorkspace::show_current_task() {
  // Cleared before a page is shown because show() redraws the mode switch from these flags.
  app_.header_other_active = false;
  app_.header_home_active = false;
  const bool task_page_shows = !current_playbook_name.empty() && task_page_ready;
  const AppRunState state = app_.run.run_state ? app_.run.run_state() : AppRunState{};
  if (state.worker_alive) {
    // The page of the live run: the task page when its start began it, else the editor.
    if (task_page_shows && task_page_run_id_ && *task_page_run_id_ == state.run_id) {
      show_img2img_task();
    } else {
      show(kEditor);
      app_.editor.scroll_to_top();
    }
    return;
  }
  if (last_task_view == "img2img_task" && task_page_shows) {
    show_img2img_task();
    return;
  }
  show(kEditor);
  app_.editor.scroll_to_top();
}

// The target is a string set when the editor was opened. Two spellings lead to the image-to-image
// home, and an empty or unknown value goes to the home page.
void VisualWorkspace::return_from_editor() {
  if (editor_return_target == "img2img_category") {
    show_img2img_category();
  } else if (editor_return_target == "img2img" || editor_return_target == "img2img_home") {
    show_img2img_home();
  } else if (editor_return_target == "free_mockup_home") {
    show_free_mockup_home();
  } else {
    show_home();
  }
}

void VisualWorkspace::_nav_action(int index, const std::function<void()>& action) {
  // The page the action shows lights its own entry; an entry that shows no page (the run
  // log) leaves the light where it is.
  if (action) action();
  // Runs after the action and so overrides the flags that show() stored. After entry 0, for
  // example, header_home_active ends up false although show(kHome) had set it. The "current task"
  // entry clears the other flag instead. The redraw is repeated because show() drew the switch
  // with the earlier values.
  if (index == 6) {
    app_.header_other_active = false;
  } else {
    app_.header_home_active = false;
    app_.header_other_active = true;
  }
  redraw_mode_switch();
}

// One tick of the refresh loop. The next pass is armed even when this one throws, so a failure
// does not end the loop. The first failure is thrown on to the caller after that; later ones are
// dropped, which keeps a lasting fault from being reported on every tick.
void VisualWorkspace::_refresh() {
  std::exception_ptr failure;
  try {
    refresh_pass();
  } catch (...) {
    // Held and thrown again once the next pass is armed, whatever it is.
    failure = std::current_exception();
  }
  refresh_job = after(refresh_every_ms, [this] { _refresh(); });
  if (failure && !refresh_error_reported_) {
    refresh_error_reported_ = true;
    std::rethrow_exception(failure);
  }
}

// Both steps look at whether their page is mapped, so a hidden page costs nothing. A host without
// a run_state hook counts as having a default, idle state.
void VisualWorkspace::refresh_pass() {
  const AppRunState state = app_.run.run_state ? app_.run.run_state() : AppRunState{};
  if (render_gallery && page(kHome).winfo_ismapped()) render_gallery();
  if (page(kImg2imgTask).winfo_ismapped()) mirror_task_run_bar(state);
}

// For callers without a state at hand; refresh_pass() passes the one it has already fetched.
void VisualWorkspace::mirror_task_run_bar() {
  mirror_task_run_bar(app_.run.run_state ? app_.run.run_state() : AppRunState{});
}

void VisualWorkspace::mirror_task_run_bar(const AppRunState& state) {
  if (!task_run_bar) return;
  const std::string status = task_run_bar->status_text ? task_run_bar->status_text() : "";
  task_run_bar->write(mirror_view(state, status));
}

// Rebuilds the page from nothing on every opening, so text typed earlier is not kept. The raw
// pointers are cleared before the widgets they point to are destroyed, and theme_collector()
// returns early while the log box is null.
void VisualWorkspace::open_page_image_collector() {
  collector_log_box_ = nullptr;
  collector_buttons_.clear();
  collector_widgets_.clear();
  collector_content_.reset();
  tk::Widget& page_frame = page(kCollector);
  // Removes by path whatever is still in the page after the owned widgets are gone, including
  // widgets held by other code.
  for (const std::string& child : page_frame.winfo_children()) interp().call({"destroy", child});
  show_collector();
  collector_content_ = std::make_unique<tk::TtkFrame>(page_frame, tk::Options{{"-padding", 16}});
  tk::TtkFrame& c = *collector_content_;
  // Spans two rows because build_pages() gave the stretch to the page's row 1; in row 0 alone the
  // content would not fill the height. Inside, the fields take rows 1 to 4, the progress bar 5,
  // the buttons 6 and the log 7, which stretches.
  c.grid({{"-row", 0}, {"-column", 0}, {"-rowspan", 2}, {"-sticky", "nsew"}});
  c.grid_columnconfigure(1, {{"-weight", 1}});
  c.grid_rowconfigure(7, {{"-weight", 1}});
  const RoundedButtonOptions back = back_button_options();
  auto back_btn = std::make_unique<RoundedButton>(
      c, "← 返回工作台", [this] { show_home(); }, back);
  back_btn->grid({{"-row", 0}, {"-column", 0}, {"-sticky", "w"}});
  auto heading = std::make_unique<tk::TtkLabel>(
      c, tk::Options{{"-text", "网页图片采集"},
                     {"-font", tk::Value::list({"Microsoft YaHei UI", 16, "bold"})}});
  heading->grid({{"-row", 0}, {"-column", 1}, {"-sticky", "w"}, {"-padx", 16}});
  collector_widgets_.push_back(std::move(back_btn));
  collector_widgets_.push_back(std::move(heading));
  const char* fields[] = {"网页地址", "保存文件夹", "最小尺寸", "最低销量"};
  tk::TtkEntry* folder_entry = nullptr;
  for (int i = 0; i < 4; ++i) {
    auto label = std::make_unique<tk::TtkLabel>(c, tk::Options{{"-text", fields[i]}});
    label->grid({{"-row", i + 1}, {"-column", 0}, {"-sticky", "w"}, {"-pady", 4}});
    auto entry = std::make_unique<tk::TtkEntry>(c);
    entry->grid({{"-row", i + 1}, {"-column", 1}, {"-sticky", "ew"}, {"-pady", 4}});
    // Field 1 is the save folder. The plain pointer is captured by the open-folder button, and
    // collector_widgets_ holds both, so they are released together when the page is next opened.
    if (i == 1) folder_entry = entry.get();
    collector_widgets_.push_back(std::move(label));
    collector_widgets_.push_back(std::move(entry));
  }
  auto progress = std::make_unique<tk::Progressbar>(
      c, tk::Options{{"-mode", "determinate"}, {"-maximum", 100}});
  progress->grid(
      {{"-row", 5}, {"-column", 0}, {"-columnspan", 2}, {"-sticky", "ew"}, {"-pady", 8}});
  // The cast selects the constructor that takes a parent. Given a TtkFrame, overload resolution
  // would pick the copy constructor instead.
  auto buttons = std::make_unique<tk::TtkFrame>(static_cast<tk::Widget&>(c));
  buttons->grid({{"-row", 6}, {"-column", 0}, {"-columnspan", 2}, {"-sticky", "w"}});
  auto log = std::make_unique<tk::Text>(c, tk::Options{{"-height", 10},
                                                       {"-wrap", "word"},
                                                       {"-relief", "flat"},
                                                       {"-borderwidth", 0},
                                                       {"-highlightthickness", 0}});
  log->grid({{"-row", 7}, {"-column", 0}, {"-columnspan", 2}, {"-sticky", "nsew"}, {"-pady", 8}});
  collector_log_box_ = log.get();
  auto start = std::make_unique<RoundedButton>(*buttons, "开始采集", [] {});
  start->set_enabled(false);
  auto stop = std::make_unique<RoundedButton>(*buttons, "停止", [] {});
  stop->set_enabled(false);
  auto open_folder = std::make_unique<RoundedButton>(*buttons, "打开文件夹", [this, folder_entry] {
    open_checked_folder(app_.root, folder_entry->get(), "请先选择有效的保存图片文件夹。",
                        app_.files.open_folder);
  });
  for (RoundedButton* button : {start.get(), stop.get(), open_folder.get()}) {
    button->pack({{"-side", "left"}, {"-padx", tk::Value::list({0, 8})}});
    collector_buttons_.push_back(button);
  }
  theme_collector();
  log->insert("end", "本机未安装网页图片采集程序，暂不能开始采集。\n");
  // Moving the owners does not move the widgets, so the pointers already stored in
  // collector_log_box_ and collector_buttons_ remain valid.
  collector_widgets_.push_back(std::move(progress));
  collector_widgets_.push_back(std::move(start));
  collector_widgets_.push_back(std::move(stop));
  collector_widgets_.push_back(std::move(open_folder));
  collector_widgets_.push_back(std::move(buttons));
  collector_widgets_.push_back(std::move(log));
}

void VisualWorkspace::theme_collector() {
  // apply_theme() calls this on every restyle, also before the collector has been opened, when
  // there is nothing to colour.
  if (collector_log_box_ == nullptr) return;
  // The colours of the themed fields and buttons (the application's palettes), so that
  // the collector reads like the pages around it.
  const bool light = light_theme();
  // Taken from the application's frame style, so that style has to be updated for the new theme
  // before this runs.
  const std::string page_bg = tk::style_lookup(interp(), "TFrame", "-background");
  const std::string text = light ? "#252525" : "#d6d6d6";
  collector_log_box_->configure({{"-background", light ? "#ffffff" : "#1f1f1f"},
                                 {"-foreground", text},
                                 {"-insertbackground", text},
                                 {"-selectbackground", light ? "#3478b8" : "#145d91"},
                                 {"-selectforeground", "#ffffff"}});
  for (RoundedButton* button : collector_buttons_) {
    button->configure({{"-background", page_bg}});
    button->set_palette(light ? "#e3e3e3" : "#383838", light ? "#d7d7d7" : "#464646", page_bg, text,
                        std::nullopt, light ? "#eeeeee" : "#303030");
  }
}

// Stops what could still call back into the workspace: timers of the task page, card pages and
// stepwise cards first, then the workspace's own, then the galleries and decodes. It runs from the
// window's <Destroy> or from the destructor, possibly after a partial build, so most parts are
// checked for null.
void VisualWorkspace::_destroy() {
  if (task_page) task_page->cancel_timers();
  // The card pages queue their own layout passes and card remakes on widgets that are gone
  // with the root.
  for (CardPage* cards : {img2img_home_page.get(), free_mockup_page.get()}) {
    if (cards != nullptr) cards->end();
  }
  for (CardsInStep<catalog::EntryTables>* in_step :
       {home_cards_.get(), playbook_cards_in_step_.get()}) {
    if (in_step != nullptr) in_step->cancel_timers();
  }
  cancel_timers();
  refresh_job.reset();
  if (home_pictures_) home_pictures_->end();
  if (works_pictures_) works_pictures_->end();
  // The decode callbacks capture this object and create Tk images, so the decoder is dropped here
  // instead of being left to the order of member destruction.
  home_decodes_.reset();
}

}  // namespace velmar
