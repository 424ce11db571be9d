/*
 * Finds the product groups of the chosen input folder and presents them as a numbered text or in a
 * window with a list and picture cards. Both commands go through one check, which warns and
 * returns nothing when the folder or its pictures are missing. In the window, choosing a list
 * entry empties the pane, builds one card per picture and keeps the Tk images beside them. Changes
 * are reported through a callback, which the application uses to mirror the image names of the
 * newest window.
 */
#include "app/group_preview.h"

#include <filesystem>
#include <optional>

#include "app/product_image_app.h"
#include "base/path_text.h"
#include "base/text.h"
#include "images/thumbnail.h"
#include "main_window/main_window_widgets.h"
#include "records/input_discovery.h"
#include "tk/dialogs.h"

namespace velmar {

namespace {

/// The largest group preview thumbnail.
constexpr PixelSize kGroupThumbBox{320, 320};

constexpr const char* kCardFont = "{Microsoft YaHei UI} 10 bold";
constexpr const char* kTitleFont = "{Microsoft YaHei UI} 11 bold";

}  // namespace

std::string product_list_text(const std::vector<ProductGroup>& groups) {
  std::vector<std::string> lines = {"共发现 " + std::to_string(groups.size()) + " 组产品：", ""};
  for (std::size_t i = 0; i < groups.size() && i < kProductListLimit; ++i) {
    lines.push_back(std::to_string(i + 1) + ". " + display_name_text(groups[i].base_stem) + "  -  参考图 " +
                    std::to_string(groups[i].images.size()) + " 张");
  }
  // With 201 groups the loop stops after number 200 and this line reports 201 - 200 = 1 group left
  // out; with exactly 200 it is not added.
  if (groups.size() > kProductListLimit)
    lines.push_back("... 还有 " + std::to_string(groups.size() - kProductListLimit) + " 组未显示");
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
  return text;
}

std::string group_list_item(const ProductGroup& group) {
  return display_name_text(group.base_stem) + "  (" + std::to_string(group.images.size()) + "张)";
}

// Members are built in the order of their declaration: a parent frame before its children, and
// title_var before the label that is given its name. The list is filled but nothing is selected,
// so the pane stays empty until show_group is called.
GroupPreviewWindow::GroupPreviewWindow(tk::Widget& parent, std::vector<ProductGroup> groups,
                                       PhotosShown shown)
    : tk::Toplevel(parent),
      left(*this),
      list_caption(left, {{"-text", "产品组列表"}, {"-anchor", "w"}}),
      listbox(left, "listbox", {{"-width", 30}, {"-exportselection", false}}),
      right(*this),
      title_var(interp(), "请选择左侧的产品组"),
      title_label(right, {{"-textvariable", title_var.name()},
                          {"-font", std::string(kTitleFont)},
                          {"-anchor", "w"}}),
      canvas(right, {{"-highlightthickness", 0}}),
      scroll(right, {{"-orient", "vertical"}}),
      inner(canvas),
      groups_(std::move(groups)),
      shown_(std::move(shown)) {
  title("一组图片预览");
  geometry("980x700");
  transient(parent);
  grid_rowconfigure(0, {{"-weight", 1}});
  grid_columnconfigure(0, {{"-weight", 0}});
  grid_columnconfigure(1, {{"-weight", 1}});
  left.grid(
      {{"-row", 0}, {"-column", 0}, {"-sticky", "nsw"}, {"-padx", pad_pair(10, 6)}, {"-pady", 10}});
  list_caption.pack({{"-anchor", "w"}});
  listbox.pack({{"-fill", "y"}, {"-expand", true}, {"-pady", pad_pair(6, 0)}});
  right.grid({{"-row", 0},
              {"-column", 1},
              {"-sticky", "nsew"},
              {"-padx", pad_pair(6, 10)},
              {"-pady", 10}});
  right.grid_columnconfigure(0, {{"-weight", 1}, {"-minsize", 720}});
  right.grid_rowconfigure(1, {{"-weight", 1}});
  title_label.grid({{"-row", 0}, {"-column", 0}, {"-sticky", "w"}, {"-pady", pad_pair(0, 8)}});
  canvas.grid({{"-row", 1}, {"-column", 0}, {"-sticky", "nsew"}});
  scroll.grid({{"-row", 1}, {"-column", 1}, {"-sticky", "ns"}});
  scroll.configure({{"-command", canvas.path() + " yview"}});
  canvas.configure({{"-yscrollcommand", scroll.path() + " set"}});
  canvas.create("window", {0, 0}, {{"-window", inner.path()}, {"-anchor", "nw"}});

  inner.bind("<Configure>", [this] {
    // New cards change the frame's size, and the scroll region has to follow or the lower ones
    // could not be reached. The box is empty when the canvas has no items.
    const std::vector<int> box = canvas.bbox("all");
    if (box.size() == 4)
      canvas.configure({{"-scrollregion", tk::Value::list({box[0], box[1], box[2], box[3]})}});
  });
  listbox.bind("<<ListboxSelect>>", [this] {
    // Entries are inserted in the order of groups_, so the selected row is also the group's index.
    // An empty selection leaves the pane as it is.
    const std::vector<std::string> selected = listbox.call({"curselection"}).as_strings();
    if (!selected.empty()) show_group(static_cast<std::size_t>(std::stoul(selected.front())));
  });
  for (const ProductGroup& group : groups_) listbox.call({"insert", "end", group_list_item(group)});
  // Closing the window deletes its photos at once.
  bind("<Destroy>", [this](const tk::Event& event) {
    // Tk also delivers the events of the widgets inside a toplevel to its bindings, so without
    // this test destroying a single card would empty the whole pane.
    if (event.widget != path()) return;
    cards.clear();
    photos_.clear();
    if (shown_) shown_({});
  });
}

void GroupPreviewWindow::clear_inner() {
  cards.clear();
  for (const std::string& child : inner.winfo_children()) interp().call({"destroy", child});
  photos_.clear();
  if (shown_) shown_({});
}

void GroupPreviewWindow::show_group(std::size_t index) {
  // A bad index throws here, before the pane is emptied, so the group shown until then remains.
  const ProductGroup& group = groups_.at(index);
  clear_inner();
  title_var.set("产品组：" + display_name_text(group.base_stem) + "   |   参考图 " +
                std::to_string(group.images.size()) + " 张");
  int number = 0;
  for (const std::filesystem::path& file : group.images) {
    ++number;
    auto card = std::make_unique<tk::TtkFrame>(inner, tk::Options{});
    card->pack({{"-fill", "x"}, {"-pady", pad_pair(0, 10)}});
    // A picture that fails keeps its card and its number but adds no photo: two files with the
    // second damaged give two cards and one entry in photos_, so the two lists must not be matched
    // by index.
    try {
      const PixelBuffer pixels =
          image_thumbnail(file, kGroupThumbBox, {.upright = true, .keep_alpha = true});
      tk::PhotoImage photo = pixels.bands == 4
                                 ? tk::PhotoImage::from_rgba(interp(), pixels.width, pixels.height,
                                                             pixels.pixels.data())
                                 : tk::PhotoImage::from_rgb(interp(), pixels.width, pixels.height,
                                                            pixels.pixels.data());
      card->child<tk::TtkLabel>({{"-image", photo.name()}})
          .pack({{"-side", "left"}, {"-padx", pad_pair(0, 12)}});
      // The label knows the image only by name, so the photo has to be kept for as long as the
      // card is shown.
      photos_.push_back(std::move(photo));
    } catch (const std::exception&) {
      // Decoding (libvips, a damaged file) fails in its own error types: all show the text.
      card->child<tk::TtkLabel>({{"-text", "图片无法预览"}, {"-width", 36}})
          .pack({{"-side", "left"}, {"-padx", pad_pair(0, 12)}});
    }
    auto& info = card->child<tk::TtkFrame>(tk::Options{});
    info.pack({{"-side", "left"}, {"-fill", "both"}, {"-expand", true}});
    info.child<tk::TtkLabel>({{"-text", "第 " + std::to_string(number) + " 张"},
                              {"-font", std::string(kCardFont)},
                              {"-anchor", "w"}})
        .pack({{"-anchor", "w"}});
    info.child<tk::TtkLabel>({{"-text", "文件名：" + display_path_text(file.filename())},
                              {"-wraplength", 500},
                              {"-justify", "left"},
                              {"-anchor", "w"}})
        .pack({{"-anchor", "w"}, {"-pady", pad_pair(4, 2)}});
    info.child<tk::TtkLabel>({{"-text", "路径：" + display_path_text(file)},
                              {"-wraplength", 500},
                              {"-justify", "left"},
                              {"-foreground", "#555555"},
                              {"-anchor", "w"}})
        .pack({{"-anchor", "w"}});
    cards.push_back(std::move(card));
  }
  // clear_inner has already reported an empty list, so a receiver gets two calls for one group
  // change: no names, then the new ones.
  if (shown_) {
    std::vector<std::string> names;
    for (const tk::PhotoImage& photo : photos_) names.push_back(photo.name());
    shown_(names);
  }
}

std::optional<std::vector<ProductGroup>> ProductImageApp::_product_groups_for_view(
    const std::string& empty_text) {
  const std::string folder = strip(main_window_->vars().input_dir_var.get());
  std::error_code missing;
  if (folder.empty() || !std::filesystem::exists(std::filesystem::path(folder), missing)) {
    tk::dialogs().message_box(this, tk::MessageKind::warning, "提示", "请先选择正确的输入文件夹。");
    return std::nullopt;
  }
  std::vector<ProductGroup> groups =
      discover_product_groups(folder, main_window_->vars().group_mode_var.get(),
                              static_cast<long long>(main_window_->vars().max_refs_var.get()));
  if (groups.empty()) {
    tk::dialogs().message_box(this, tk::MessageKind::warning, "未发现图片", empty_text);
    return std::nullopt;
  }
  // The list has at least one group here, which lets open_group_preview show index 0 without a
  // check.
  return groups;
}

void ProductImageApp::preview_groups() {
  const auto groups = _product_groups_for_view("没有发现 jpg/jpeg/png/webp 产品图。");
  if (!groups) return;
  _show_text_window("产品列表", product_list_text(*groups), true);
}

GroupPreviewWindow* ProductImageApp::open_group_preview() {
  auto groups = _product_groups_for_view("没有发现可预览的产品图。");
  if (!groups) return nullptr;
  // The application's list mirrors the photos of the window opened last.
  const std::uint64_t serial = ++group_preview_serial_;
  // With two windows open the serials are 1 and 2: a change in the first compares 1 with 2 and
  // leaves the list alone, even after the second is closed.
  auto shown = [this, serial](const std::vector<std::string>& names) {
    if (serial == group_preview_serial_) preview_photo_refs = names;
  };
  drop_closed_child_windows();
  auto owned = std::make_unique<GroupPreviewWindow>(*this, std::move(*groups), shown);
  // The reference stays good after the move below, as only the pointer changes hands;
  // child_windows_ owns the window and the caller gets a plain pointer.
  GroupPreviewWindow& win = *owned;
  child_windows_.push_back(std::move(owned));
  // Selecting from a script raises no selection event in Tk, so the first group has to be shown by
  // a call of its own.
  win.listbox.call({"selection", "set", 0});
  win.show_group(0);
  return &win;
}

}  // namespace velmar
