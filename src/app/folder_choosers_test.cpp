/*
 * Tests choosing the input, output and reference folders and opening the output folder, using a
 * real main window with scripted dialog answers. Each answer is queued before the chooser runs,
 * and the variables are read afterwards. The opening test replaces the system opener with a
 * recorder, so it can check which path arrives and that none does on blank input or failure.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/main_window_test_support.h"

// The folder choosers of the three folder rows and the opening of the output folder.

namespace velmar {
namespace {

using testing::MainWindowFixture;

TEST(FolderChoosers, EachRowTakesTheChoiceAsReturnedAndKeepsItOnCancel) {
  MainWindowFixture f;
  ProductImageApp& app = *f.app;
  MainWindowVariables& v = app.main_window().vars();
  struct Case {
    // A member pointer lets one loop run the same steps for the three rows.
    void (ProductImageApp::*choose)();
    tk::StringVar* var;
    const char* title;
  };
  const Case cases[] = {
      {&ProductImageApp::choose_input_dir, &v.input_dir_var, "选择产品图片输入文件夹"},
      {&ProductImageApp::choose_output_dir, &v.output_dir_var, "选择生成图片输出文件夹"},
      {&ProductImageApp::choose_reference_dir, &v.reference_dir_var, "选择固定参考图文件夹"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    c.var->set("原来的");
    f.dialogs.calls.clear();
    f.dialogs.directory_answers = {std::nullopt};
    (app.*c.choose)();
    EXPECT_EQ(c.var->get(), "原来的");
    // The blanks and the trailing slash must survive, since the choice is stored without stripping
    // or normalising.
    f.dialogs.directory_answers = {" /tmp/选中 的/ "};
    (app.*c.choose)();
    EXPECT_EQ(c.var->get(), " /tmp/选中 的/ ");
    // The record was cleared once for this row, so it holds the cancelled call and then the
    // answered one.
    ASSERT_EQ(f.dialogs.calls.size(), 2u);
    EXPECT_EQ(f.dialogs.calls[1].dialog, "choose_directory");
    EXPECT_EQ(f.dialogs.calls[1].title, c.title);
    EXPECT_EQ(f.dialogs.calls[1].parent, ".");
    EXPECT_EQ(f.dialogs.calls[1].initial_dir, "");
  }
}

TEST(FolderChoosers, TheReferenceFolderReplacesTheTaskPagesStyleReference) {
  MainWindowFixture f;
  ProductImageApp& app = *f.app;
  app.main_window().vars().prompt_source_mode_var.set("参考图出图");
  app.set_task_style_reference("/styles/a.png");
  // Cancelling comes first: the style reference may only be dropped once a folder was really
  // chosen.
  f.dialogs.directory_answers = {std::nullopt};
  app.choose_reference_dir();
  EXPECT_EQ(app.task_style_reference(), "/styles/a.png");
  // A stale text that shows whether choosing the folder refreshes the summary.
  app.main_window().vars().prompt_summary_var.set("旧的");
  f.dialogs.directory_answers = {"/refs"};
  app.choose_reference_dir();
  EXPECT_EQ(app.task_style_reference(), "");
  EXPECT_EQ(app.main_window().vars().reference_dir_var.get(), "/refs");
  const std::string summary = app.main_window().vars().prompt_summary_var.get();
  // Only the ending is compared, with its length taken in bytes as substr needs it.
  EXPECT_EQ(summary.substr(summary.size() - std::string("已选择参考图文件夹").size()),
            "已选择参考图文件夹");
}

TEST(OpenOutputFolder, CreatesTheStrippedFolderAndHandsItsAbsolutePathToTheOpener) {
  std::vector<std::filesystem::path> opened;
  AppEnvironment environment;
  environment.shell_open = [&opened](const std::filesystem::path& target) {
    opened.push_back(target);
    return false;  // a failing opener is not reported
  };
  MainWindowFixture f(std::nullopt, {}, environment);
  ProductImageApp& app = *f.app;
  TempDir dir;
  // A field of blanks is empty after stripping, so the call returns before creating or opening
  // anything.
  app.main_window().vars().output_dir_var.set("   ");
  app.open_output_dir();
  EXPECT_TRUE(opened.empty());
  const std::filesystem::path nested = dir / "新" / "输出";
  // Normalising drops the dot and cancels "x" against the two dots after it, which leaves the
  // nested path. That path is the one created and handed on.
  app.main_window().vars().output_dir_var.set(
      "  " + (dir / "新" / "." / "x" / ".." / "输出").string() + " ");
  app.open_output_dir();
  EXPECT_TRUE(std::filesystem::is_directory(nested));
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], nested);
  EXPECT_TRUE(opened[0].is_absolute());
  EXPECT_EQ(app.main_window().vars().output_dir_var.get().front(),
            ' ');  // the field keeps its blanks
  EXPECT_TRUE(f.dialogs.calls.empty());
  // A file in the way: the error reaches the caller before the opener.
  const std::filesystem::path file = dir.write("占用", "x");
  app.main_window().vars().output_dir_var.set(file.string());
  EXPECT_THROW(app.open_output_dir(), Error);
  // Still the one path from before, so the failed call never reached the opener.
  EXPECT_EQ(opened.size(), 1u);
}

}  // namespace
}  // namespace velmar
