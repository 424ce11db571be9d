/*
 * Drives the collector's page through Tk commands: it finds the folder field and the button by
 * walking the widget tree, types a text, clicks, and checks what reached the `open_folder`
 * callback and which dialog was recorded.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "visual_workspace/test_support.h"

// The page image collector's page.

namespace velmar {
namespace {

using testing::NavigationTest;

TEST_F(NavigationTest, TheCollectorsOpenFolderChecksTheTypedFolder) {
  std::vector<std::filesystem::path> opened_folders;
  bool answer = true;
  workspace = std::make_unique<VisualWorkspace>(
      [&] {
        WorkspaceHost h = host();
        // Captures by reference, so changing `answer` later changes what the next click gets back.
        h.files.open_folder = [&](const std::filesystem::path& folder) {
          opened_folders.push_back(folder);
          return answer;
        };
        return h;
      }(),
      0);
  workspace->finish();
  workspace->open_page_image_collector();
  settle();
  tk::Widget& page = workspace->page(VisualWorkspace::kCollector);
  // The fields in their order, and the canvas of the "打开文件夹" button.
  std::vector<std::string> entries;
  std::string open_button;
  // Visits each widget before its children, so `entries` keeps the order of `winfo children`. It
  // is a `std::function` because the lambda calls itself by name.
  const std::function<void(const std::string&)> walk = [&](const std::string& parent) {
    for (const std::string& child : interp.call({"winfo", "children", parent}).as_strings()) {
      const std::string kind = interp.call({"winfo", "class", child}).str();
      if (kind == "TEntry") entries.push_back(child);
      if (kind == "Canvas")
        for (const std::string& item : interp.call({child, "find", "all"}).as_strings())
          if (interp.call({child, "type", item}).str() == "text" &&
              interp.call({child, "itemcget", item, "-text"}).str() == "打开文件夹")
            open_button = child;
      walk(child);
    }
  };
  walk(page.path());
  // Guards the index below: with another number of fields, `entries[1]` might no longer be the
  // folder.
  ASSERT_EQ(entries.size(), 4u);
  ASSERT_FALSE(open_button.empty());
  const std::string folder_entry = entries[1];
  // Dialogs are cleared for every press, while `opened_folders` keeps growing across presses.
  const auto press_with = [&](const std::string& text) {
    interp.call({folder_entry, "delete", "0", "end"});
    interp.call({folder_entry, "insert", "0", text});
    dialogs.calls.clear();
    interp.call({"event", "generate", open_button, "<Button-1>"});
  };

  press_with("不是文件夹 的 文字");
  EXPECT_TRUE(opened_folders.empty());
  ASSERT_EQ(dialogs.calls.size(), 1u);
  EXPECT_EQ(dialogs.calls[0].title, "文件夹不存在");

  const std::filesystem::path folder = assets.path() / "采集";
  std::filesystem::create_directories(folder);
  // The blanks around the path must be gone when it reaches the callback.
  press_with(" " + folder.string() + " ");
  ASSERT_EQ(opened_folders.size(), 1u);
  EXPECT_EQ(opened_folders[0], folder);
  EXPECT_TRUE(dialogs.calls.empty());

  // The folder still exists, so this press passes the first check and the callback's false brings
  // the other dialog.
  answer = false;
  press_with(folder.string());
  ASSERT_EQ(dialogs.calls.size(), 1u);
  EXPECT_EQ(dialogs.calls[0].title, "打开失败");
}

}  // namespace
}  // namespace velmar
