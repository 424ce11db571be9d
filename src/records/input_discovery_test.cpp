/*
 * Runs discover_product_groups over real folder trees and compares the result with short texts
 * made by described(), so that names, base stems, chosen images and order are checked together.
 * The DiscoveryTree tests share one layout, which SetUp builds and whose recorded outputs it loads
 * as the path keys to exclude. The other tests build their own trees for fall-backs, folder order,
 * long names and names that are not UTF-8. The last one also takes its groups on through tasks,
 * resume keys, a snapshot file and the registry.
 */
#include "records/input_discovery.h"

#include <gtest/gtest.h>

#include "base/atomic_file.h"
#include "base/text.h"
#include "records/atomic_writes.h"
#include "records/file_names.h"
#include "records/output_registry.h"
#include "records/resume_identity.h"
#include "records/task_plan.h"
#include "testing/temp_dir.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;

// A group as "name|base_stem|image, image" with image paths relative to `root`.
std::vector<std::string> described(const std::vector<ProductGroup>& groups, const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& group : groups) {
    std::vector<std::string> images;
    for (const auto& image : group.images)
      images.push_back(path_text(image.lexically_relative(root)));
    out.push_back(group.name + "|" + group.base_stem + "|" + join(images, ", "));
  }
  return out;
}

class DiscoveryTree : public ::testing::Test {
 protected:
  void SetUp() override {
    // canonical fails on a path that does not exist, and "input" is only made by the writes below,
    // so the name is appended after the temporary folder is resolved.
    root = fs::canonical(temp.path()) / "input";
    // c.gif, e.jpg.txt and the folder f.jpg are there to be passed over. The files are empty, so
    // an image has to be recognised without picture data.
    for (const char* name :
         {"own_1.jpg", "own_2.jpg", "solo.png", "own_gen.png", "c.gif", "e.jpg.txt",
          "shirt/s_1.jpg", "shirt/s_2.jpg", "pants/p.jpg", "pants/q.jpg", "nested/deep/d_1.jpg",
          "nested/deep/d_2.jpg", "out/gen_1.png", "out/gen_2.png", "f.jpg/none.txt"}) {
      temp.write(fs::path("input") / name, "");
    }
    fs::create_directories(root / "empty");
    // Outputs recorded under other spellings of their paths.
    auto upper = [](std::string text) {
      // toupper is undefined for a negative char, which a non-ASCII byte of the path may be, hence
      // the cast.
      for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      return text;
    };
    record_generated_output(root, path_from_text(upper(path_text(root / "out" / "gen_1.png"))));
    record_generated_output(
        root, path_from_text(replace_all(path_text(root / "out" / "gen_2.png"), "/", "\\")));
    record_generated_output(
        root, path_from_text(upper(replace_all(path_text(root / "own_gen.png"), "/", "\\"))));
    // Loaded after the three records, so it holds all their keys. They exclude the files only if
    // upper case and backslashes fold to the key of the real path.
    registry = load_generated_output_registry(root);
  }

  std::vector<std::string> discover(std::string_view mode, long long max_refs = 3,
                                    bool exclude = true) {
    return described(discover_product_groups(root, mode, max_refs, exclude ? &registry : nullptr),
                     root);
  }

  TempDir temp;
  fs::path root;
  PathKeySet registry;
};

TEST_F(DiscoveryTree, EveryModeWithRegistryExclusion) {
  // pants holds two products, so its groups are numbered and the base stem takes the number too;
  // shirt holds one, which takes the folder's name and keeps the stem s. out is gone because both
  // its images are recorded, and nested because its images lie one level deeper.
  const std::vector<std::string> subfolders = {"pants_1|pants_1|pants/p.jpg",
                                               "pants_2|pants_2|pants/q.jpg",
                                               "shirt|s|shirt/s_1.jpg, shirt/s_2.jpg"};
  const std::vector<std::string> root_groups = {"own|own|own_1.jpg, own_2.jpg",
                                                "solo|solo|solo.png"};
  // Here the names come from the image stems and not from the folders, so pants/p.jpg is p instead
  // of pants_1.
  const std::vector<std::string> recursive = {"own|own|own_1.jpg, own_2.jpg",
                                              "solo|solo|solo.png",
                                              "d|d|nested/deep/d_1.jpg, nested/deep/d_2.jpg",
                                              "p|p|pants/p.jpg",
                                              "q|q|pants/q.jpg",
                                              "s|s|shirt/s_1.jpg, shirt/s_2.jpg"};
  // An empty text, a trailing space or an unknown word gives the subfolder groups rather than an
  // error.
  for (const char* mode : {"自动识别", "每个子文件夹一组产品", "", "自动识别 ", "other"}) {
    EXPECT_EQ(discover(mode), subfolders) << mode;
  }
  EXPECT_EQ(discover("每张图片一个产品"), root_groups);
  EXPECT_EQ(discover("递归扫描全部图片"), recursive);
}

