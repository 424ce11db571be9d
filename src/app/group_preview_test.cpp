/*
 * Checks the product list text and the group preview window with a Tk interpreter and pictures
 * written to temporary folders. The window tests set the main window's input variables, open the
 * preview through the application and then read widgets, Tk images and the application's name list
 * back. The fixture records the dialogs, so the warning cases can count them and compare their
 * texts.
 */
#include "app/group_preview.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/main_window_test_support.h"
#include "base/path_text.h"
#include "images/test_support.h"

namespace velmar {
namespace {

using testing::MainWindowFixture;

std::vector<ProductGroup> groups_of(std::size_t count) {
  std::vector<ProductGroup> groups;
  for (std::size_t i = 1; i <= count; ++i)
    groups.push_back({"g" + std::to_string(i), {"/a.png", "/b.png"}, "产品" + std::to_string(i)});
  return groups;
}

// Empty lines are kept and the rest after the last break is always added: "a\n\nb" gives "a", ""
// and "b", and an empty text gives one empty line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  lines.push_back(text.substr(start));
  return lines;
}

TEST(ProductList, NamesAtMostTwoHundredGroups) {
  const std::vector<std::string> at_200 = lines_of(product_list_text(groups_of(200)));
  // Two heading lines and 200 groups make 202 lines, so group 200 is at index 201. One group more
  // adds no line of its own but the closing remark, which makes 203.
  ASSERT_EQ(at_200.size(), 202u);
  EXPECT_EQ(at_200[0], "共发现 200 组产品：");
  EXPECT_EQ(at_200[1], "");
  EXPECT_EQ(at_200[2], "1. 产品1  -  参考图 2 张");
  EXPECT_EQ(at_200[201], "200. 产品200  -  参考图 2 张");
  const std::vector<std::string> at_201 = lines_of(product_list_text(groups_of(201)));
  ASSERT_EQ(at_201.size(), 203u);
  EXPECT_EQ(at_201[0], "共发现 201 组产品：");
  EXPECT_EQ(at_201[201], "200. 产品200  -  参考图 2 张");
  EXPECT_EQ(at_201[202], "... 还有 1 组未显示");
  EXPECT_EQ(group_list_item({"a", {"1", "2", "3"}, "A"}), "A  (3张)");
}

TEST(ProductList, AGroupNamedInGbkIsShownInItsCharacters) {
  // "毛巾_1" as the base name of a product folder named in GBK.
  const ProductGroup towel{"g", {"/a.png"}, text_from_bytes("\xC3\xAB\xBD\xED") + "_1"};
  EXPECT_EQ(lines_of(product_list_text({towel}))[2], "1. 毛巾_1  -  参考图 1 张");
  EXPECT_EQ(group_list_item(towel), "毛巾_1  (1张)");
}

/// An input folder with two products in subfolders: "杯子" (two pictures, one of them
/// broken) and "灯" (one picture stored turned, with an EXIF orientation).
struct ProductFolder {
  TempDir dir;
  ProductFolder() {
    const vips::VImage wide = test_images::solid(60, 30, {200, 100, 50});
    dir.write("杯子/杯子_1.png", test_images::png_of(wide));
    // These bytes are no PNG, so the file is counted as a picture by its name while decoding it
    // fails.
    dir.write("杯子/杯子_2.png", "broken");
    // Orientation 6 means a quarter turn, so the stored 60 × 30 picture is 30 × 60 when upright.
    dir.write("灯/灯.jpg", test_images::jpeg_with_orientation(wide, 6));
  }
};

// Walks the widget tree depth first and ends each label's text with a bar. Siblings come in the
// order they were made, so a card reads as picture, number, file name, path; a label that shows an
// image adds only the bar.
std::string label_texts(tk::Interp& interp, const std::string& path) {
  std::string out;
  for (const std::string& child : interp.call({"winfo", "children", path}).as_strings()) {
    if (interp.call({"winfo", "class", child}).str() == "TLabel")
      out += interp.call({child, "cget", "-text"}).str() + "|";
    out += label_texts(interp, child);
  }
  return out;
}

TEST(GroupPreview, ShowsTheFirstGroupAndABrokenPictureAsText) {
  MainWindowFixture f;
  ProductImageApp& app = *f.app;
  ProductFolder folder;
  // The blanks around the path must be stripped before the folder is looked up.
  app.main_window().vars().input_dir_var.set(" " + folder.dir.path().string() + " ");
  app.main_window().vars().group_mode_var.set("每个子文件夹一组产品");
  app.main_window().vars().max_refs_var.set(3);
  GroupPreviewWindow* win = app.open_group_preview();
  ASSERT_NE(win, nullptr);
  EXPECT_EQ(win->title(), "一组图片预览");
  EXPECT_EQ(win->listbox.call({"get", 0, "end"}).as_strings(),
            (std::vector<std::string>{"杯子  (2张)", "灯  (1张)"}));
  EXPECT_EQ(win->listbox.call({"curselection"}).str(), "0");
  EXPECT_EQ(win->title_var.get(), "产品组：杯子   |   参考图 2 张");
  ASSERT_EQ(win->cards.size(), 2u);
  ASSERT_EQ(win->photos().size(), 1u);
  const std::string second = label_texts(*f.interp, win->cards[1]->path());
  EXPECT_NE(second.find("图片无法预览|"), std::string::npos);
  EXPECT_NE(second.find("第 2 张|文件名：杯子_2.png|路径："), std::string::npos);
  EXPECT_EQ(app.group_preview_photo_names(), std::vector<std::string>{win->photos()[0].name()});
  // Selecting the other group rebuilds the pane; its picture is shown upright.
  const std::string old_photo = win->photos()[0].name();
  // Setting a selection from a script adds to the present one and raises no event. Without the
  // clearing, curselection would give 0 and 1 and the first group would be shown again; the event
  // is sent by hand below.
  win->listbox.call({"selection", "clear", 0, "end"});
  win->listbox.call({"selection", "set", 1});
  ASSERT_TRUE(f.show_window());
  win->listbox.event_generate("<<ListboxSelect>>");
  EXPECT_EQ(win->title_var.get(), "产品组：灯   |   参考图 1 张");
  ASSERT_EQ(win->photos().size(), 1u);
  EXPECT_EQ(win->photos()[0].width(), 30);
  EXPECT_EQ(win->photos()[0].height(), 60);
  const std::vector<std::string> images = f.interp->call({"image", "names"}).as_strings();
  EXPECT_EQ(std::find(images.begin(), images.end(), old_photo), images.end());
}

TEST(GroupPreview, ANameInAnotherEncodingIsShownInItsCharacters) {
  MainWindowFixture f;
  ProductImageApp& app = *f.app;
  TempDir dir;
  // "毛巾/杯子_1.png" in GBK, as an archive unpacked on Linux leaves it.
  dir.write(std::filesystem::path("\xC3\xAB\xBD\xED") / "\xB1\xAD\xD7\xD3_1.png",
            test_images::png_of(test_images::solid(30, 20, {200, 100, 50})));
  app.main_window().vars().input_dir_var.set(dir.path().string());
  app.main_window().vars().group_mode_var.set("每个子文件夹一组产品");
  GroupPreviewWindow* win = app.open_group_preview();
  ASSERT_NE(win, nullptr);
  // The expected group name comes from the picture, not from its folder 毛巾.
  EXPECT_EQ(win->listbox.call({"get", 0, "end"}).as_strings(),
            std::vector<std::string>{"杯子_1  (1张)"});
  EXPECT_EQ(win->title_var.get(), "产品组：杯子_1   |   参考图 1 张");
  ASSERT_EQ(win->cards.size(), 1u);
  const std::string labels = label_texts(*f.interp, win->cards[0]->path());
  EXPECT_NE(labels.find("文件名：杯子_1.png|"), std::string::npos) << labels;
  // The search starts at the path label, so the file name label before it cannot satisfy the
  // check; if the path label is missing, the start is npos and nothing is found.
  EXPECT_NE(labels.find("/毛巾/杯子_1.png|", labels.find("路径：")), std::string::npos) << labels;
}

TEST(GroupPreview, TransparentPicturesStayTransparent) {
  MainWindowFixture f;
  ProductImageApp& app = *f.app;
  TempDir dir;
  dir.write("clear.png", test_images::png_of(test_images::solid(400, 200, {200, 10, 40, 0})));
  app.main_window().vars().input_dir_var.set(dir.path().string());
  app.main_window().vars().group_mode_var.set("每张图片一个产品");
  GroupPreviewWindow* win = app.open_group_preview();
  ASSERT_NE(win, nullptr);
  ASSERT_EQ(win->photos().size(), 1u);
  const tk::PhotoImage& photo = win->photos()[0];
  // 400 × 200 is reduced by 320 / 400 = 0.8 to 320 × 160, which puts the pixel (100, 80) inside
  // the picture.
  EXPECT_EQ(photo.width(), 320);
  EXPECT_EQ(photo.height(), 160);
  // Had the alpha band been dropped on the way, the pixel would be opaque and not 0.
  EXPECT_EQ(photo.pixel(100, 80).a, 0);
}

TEST(GroupPreview, TwoWindowsEachKeepTheirPhotosUntilClosed) {
  MainWindowFixture f;
  ProductImageApp& app = *f.app;
  ProductFolder folder;
  app.main_window().vars().input_dir_var.set(folder.dir.path().string());
  app.main_window().vars().group_mode_var.set("每个子文件夹一组产品");
  app.main_window().vars().max_refs_var.set(3);
  GroupPreviewWindow* first = app.open_group_preview();
  GroupPreviewWindow* second = app.open_group_preview();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // The second window rebuilds its pane twice here, and the first window's photo must survive
  // both.
  second->show_group(1);
  second->show_group(0);
  const auto exists = [&](const std::string& name) {
    const std::vector<std::string> images = f.interp->call({"image", "names"}).as_strings();
    return std::find(images.begin(), images.end(), name) != images.end();
  };
  const std::string first_photo = first->photos()[0].name();
  // The picture label is the first child made in a card, so index 0 finds it.
  const std::string first_label =
      f.interp->call({"winfo", "children", first->cards[0]->path()}).as_strings()[0];
  EXPECT_TRUE(exists(first_photo));
  EXPECT_EQ(f.interp->call({first_label, "cget", "-image"}).str(), first_photo);
  // The application's list follows the window opened last.
  EXPECT_EQ(app.group_preview_photo_names(), std::vector<std::string>{second->photos()[0].name()});
  const std::string second_photo = second->photos()[0].name();
  // Closing the newest window deletes its photos and reports an empty list, while the older
  // window's image stays.
  second->destroy();
  EXPECT_FALSE(exists(second_photo));
  EXPECT_TRUE(exists(first_photo));
  EXPECT_TRUE(app.group_preview_photo_names().empty());
  first->destroy();
  EXPECT_FALSE(exists(first_photo));
}

TEST(GroupViews, WarnWithoutAFolderOrPictures) {
  MainWindowFixture f;
  ProductImageApp& app = *f.app;
  TempDir empty;
  struct Case {
    std::string folder;
    bool list;
    const char* title;
    const char* text;
  };
  // Blanks alone count as no folder, a path that does not exist gives the same warning, and an
  // existing empty folder passes that check and gets a text that depends on the command.
  const Case cases[] = {
      {"  ", true, "提示", "请先选择正确的输入文件夹。"},
      {"  ", false, "提示", "请先选择正确的输入文件夹。"},
      {(empty / "missing").string(), false, "提示", "请先选择正确的输入文件夹。"},
      {empty.path().string(), true, "未发现图片", "没有发现 jpg/jpeg/png/webp 产品图。"},
      {empty.path().string(), false, "未发现图片", "没有发现可预览的产品图。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    app.main_window().vars().input_dir_var.set(c.folder);
    // The recorder still holds the calls of earlier cases, so it is emptied to let the count below
    // be exactly 1.
    f.dialogs.calls.clear();
    if (c.list) {
      app.preview_groups();
    } else {
      EXPECT_EQ(app.open_group_preview(), nullptr);
    }
    ASSERT_EQ(f.dialogs.calls.size(), 1u);
    EXPECT_EQ(f.dialogs.calls[0].kind, tk::MessageKind::warning);
    EXPECT_EQ(f.dialogs.calls[0].title, c.title);
    EXPECT_EQ(f.dialogs.calls[0].text, c.text);
  }
}

TEST(GroupViews, TheProductListOpensReadOnly) {
  MainWindowFixture f;
  ProductImageApp& app = *f.app;
  ProductFolder folder;
  app.main_window().vars().input_dir_var.set(folder.dir.path().string());
  app.main_window().vars().group_mode_var.set("每个子文件夹一组产品");
  app.main_window().vars().max_refs_var.set(3);
  app.preview_groups();
  std::string window;
  // preview_groups returns nothing, so its window is looked up among the root's children by class
  // and title.
  for (const std::string& child : f.interp->call({"winfo", "children", "."}).as_strings())
    if (f.interp->call({"winfo", "class", child}).str() == "Toplevel" &&
        f.interp->call({"wm", "title", child}).str() == "产品列表")
      window = child;
  ASSERT_FALSE(window.empty());
  const std::string text = f.interp->call({"winfo", "children", window}).as_strings()[0];
  // Tk's text widget ends with a line break of its own; end-1c leaves it out of the comparison.
  EXPECT_EQ(f.interp->call({text, "get", "1.0", "end-1c"}).str(),
            "共发现 2 组产品：\n\n1. 杯子  -  参考图 2 张\n2. 灯  -  参考图 1 张");
  EXPECT_EQ(f.interp->call({text, "cget", "-state"}).str(), "disabled");
}

}  // namespace
}  // namespace velmar
