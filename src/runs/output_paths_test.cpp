/*
 * Checks how `reserve_task_outputs` turns planned tasks into output paths: the file name, the
 * folder, and the suffix added when a name is taken. Each test fills an `OutputNaming`, takes an
 * `OutputNameLease` on a `ReservedOutputNames` and then reads the `out_path` and `png_out_path`
 * that the call wrote into the tasks. Leases on the same `ReservedOutputNames` see each other's
 * names, which is how two runs are played against each other in one process.
 */
#include "runs/output_paths.h"

#include <gtest/gtest.h>

#include "base/path_text.h"
#include "runs/batch_preparation.h"
#include "runs/test_support.h"
#include "settings/run_options_parse.h"
#include "testing/temp_dir.h"

namespace velmar::runs {
namespace {

namespace fs = std::filesystem;

// References are stored in a task as text, so the paths go through `path_text` first. Fields not
// named in the initializer keep their defaults, and both output paths are left for the reservation
// to fill.
GenerationTask task_of(const std::string& base, long long index, std::vector<fs::path> refs = {},
                       bool multi_style = false) {
  std::vector<std::string> texts;
  for (const fs::path& ref : refs) texts.push_back(path_text(ref));
  return {.refs = texts,
          .base_name = base,
          .prompt_index = index,
          .multi_style_selection = multi_style};
}

std::string name_of(const fs::path& path) { return path.filename().string(); }

TEST(OutputPathReservation, NamesByPromptModeJobsFormatAndBackground) {
  struct Case {
    const char* name;
    std::string prompt_mode;
    bool multi_style;
    std::vector<long long> indexes;
    std::string format;
    std::string background;
    // `out_names` and `twin_names` run parallel to `indexes`: entry i is the name expected for the
    // task made from index i.
    std::vector<std::string> out_names;
    std::vector<std::string> twin_names;
  };
  const Case cases[] = {
      {"every prompt: plain index",
       "每组跑全部提示词",
       false,
       {1, 2, 10},
       "jpg",
       "正常",
       {"shoe_1.jpg", "shoe_2.jpg", "shoe_10.jpg"},
       {"shoe_1.png", "shoe_2.png", "shoe_10.png"}},
      {"prompt jobs: two digits",
       "每组跑全部提示词",
       true,
       {1, 2, 10},
       "jpg",
       "正常",
       {"shoe_01.jpg", "shoe_02.jpg", "shoe_10.jpg"},
       {"shoe_01.png", "shoe_02.png", "shoe_10.png"}},
      {"in turn: always _1, the second gets _2",
       "按顺序分配提示词",
       false,
       {1, 2},
       "jpg",
       "正常",
       {"shoe_1.jpg", "shoe_1_2.jpg"},
       {"shoe_1.png", "shoe_1_2.png"}},
      {"transparent: png only, twin is the same",
       "每组跑全部提示词",
       false,
       {1},
       "jpg",
       "透明背景",
       {"shoe_1.png"},
       {"shoe_1.png"}},
      {"automatic: jpg with a png twin",
       "每组跑全部提示词",
       false,
       {1},
       "jpg",
       "自动",
       {"shoe_1.jpg"},
       {"shoe_1.png"}},
      {"png: the same path",
       "每组跑全部提示词",
       false,
       {1},
       "png",
       "正常",
       {"shoe_1.png"},
       {"shoe_1.png"}},
      {"jpeg keeps its extension",
       "每组跑全部提示词",
       false,
       {1},
       "jpeg",
       "正常",
       {"shoe_1.jpeg"},
       {"shoe_1.png"}},
  };
  for (const Case& c : cases) {
    // A new folder and a new set of reserved names for each case: every case starts with `shoe_1`,
    // so a name left over from the case before would show up as an extra suffix.
    TempDir dir;
    Json settings = test::batch_settings(dir / "in", dir / "out");
    settings["format"] = c.format;
    settings["background"] = c.background;
    // The extension comes from the parsed options, not from `c.format`. `OutputNaming` has no
    // background field, so the transparent case can only reach "png" from "jpg" through
    // `output_ext`.
    const BatchParams params = parse_image_run_options(settings);
    OutputNaming naming{"总文件夹", dir / "out",   std::nullopt,
                        dir / "in", c.prompt_mode, params.output_ext};
    std::vector<GenerationTask> tasks;
    for (long long index : c.indexes) tasks.push_back(task_of("shoe", index, {}, c.multi_style));
    ReservedOutputNames names;
    OutputNameLease lease(names);
    reserve_task_outputs(tasks, naming, lease);
    for (std::size_t i = 0; i < tasks.size(); ++i) {
      EXPECT_EQ(name_of(tasks[i].out_path), c.out_names[i]) << c.name;
      EXPECT_EQ(name_of(tasks[i].png_out_path), c.twin_names[i]) << c.name;
    }
    // When a name and its twin are the same path, the task holds one name, otherwise two: the
    // three-index jpg cases hold 6, the png case holds 1. Looking at entry 0 is enough because
    // within a case either all pairs match or none do.
    const std::size_t distinct_twins = c.out_names[0] == c.twin_names[0] ? 0 : tasks.size();
    EXPECT_EQ(lease.held(), tasks.size() + distinct_twins) << c.name << ": every name is reserved";
  }
}

TEST(OutputPathReservation, TheFolderFollowsTheStorageMode) {
  TempDir dir;
  const fs::path input = dir / "in";
  // The product lies one level below the input folder, so that its own folder and the input folder
  // give different answers. `shoes` also differs from the base name `shoe`, which names the
  // per-product folder.
  const fs::path product = dir.write("in/shoes/shoe.jpg", "x");
  const fs::path reference = dir.write("refs/style.jpg", "x");
  // Only a path so far; nothing here creates it, so the directory check at the end of the loop
  // shows that the reservation did.
  const fs::path batch_folder = dir / "out" / "生成图片_20260310_140509";
  struct Case {
    const char* name;
    std::string storage_mode;
    std::optional<fs::path> batch_output_dir;
    fs::path expected_folder;
  };
  // The expected folder beside the inputs is canonical because the comparison below is between
  // path texts, and a temporary folder may be reached through a symbolic link. `fs::canonical`
  // needs an existing path, so the product is written first.
  const Case cases[] = {
      {"one folder: the batch folder", "总文件夹", batch_folder, batch_folder},
      {"one folder, continued without a batch folder", "总文件夹", std::nullopt, dir / "out"},
      {"beside the inputs: the product's own folder, never the reference's", "无文件夹",
       std::nullopt, fs::canonical(product.parent_path())},
      {"a folder per product", "单独文件夹", std::nullopt, dir / "out" / "shoe"},
  };
  for (const Case& c : cases) {
    OutputNaming naming{c.storage_mode, dir / "out",        c.batch_output_dir,
                        input,          "每组跑全部提示词", "jpg"};
    // The fixed reference from outside the input folder leads the references.
    std::vector<GenerationTask> tasks = {task_of("shoe", 1, {reference, product})};
    ReservedOutputNames names;
    OutputNameLease lease(names);
    reserve_task_outputs(tasks, naming, lease);
    const fs::path& out = tasks[0].out_path;
    EXPECT_EQ(out.parent_path(), c.expected_folder) << c.name;
    EXPECT_TRUE(fs::is_directory(c.expected_folder)) << c.name << ": the folder is made";
  }
}

// The jpg and its png twin are numbered separately. On disk `shoe_1.jpg` and `shoe_1_2.jpg` are
// taken, so the older run gets `shoe_1_3.jpg`, while its twin is still free as `shoe_1.png`. No
// image is written between the two calls, so only the held names can move the newer run on to `_4`
// and `shoe_1_2.png`.
TEST(OutputPathReservation, NamesOnDiskOrHeldByAnotherRunAreSkipped) {
  TempDir dir;
  dir.write("out/shoe_1.jpg", "earlier image");
  dir.write("out/shoe_1_2.jpg", "earlier image");
  OutputNaming naming{"总文件夹", dir / "out", std::nullopt, dir / "in", "每组跑全部提示词", "jpg"};
  ReservedOutputNames names;
  // Both leases must share `names` and stay alive together; with a set each, the second run would
  // be given the first run's names.
  OutputNameLease older_run(names);
  OutputNameLease newer_run(names);
  std::vector<GenerationTask> older = {task_of("shoe", 1)};
  std::vector<GenerationTask> newer = {task_of("shoe", 1)};
  reserve_task_outputs(older, naming, older_run);
  reserve_task_outputs(newer, naming, newer_run);
  EXPECT_EQ(name_of(older[0].out_path), "shoe_1_3.jpg");
  EXPECT_EQ(name_of(older[0].png_out_path), "shoe_1.png");
  EXPECT_EQ(name_of(newer[0].out_path), "shoe_1_4.jpg") << "the older run's names are held";
  EXPECT_EQ(name_of(newer[0].png_out_path), "shoe_1_2.png");
}

}  // namespace
}  // namespace velmar::runs
