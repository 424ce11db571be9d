/*
 * Runs the model file loaders against real files in a temporary folder and checks which candidate
 * decides, how entries are filtered and how prompts are replaced. The fixture holds a user and a
 * program folder, and its helpers write one file into each, so that a case differs only in the two
 * texts. The remaining tests use no fixture: they cover the default model, the place of the
 * per-user folder, the fallback when it cannot be made, and the hosts taken from the program file.
 */
#include "titles/model_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/atomic_file.h"
#include "base/errors.h"
#include "records/file_names.h"
#include "testing/temp_dir.h"
#include "titles/tables.h"

namespace velmar::titles {
namespace {

namespace fs = std::filesystem;

/// A per-user folder and a program folder with the files a case gives.
class ModelFiles : public ::testing::Test {
 protected:
  // Declared before `folders`, whose initialiser builds its paths from it; members are initialised
  // in this order.
  TempDir dir;
  TitleModelFolders folders{dir / "user", dir / "program"};

  void user(const std::string& text) { dir.write("user/title_models.json", text); }
  void program(const std::string& text) { dir.write("program/title_models.json", text); }
  // Loads afresh on each call, so it reflects the files as they are at that moment.
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const TitleModelConfig& model : load_title_models(folders)) {
      out.push_back(title_model_text(model, "name"));
    }
    return out;
  }
};

// Carries both models and a TEMU prompt, so a case can show separately whether each came from the
// program file. It has no 亚马逊 text, so that prompt stays built in.
const char* kTwoModels =
    R"({"models": [{"name": "甲", "model": "m1"}, {"name": "乙", "model": "m2"}],)"
    R"( "builtin_prompts": {"TEMU": "程序文件夹的提示"}})";

// No file is written, so both candidates fail to read and the loaders fall back to an empty list
// and the built-in texts.
TEST_F(ModelFiles, NoFileGivesNoModelsAndTheBuiltinPrompts) {
  EXPECT_TRUE(load_title_models(folders).empty());
  const TitlePrompts prompts = load_builtin_title_prompts(folders);
  ASSERT_EQ(prompts.entries.size(), 2u);
  EXPECT_EQ(*prompts.find("亚马逊"), AMAZON_BUILTIN_INSTRUCTION);
  EXPECT_EQ(*prompts.find("TEMU"), TEMU_BUILTIN_INSTRUCTION);
  EXPECT_EQ(prompts.find("无"), nullptr);
}

TEST_F(ModelFiles, CandidatesDecideModelsAndPromptsByTheirOwnRules) {
  struct Case {
    const char* name;
    std::string user;  // empty: no file
    std::string program;
    std::vector<std::string> models;
    std::string temu_prompt;  // empty: the built-in one
  };
  // Models and prompts are expected separately because each has its own condition. With {"models":
  // []} the user file is passed over for models, giving 甲 and 乙 from the program file, yet it is
  // an object without "builtin_prompts", so it settles the prompts and TEMU stays built in. With
  // "builtin_prompts" as a list the user file fails both conditions.
  const Case cases[] = {
      {"user file with an empty list leaves models to the program file, but decides prompts",
       R"({"models": []})",
       kTwoModels,
       {"甲", "乙"},
       ""},
      {"user file whose only entry lacks a model gives no models",
       R"({"models": [{"name": "x", "model": ""}]})",
       kTwoModels,
       {},
       ""},
      {"broken user file: both from the program file",
       "{not json",
       kTwoModels,
       {"甲", "乙"},
       "程序文件夹的提示"},
      {"user file with a byte-order mark is read",
       "\xEF\xBB\xBF{\"models\": [{\"name\": \"丙\", \"model\": \"m\"}]}",
       kTwoModels,
       {"丙"},
       ""},
      {"prompts as a list pass to the next candidate",
       R"({"builtin_prompts": ["x"]})",
       kTwoModels,
       {"甲", "乙"},
       "程序文件夹的提示"},
      {"a top level that is no object is passed over",
       R"([1, 2])",
       kTwoModels,
       {"甲", "乙"},
       "程序文件夹的提示"},
      {"only objects with name and model are taken",
       R"({"models": ["x", {"name": "a"}, {"model": "b"}, {"name": "全", "model": "m", "extra": 1}]})",
       "",
       {"全"},
       ""},
      {"duplicate names are both kept",
       R"({"models": [{"name": "同", "model": "1"}, {"name": "同", "model": "2"}]})",
       "",
       {"同", "同"},
       ""},
  };
  for (const Case& c : cases) {
    // Both folders are cleared so that no file of the previous case is read; a case with an empty
    // text then truly has no such file.
    fs::remove_all(dir / "user");
    fs::remove_all(dir / "program");
    fs::create_directories(dir / "user");
    if (!c.user.empty()) user(c.user);
    if (!c.program.empty()) program(c.program);
    EXPECT_EQ(names(), c.models) << c.name;
    const std::string expected =
        c.temu_prompt.empty() ? std::string(TEMU_BUILTIN_INSTRUCTION) : c.temu_prompt;
    // The pointer from find() leads into the temporary prompts, which live until the end of this
    // full expression, so the comparison reads valid text.
    EXPECT_EQ(*load_builtin_title_prompts(folders).find("TEMU"), expected) << c.name;
  }
}

