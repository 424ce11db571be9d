/*
 * Checks the planned names against real temporary folders and reservation sets. The table test
 * plans two images per case and compares both name lists as well as the number of reservations.
 * The second test plans a window run and a main-window run on one folder, with two leases alive at
 * once, and expects no shared path.
 */
#include "text_to_image_logic/output_plan.h"

#include <gtest/gtest.h>

#include <set>

#include "runs/text_run.h"
#include "settings/run_options_parse.h"
#include "testing/temp_dir.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;

// Drops the folder, which differs for each temporary directory, so that cases can list bare file
// names.
std::vector<std::string> names(const std::vector<fs::path>& paths) {
  std::vector<std::string> out;
  for (const fs::path& path : paths) out.push_back(path.filename().string());
  return out;
}

TEST(TextToImagePlan, NamesFollowTheFormatTheBackgroundAndTheFilesOnDisk) {
  struct Case {
    const char* name;
    std::string format;
    std::string background;
    std::vector<std::string> existing;
    std::vector<std::string> main;
    std::vector<std::string> png;
  };
  const Case cases[] = {
      {"jpg on a normal background gets a separate png twin",
       "jpg",
       "正常",
       {},
       {"text2image_00001.jpg", "text2image_00002.jpg"},
       {"text2image_00001.png", "text2image_00002.png"}},
      {"a transparent background plans png names only, both maps equal",
       "jpg",
       "透明背景",
       {},
       {"text2image_00001.png", "text2image_00002.png"},
       {"text2image_00001.png", "text2image_00002.png"}},
      {"png reserves each name once",
       "png",
       "自动",
       {},
       {"text2image_00001.png", "text2image_00002.png"},
       {"text2image_00001.png", "text2image_00002.png"}},
      {"an existing png gives the twin the next free name",
       "webp",
       "自动",
       {"text2image_00001.png"},
       {"text2image_00001.webp", "text2image_00002.webp"},
       {"text2image_00001_2.png", "text2image_00002.png"}},
      {"an existing jpg moves only its own index",
       "jpg",
       "正常",
       {"text2image_00001.jpg"},
       {"text2image_00001_2.jpg", "text2image_00002.jpg"},
       {"text2image_00001.png", "text2image_00002.png"}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    for (const std::string& name : c.existing) dir.write(name, "old");
    // A set of its own keeps the reservations of one case from adding suffixes in the next.
    ReservedOutputNames set;
    OutputNameLease lease(set);
    const TextToImagePlan plan =
        plan_text_to_image_outputs(dir.path(), 2, c.format, c.background, lease);
    EXPECT_EQ(names(plan.output_paths), c.main) << c.name;
    EXPECT_EQ(names(plan.png_output_paths), c.png) << c.name;
    // Equal lists mean each PNG name is the main name itself, so two images hold 2 reservations;
    // separate twins make it 4.
    EXPECT_EQ(set.size(), c.main == c.png ? 2u : 4u) << c.name;
  }
}

TEST(TextToImagePlan, AWindowRunAndTheMainWindowsRunOnOneFolderNeverShareAName) {
  TempDir dir;
  // Both leases stay alive to the end of the test, so the window's names are still held when the
  // main run is planned.
  OutputNameLease window_lease;
  OutputNameLease main_lease;
  const TextToImagePlan window =
      plan_text_to_image_outputs(dir.path(), 3, "jpg", "自动", window_lease);
  const Json main_settings = {
      {"output_dir", dir.path().string()}, {"format", "jpg"}, {"background", "自动"}};
  const runs::TextRunPlan main = runs::reserve_text_outputs(parse_text_run_options(main_settings),
                                                            {"a", "b", "c"}, main_lease);
  std::set<std::string> all;
  for (const auto* paths : {&window.output_paths, &window.png_output_paths, &main.output_paths,
                            &main.png_output_paths}) {
    for (const fs::path& path : *paths) all.insert(path.string());
  }
  // Four lists of three names; one shared path would shrink the set below 12.
  EXPECT_EQ(all.size(), 12u);
  // The test writes no image files, so the "_2" comes from the names the window run holds.
  EXPECT_EQ(names(main.output_paths),
            (std::vector<std::string>{"text2image_00001_2.jpg", "text2image_00002_2.jpg",
                                      "text2image_00003_2.jpg"}));
  // Five digits are a minimum width, so a six-digit index is not cut.
  EXPECT_EQ(text2image_name(123456, "jpg"), "text2image_123456.jpg");
}

}  // namespace
}  // namespace velmar