TEST_F(DiscoveryTree, WithoutExclusionRecordedOutputsCountAsImages) {
  std::vector<std::string> subfolders = discover("自动识别", 3, /*exclude=*/false);
  EXPECT_EQ(subfolders.back(), "shirt|s|shirt/s_1.jpg, shirt/s_2.jpg");
  EXPECT_NE(std::find(subfolders.begin(), subfolders.end(), "out|gen|out/gen_1.png, out/gen_2.png"),
            subfolders.end());
  const auto root_groups = discover("每张图片一个产品", 3, false);
  EXPECT_NE(std::find(root_groups.begin(), root_groups.end(), "own_gen|own_gen|own_gen.png"),
            root_groups.end());
}

TEST_F(DiscoveryTree, ReferenceLimitOneMakesEveryImageAProduct) {
  EXPECT_EQ(discover("每张图片一个产品", 1),
            (std::vector<std::string>{"own_1|own_1|own_1.jpg", "own_2|own_2|own_2.jpg",
                                      "solo|solo|solo.png"}));
  // With one image per product the two shirt views split, so shirt now needs numbers as pants
  // does.
  EXPECT_EQ(
      discover("自动识别", 1),
      (std::vector<std::string>{"pants_1|pants_1|pants/p.jpg", "pants_2|pants_2|pants/q.jpg",
                                "shirt_1|shirt_1|shirt/s_1.jpg", "shirt_2|shirt_2|shirt/s_2.jpg"}));
}

TEST(Discovery, ImagesOnlyTwoLevelsDownAndFolderOrder) {
  TempDir temp;
  const fs::path root = fs::canonical(temp.path());
  temp.write("deep/a/b/x_1.jpg", "");
  temp.write("deep/a/b/x_2.jpg", "");
  // No image lies in the folder itself or in a direct subfolder, so the three narrower modes fall
  // back to what the recursive one finds.
  for (const char* mode :
       {"自动识别", "每张图片一个产品", "每个子文件夹一组产品", "递归扫描全部图片"}) {
    EXPECT_EQ(described(discover_product_groups(root / "deep", mode, 3), root),
              std::vector<std::string>{"x|x|deep/a/b/x_1.jpg, deep/a/b/x_2.jpg"})
        << mode;
  }
  for (const char* name :
       {"order/a/a1.jpg", "order/a-b/ab1.jpg", "order/a/x/ax1.jpg", "order/B/b1.jpg"}) {
    temp.write(name, "");
  }
  // The expected order compares whole folder paths without regard to case: a-b comes before a/x
  // because '-' (0x2D) sorts below '/' (0x2F), and B comes last, where a plain byte comparison
  // would put it first.
  EXPECT_EQ(described(discover_product_groups(root / "order", "递归扫描全部图片", 3), root),
            (std::vector<std::string>{"a1|a1|order/a/a1.jpg", "ab1|ab1|order/a-b/ab1.jpg",
                                      "ax1|ax1|order/a/x/ax1.jpg", "b1|b1|order/B/b1.jpg"}));
  // A long folder name: the number follows the cut name.
  const std::string long_name(90, 'L');
  temp.write("long/" + long_name + "/p.jpg", "");
  temp.write("long/" + long_name + "/q.jpg", "");
  const auto numbered = discover_product_groups(root / "long", "自动识别", 3);
  ASSERT_EQ(numbered.size(), 2u);
  // The 90 letters are cut to 80 before "_2" is added, giving 82 characters, so the number that
  // keeps p and q apart survives the cut.
  EXPECT_EQ(numbered[1].name, std::string(80, 'L') + "_2");
  EXPECT_EQ(numbered[1].base_stem, numbered[1].name);
  temp.write("none/readme.txt", "");
  for (const char* mode : {"自动识别", "递归扫描全部图片"}) {
    EXPECT_TRUE(discover_product_groups(root / "none", mode, 3).empty());
    EXPECT_TRUE(discover_product_groups(root / "missing", mode, 3).empty());
  }
}