TEST_F(ModelFiles, PromptOverridesAreTrimmedAndBlankOnesIgnored) {
  // The blank text must leave the built-in prompt, the padded one must be trimmed, and 无, which is
  // no known label, must add no entry; the size check below covers the last.
  user(R"({"builtin_prompts": {"亚马逊": "  \n ", "TEMU": "  自定义 TEMU \n", "无": "x"}})");
  const TitlePrompts prompts = load_builtin_title_prompts(folders);
  EXPECT_EQ(*prompts.find("亚马逊"), AMAZON_BUILTIN_INSTRUCTION);
  EXPECT_EQ(*prompts.find("TEMU"), "自定义 TEMU");
  EXPECT_EQ(prompts.entries.size(), 2u);
}

TEST_F(ModelFiles, ProviderIsTrimmedAndLowerCasedOnceWhenRead) {
  // Three kinds of provider: padded mixed case, missing, and a number, which becomes its text "7".
  user(R"({"models": [{"name": "a", "model": "m", "provider": " VolcEngine "},)"
       R"( {"name": "b", "model": "m"}, {"name": "c", "model": "m", "provider": 7}]})");
  const std::vector<TitleModelConfig> models = load_title_models(folders);
  // ASSERT stops the test here, so the indexing below never goes past the end.
  ASSERT_EQ(models.size(), 3u);
  EXPECT_EQ(models[0]["provider"], "volcengine");
  EXPECT_EQ(models[1]["provider"], "openai");
  EXPECT_EQ(models[2]["provider"], "7");
}

TEST(TitleModelRules, PreferredModelIsTheFirstVolcengineOrHuoshanElseTheFirst) {
  struct Case {
    const char* name;
    Json models;
    std::string expected;
  };
  // These entries do not pass through the loader, so some have no provider at all. In the last
  // case both the second and the third entry qualify, and the second wins by position.
  const Case cases[] = {
      {"none", Json::array(), ""},
      {"no match takes the first",
       Json::parse(R"([{"name": "a", "provider": "openai"}, {"name": "b"}])"), "a"},
      {"provider match not first",
       Json::parse(R"([{"name": "a"}, {"name": "b", "provider": "volcengine"}])"), "b"},
      {"name with 火山 counts",
       Json::parse(
           R"([{"name": "a"}, {"name": "火山豆包"}, {"name": "c", "provider": "volcengine"}])"),
       "火山豆包"},
  };
  for (const Case& c : cases) {
    std::vector<TitleModelConfig> models(c.models.begin(), c.models.end());
    EXPECT_EQ(preferred_title_model(models), c.expected) << c.name;
  }
}

/// An environment with the three values the per-user folder follows.
platform::UserEnvironment environment(const std::string& appdata, const std::string& local_appdata,
                                      const std::string& home) {
  platform::UserEnvironment values;
  values.appdata = appdata;
  values.local_appdata = local_appdata;
  values.home = home;
  return values;
}

TEST(TitleModelFolders, PerUserFolderFollowsAppdataThenLocalAppdataThenHome) {
  TempDir dir;
  struct Case {
    const char* name;
    platform::UserEnvironment environment;
    fs::path expected;
  };
  // Each case leaves the earlier variables empty, since the first value that is not empty is
  // taken.
  const Case cases[] = {
      {"APPDATA first",
       environment(path_text(dir / "roaming"), path_text(dir / "local"), path_text(dir / "home")),
       dir / "roaming" / "VelmarAI" / "标题模型"},
      {"empty APPDATA gives LOCALAPPDATA",
       environment("", path_text(dir / "local"), path_text(dir / "home")),
       dir / "local" / "VelmarAI" / "标题模型"},
      {"neither gives home", environment("", "", path_text(dir / "home")),
       dir / "home" / "VelmarAI" / "标题模型"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(_appdata_root(c.environment), c.expected) << c.name;
    // The call above has to create the folder with its parents; a correct path alone is not
    // enough.
    EXPECT_TRUE(fs::is_directory(c.expected)) << c.name;
  }
}

TEST(TitleModelFolders, AFolderThatCannotBeMadeIsReportedAndOnlyTheProgramFileIsRead) {
  TempDir dir;
  // A regular file stands where the base folder should be, so creating folders beneath it fails.
  dir.write("blocked", "a file where the folder would go");
  dir.write("program/title_models.json", kTwoModels);
  const TitleModelFolderSetup setup =
      title_model_folders(environment(path_text(dir / "blocked"), "", ""), dir / "program");
  EXPECT_FALSE(setup.folders.user_folder.has_value());
  // Only the fixed part is compared, as the rest holds a temporary path and the system's own error
  // text.
  EXPECT_NE(setup.error.find("无法建立标题模型文件夹"), std::string::npos) << setup.error;
  EXPECT_EQ(load_title_models(setup.folders).size(), 2u);
  EXPECT_THROW(_appdata_root(environment(path_text(dir / "blocked"), "", "")), Error);
}

TEST(TitleModelFolders, ProgramFileHostsAreTrusted) {
  TempDir dir;
  // The first address is trimmed, lower-cased and cut to its host without port or path. The empty
  // address and the entry that is no object give no host, so one remains.
  dir.write(
      "title_models.json",
      R"({"models": [{"name": "a", "model": "m", "base_url": " https://Relay.Example:8443/v1/chat "},)"
      R"( {"name": "b", "model": "m", "base_url": ""}, "x"]})");
  EXPECT_EQ(program_file_title_hosts(dir.path()), std::vector<std::string>{"relay.example"});
  // A missing file gives an empty list, not an exception.
  EXPECT_TRUE(program_file_title_hosts(dir / "missing").empty());
}

}  // namespace
}  // namespace velmar::titles
