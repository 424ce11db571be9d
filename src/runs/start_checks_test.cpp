/*
 * Pins the routing of a start, the order and texts of the image batch checks, the output folder
 * per storage mode, and the files an accepted start writes. The tests build a JSON record, pass it
 * through parse_start_check_options and hand the result to the functions under test, so the
 * parser's handling of missing, null and numeric values is covered as well. Those that need real
 * files work in a temporary folder.
 */
#include "runs/start_checks.h"

#include <gtest/gtest.h>

#include "records/settings_file.h"
#include "runs/test_support.h"
#include "settings/run_options_parse.h"
#include "settings/test_support.h"
#include "testing/temp_dir.h"

namespace velmar::runs {
namespace {

namespace fs = std::filesystem;

// Each row pairs the record's mode with the window's variable, because either one can select the
// text run while only the record selects video or allows a resume.
TEST(StartRoute, WorkModesGoToTheirRuns) {
  struct Case {
    const char* name;
    std::string record_mode;
    std::string variable;
    bool resume;
    StartRoute expected;
  };
  const Case cases[] = {
      {"image to image", "图生图", "图生图", false, StartRoute::image_to_image},
      {"image to image, resumed", "图生图", "图生图", true, StartRoute::image_to_image},
      {"resume in text mode", "文生图", "文生图", true, StartRoute::resume_refused},
      {"resume in video mode", "图生视频", "图生视频", true, StartRoute::resume_refused},
      {"video", "文生视频", "文生视频", false, StartRoute::video},
      {"text by the record", "文生图", "图生图", false, StartRoute::text_to_image},
      {"text by the window's variable", "图生图", "文生图", false, StartRoute::text_to_image},
      {"an unknown label is image to image", "别的", "图生图", false, StartRoute::image_to_image},
      {"resume with an unknown label", "别的", "图生图", true, StartRoute::resume_refused},
  };
  for (const Case& c : cases) {
    Json settings{{"work_mode", c.record_mode}};
    EXPECT_EQ(start_route(parse_start_check_options(settings), c.variable, c.resume), c.expected)
        << c.name;
  }
  // A record without a work mode, or with a number for it, is an image-to-image batch.
  EXPECT_EQ(start_route(parse_start_check_options(Json::object()), "图生图", false),
            StartRoute::image_to_image);
  // The number 5 does not count as the image-to-image label, so with resume set start_route stops
  // at its first test. The same flag on a real image-to-image record would go on to the batch.
  EXPECT_EQ(start_route(parse_start_check_options(Json{{"work_mode", 5}}), "图生图", true),
            StartRoute::resume_refused);
  const Json text = text_to_image_settings(Json{{"work_mode", "图生图"}, {"base_url", "edits"}},
                                           "https://relay/v1/images/generations");
  EXPECT_EQ(text["work_mode"], "文生图");
  EXPECT_EQ(text["base_url"], "https://relay/v1/images/generations");
  EXPECT_EQ(resume_mode_refusal().text, "‘继续未完成’只用于图生图批量任务。");
}

// Starts from a record that passes everything and changes a few keys per row, so the text shown
// identifies the check that stopped it. Rows that break two checks at once pin their order.
TEST(ImageStartChecks, TheFirstFailingCheckIsShownInTheTableOrder) {
  TempDir dir;
  const fs::path input = dir / "in";
  fs::create_directories(input);
  dir.write("in/cup.jpg", "x");
  const fs::path refs = dir / "refs";
  fs::create_directories(refs);
  const fs::path empty_refs = dir / "empty_refs";
  fs::create_directories(empty_refs);
  // The folder exists and is not empty, so it passes the folder check and fails only for lack of
  // an image.
  dir.write("empty_refs/notes.txt", "not an image");
  // Kept outside refs, so the row using it passes through the file itself and not through a
  // reference folder.
  const fs::path style = dir.write("style.png", "x");
  // One byte is enough for the row that expects this folder to pass: the check does not decode the
  // image.
  dir.write("refs/ref.png", "x");

  // The test does not create the "out" folder, yet the unchanged record is expected to pass.
  const Json base = test::batch_settings(input, dir / "out");
  struct Case {
    const char* name;
    std::function<void(Json&)> change;
    bool resume;
    std::string expected_text;  // "" passes
  };
  const Case cases[] = {
      {"all pass", [](Json&) {}, false, ""},
      {"no key", [](Json& s) { s["api_key"] = ""; }, false, "请先填写 API Key。"},
      {"key before address",
       [](Json& s) {
         // Both texts are empty, and the key's message must win because it is checked first.
         s["api_key"] = "";
         s["base_url"] = "";
       },
       false, "请先填写 API Key。"},
      {"null key", [](Json& s) { s["api_key"] = nullptr; }, false, "请先填写 API Key。"},
      {"a number as the key passes", [](Json& s) { s["api_key"] = 5; }, false, ""},
      {"no address", [](Json& s) { s["base_url"] = ""; }, false, "请先填写接口地址。"},
      {"no model", [](Json& s) { s["model"] = ""; }, false, "请先填写模型名称。"},
      {"empty input folder text", [](Json& s) { s["input_dir"] = ""; }, false,
       "输入文件夹不存在。"},
      {"missing input folder", [&](Json& s) { s["input_dir"] = (dir / "nope").string(); }, false,
       "输入文件夹不存在。"},
      {"no output folder", [](Json& s) { s["output_dir"] = ""; }, false, "请选择输出文件夹。"},
      {"no output folder, no storage mode",
       [](Json& s) {
         s["output_dir"] = "";
         // Without a storage mode the value differs from the label that needs no folder, so the
         // output folder stays required.
         s.erase("storage_mode");
       },
       false, "请选择输出文件夹。"},
      {"null output folder, null storage mode",
       [](Json& s) {
         s["output_dir"] = nullptr;
         s["storage_mode"] = nullptr;
       },
       false, "请选择输出文件夹。"},
      {"no output folder, storage beside the inputs",
       [](Json& s) {
         s["output_dir"] = "";
         s["storage_mode"] = "无文件夹";
       },
       false, ""},
      {"reference source without a folder",
       [](Json& s) {
         s["prompt_source_mode"] = "参考图出图";
         s["main_text_prompts"] = "参考第一张";
       },
       false, "请选择参考图文件夹。"},
      {"reference source, continuation skips the folder checks",
       [](Json& s) {
         // The same record as in the row before, now resumed. The prompt is still needed, since a
         // resume skips the reference checks but not the prompt checks.
         s["prompt_source_mode"] = "参考图出图";
         s["main_text_prompts"] = "参考第一张";
       },
       true, ""},
      {"reference source without a prompt",
       [&](Json& s) {
         s["prompt_source_mode"] = "参考图出图";
         // A usable folder lets the start get past the reference checks and reach the missing
         // prompt.
         s["reference_dir"] = refs.string();
       },
       false, "请在顶部提示词框填写参考图出图要求。"},
      {"reference source with the task page's style file",
       [&](Json& s) {
         s["prompt_source_mode"] = "参考图出图";
         s["main_text_prompts"] = "参考第一张";
         s["tertiary_style_reference"] = style.string();
       },
       false, ""},
      {"reference source, style file missing on disk",
       [&](Json& s) {
         s["prompt_source_mode"] = "参考图出图";
         // The path is filled in but no such file exists, so it cannot stand in for the folder. No
         // prompt is set here either, and the folder's message comes first.
         s["tertiary_style_reference"] = (dir / "gone.png").string();
       },
       false, "请选择参考图文件夹。"},
      {"optional reference with only other files",
       [&](Json& s) {
         s["optional_reference_enabled"] = true;
         s["reference_dir"] = empty_refs.string();
       },
       false, "参考图文件夹内没有可用图片。支持 JPG、JPEG、PNG、WEBP 等常用格式。"},
      {"optional reference with an image",
       [&](Json& s) {
         s["optional_reference_enabled"] = true;
         s["reference_dir"] = refs.string();
       },
       false, ""},
      {"no manual prompt",
       [](Json& s) {
         // Two entries, but both blank: neither counts as a prompt.
         s["user_prompts"] = Json::array({" ", ""});
       },
       false, "请先填写至少 1 条图片提示词。"},
      {"size without pixels", [](Json& s) { s["size"] = "auto"; }, false,
       "当前比例与分辨率级别没有对应的像素预设，请重新选择。"},
  };
  for (const Case& c : cases) {
    // A fresh copy per row keeps one row's changes out of the next.
    Json settings = base;
    c.change(settings);
    const std::optional<StartRefusal> refusal =
        image_start_refusal(parse_start_check_options(settings), c.resume);
    // A passed start is turned into an empty text, so one comparison serves both outcomes.
    EXPECT_EQ(refusal ? refusal->text : std::string(), c.expected_text) << c.name;
  }
}

// Only the exact no-folder label switches to the input folder; unknown labels and numbers keep the
// output folder. The function just builds a path, so the folders named here need not exist.
TEST(ImageStartChecks, TheOutputFolderPerStorageMode) {
  struct Case {
    const char* name;
    Json storage_mode;  // null: the key is absent
    std::string expected;
  };
  const Case cases[] = {
      {"absent: the output folder", nullptr, "/data/out"},
      {"one folder", "总文件夹", "/data/out"},
      {"beside the inputs", "无文件夹", "/data/in"},
      {"an unknown label", "别的", "/data/out"},
      {"a number", 3, "/data/out"},
  };
  for (const Case& c : cases) {
    Json settings = test::batch_settings("/data/in", "/data/out");
    // Erased first, so the row with null tests an absent key and not a stored null.
    settings.erase("storage_mode");
    if (!c.storage_mode.is_null()) settings["storage_mode"] = c.storage_mode;
    EXPECT_EQ(image_output_folder(parse_start_check_options(settings)), fs::path(c.expected))
        << c.name;
  }
  Json null_output = test::batch_settings("/data/in", "/data/out");
  null_output["output_dir"] = nullptr;
  // A null output folder gives an empty path instead of an error; image_start_refusal is what
  // stops such a start earlier.
  EXPECT_EQ(image_output_folder(parse_start_check_options(null_output)), fs::path());
}

TEST(ImageStartChecks, ARefusedStartTouchesNoFileAndAnAcceptedOneSavesWithoutTheKey) {
  TempDir dir;
  // Has to outlive the load_settings call below, which reads back the file saved under these
  // folders.
  ScopedProgramFolders folders(dir / "program", dir / "appdata");
  fs::create_directories(dir / "in");
  // Two missing levels, so the parent has to be created as well.
  const fs::path output = dir / "out" / "deep";
  Json settings = test::batch_settings(dir / "in", output);
  settings["api_key"] = "sk-secret";
  // Size is the last check, so this start is refused only after all the others have passed, and
  // still nothing may have been written.
  settings["size"] = "";
  ASSERT_TRUE(image_start_refusal(parse_start_check_options(settings), false).has_value());
  EXPECT_FALSE(fs::exists(output)) << "a refused start creates no folder";
  EXPECT_FALSE(fs::exists(dir / "program" / "settings.json"));

  settings["size"] = "1024x1024";
  // Fatal on failure, because the next call relies on an accepted start.
  ASSERT_FALSE(image_start_refusal(parse_start_check_options(settings), false).has_value());
  prepare_image_start_files(parse_start_check_options(settings), settings);
  EXPECT_TRUE(fs::is_directory(output));
  const Json saved = load_settings();
  EXPECT_EQ(saved["api_key"], "") << "no service key reaches the settings file";
  EXPECT_EQ(saved["output_dir"], output.string());
  // The key is blanked only in what is saved, as the run still needs it from the caller's record.
  EXPECT_EQ(settings["api_key"], "sk-secret") << "the run's record keeps the key";
}

}  // namespace
}  // namespace velmar::runs
