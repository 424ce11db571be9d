#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "records/product_grouping.h"
#include "tk/photo.h"
#include "tk/variable.h"
#include "tk/widget.h"

namespace velmar {

/// The most groups the product list names one by one.
inline constexpr std::size_t kProductListLimit = 200;

/// The text of the product list: "共发现 <N> 组产品：", an empty line, one line
/// "<i>. <base_stem>  -  参考图 <k> 张" for each of the first 200 groups, and
/// "... 还有 <M> 组未显示" when there are more.
std::string product_list_text(const std::vector<ProductGroup>& groups);

/// A list item of the group preview: "<base_stem>  (<N>张)".
std::string group_list_item(const ProductGroup& group);

/// The group preview window "一组图片预览": the groups in a list box on the left and the
/// selected group's pictures as cards (upright thumbnails of at most 320 × 320 with
/// number, file name and path) in a scrolled pane on the right. The window owns the
/// photos it shows and deletes them when it shows another group or is destroyed.
class GroupPreviewWindow : public tk::Toplevel {
 public:
  /// Called with the names of the photos shown after every change of the pane.
  using PhotosShown = std::function<void(const std::vector<std::string>&)>;

  GroupPreviewWindow(tk::Widget& parent, std::vector<ProductGroup> groups, PhotosShown shown);

  /// Fills the title line and the pane for the group at `index`.
  void show_group(std::size_t index);
  /// Destroys the pane's cards and deletes their photos.
  void clear_inner();

  const std::vector<ProductGroup>& groups() const { return groups_; }
  const std::vector<tk::PhotoImage>& photos() const { return photos_; }

  tk::TtkFrame left;
  tk::TtkLabel list_caption;
  tk::GenericWidget listbox;
  tk::TtkFrame right;
  tk::StringVar title_var;
  tk::TtkLabel title_label;
  tk::Canvas canvas;
  tk::TtkScrollbar scroll;
  tk::TtkFrame inner;
  std::vector<std::unique_ptr<tk::TtkFrame>> cards;

 private:
  std::vector<ProductGroup> groups_;
  PhotosShown shown_;
  std::vector<tk::PhotoImage> photos_;
};

}  // namespace velmar