// "杯子" (cup) and "裤子" (trousers) in GBK, as zip archives made on Chinese Windows name
// files: the same length, different bytes, neither valid UTF-8.
const std::string kCupGbk = "\xB1\xAD\xD7\xD3";
const std::string kTrousersGbk = "\xBF\xE3\xD7\xD3";

TEST(Discovery, NamesThatAreNotUtf8StayApartThroughGroupsKeysSnapshotsAndRegistry) {
  TempDir temp;
  const fs::path root = fs::canonical(temp.path()) / "input";
  for (const std::string& stem : {kCupGbk, kTrousersGbk}) {
    for (const char* view : {"_1.jpg", "_2.jpg"})
      temp.write(fs::path("input") / (stem + view), "x");
  }

  const std::vector<ProductGroup> groups = discover_product_groups(root, "自动识别", 3);
  ASSERT_EQ(groups.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const std::string& stem = i == 0 ? kCupGbk : kTrousersGbk;
    // Turning the text back into a path must give the original bytes. 0xB1 sorts before 0xBF, so
    // the cup is group 0.
    EXPECT_EQ(path_from_text(groups[i].base_stem).native(), stem) << i;
    ASSERT_EQ(groups[i].images.size(), 2u) << i;
    EXPECT_EQ(groups[i].images[0], root / (stem + "_1.jpg")) << i;
    EXPECT_EQ(groups[i].images[1], root / (stem + "_2.jpg")) << i;
  }

  // Each task has its own resume key, and a snapshot written and read back names the
  // same files.
  std::vector<GenerationTask> tasks = build_task_plan(groups, {"白底图"}, 3, "");
  ASSERT_EQ(tasks.size(), 2u);
  for (GenerationTask& task : tasks) {
    task.resume_key = generation_resume_key(task, root, Json::object());
    EXPECT_EQ(task.resume_key.size(), 64u);
  }
  // The tasks differ only in their file names, so a shared placeholder for unreadable bytes would
  // make these keys equal.
  EXPECT_NE(tasks[0].resume_key, tasks[1].resume_key);
  const fs::path record = root / "batch.json";
  atomic_write_json(record, Json{{"completed", Json::object()},
                                 {"task_snapshot", serialize_generation_tasks(tasks)}});
  EXPECT_TRUE(is_valid_utf8(read_file_bytes(record)));
  const std::vector<GenerationTask> back =
      deserialize_generation_tasks(load_generation_resume_file(record)["task_snapshot"]);
  ASSERT_EQ(back.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(back[i].resume_key, tasks[i].resume_key);
    EXPECT_EQ(path_from_text(back[i].refs.at(0)), groups[i].images[0]);
  }

  // Excluding the one recorded output leaves every other photo listed.
  record_generated_output(root, root / (kCupGbk + "_1.jpg"));
  const std::string registry_bytes =
      read_file_bytes(root / path_from_text(GENERATED_OUTPUT_REGISTRY_NAME));
  EXPECT_TRUE(is_valid_utf8(registry_bytes));
  // A byte that is not valid UTF-8 is stored as the code 0xDC00 plus the byte, so 0xB1 appears in
  // the file as the escape dcb1 and the file itself stays valid UTF-8.
  EXPECT_TRUE(contains(registry_bytes, "\\udcb1\\udcad\\udcd7\\udcd3_1.jpg")) << registry_bytes;
  const PathKeySet registry = load_generated_output_registry(root);
  EXPECT_EQ(registry, PathKeySet{_normalized_path_key(root / (kCupGbk + "_1.jpg"))});
  std::vector<fs::path> left;
  for (const ProductGroup& group : discover_product_groups(root, "自动识别", 3, &registry)) {
    left.insert(left.end(), group.images.begin(), group.images.end());
  }
  // One cup image goes and its group lives on with the other. Keys that blurred the unreadable
  // bytes would have dropped the first trousers image as well.
  EXPECT_EQ(left,
            (std::vector<fs::path>{root / (kCupGbk + "_2.jpg"), root / (kTrousersGbk + "_1.jpg"),
                                   root / (kTrousersGbk + "_2.jpg")}));
}

}  // namespace
}  // namespace velmar
