/*
 * Checks saving and reading of prompt lists against real files in temporary folders. Most tests
 * save through a shared fixture and read the file back, as bytes where the layout matters and
 * through the store's own reader where the values do. Two tests put a throwing function in place
 * of a disk step, and the last one kills a child process that saves in a loop.
 */
#include "workspace_logic/prompt_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/atomic_file.h"
#include "base/errors.h"
#include "testing/temp_dir.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;

/// The files of a folder by name.
std::vector<std::string> file_names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  // Directory iteration has no fixed order. Once sorted, the store's own name comes before its
  // ".bad-" copy, because it is a prefix of it; tests that read names[1] rely on this.
  std::sort(names.begin(), names.end());
  return names;
}

// GoogleTest builds a new fixture for each test, so the folder, the clock and the collected log
// lines are not shared between tests.
class PromptStoreTest : public ::testing::Test {
 protected:
  // The "cache" folder is not created here, so a first save into it also exercises the creation of
  // parent folders.
  fs::path file() const { return dir / "cache/saved_custom_prompts.json"; }
  void save(const std::string& key, const std::vector<std::string>& values,
            const PromptStoreDisk& disk = {}) {
    save_task_prompts(
        file(), key, values, clock, [this](const std::string& l) { log.push_back(l); }, disk);
  }
  TempDir dir;
  FakeClock clock{1767000000.0};
  std::vector<std::string> log;
};

// The third save replaces the list of the first key, which must stay ahead of the second key. The
// expected bytes also fix the escaped quotes, the unescaped Chinese text, the empty list as [] and
// the missing final line end.
TEST_F(PromptStoreTest, RoundTripIsByteExact) {
  save("pattern_remix::铁艺画裂变::", {"一", "", "三"});
  save("detail_page::主图::白底", {});
  save("pattern_remix::铁艺画裂变::", {"新\"值\""});
  EXPECT_EQ(read_file_bytes(file()),
            "{\n"
            "  \"pattern_remix::铁艺画裂变::\": [\n"
            "    \"新\\\"值\\\"\"\n"
            "  ],\n"
            "  \"detail_page::主图::白底\": []\n"
            "}");
  const PromptStoreRead read = read_prompt_store(file());
  EXPECT_FALSE(read.damaged);
  EXPECT_EQ(saved_prompts(read.store, "pattern_remix::铁艺画裂变::"),
            std::vector<std::string>{"新\"值\""});
  EXPECT_TRUE(log.empty());
}

TEST_F(PromptStoreTest, OtherMembersStayAsTheyWere) {
  dir.write("cache/saved_custom_prompts.json", "{\"a\": {\"x\": 1}, \"b\": [1, true, \"t\"]}");
  save("c", {"v"});
  const Json store = read_prompt_store(file()).store;
  // The compact dump shows member order as well as values, so "c" at the end proves that the new
  // key was appended. The object under "a" survives the save although it yields no prompts.
  EXPECT_EQ(store.dump(), R"({"a":{"x":1},"b":[1,true,"t"],"c":["v"]})");
  EXPECT_EQ(saved_prompts(store, "b"), (std::vector<std::string>{"1", "true", "t"}));
  EXPECT_TRUE(saved_prompts(store, "a").empty());
  EXPECT_TRUE(saved_prompts(store, "missing").empty());
}

// Damage is judged at the top level only: an array or null there is damaged, while an object whose
// "k" is a string is a good store with no prompts under that key.
TEST_F(PromptStoreTest, ReadsDamagedAndOddFiles) {
  struct Case {
    const char* name;
    std::string bytes;
    bool damaged;
    std::vector<std::string> prompts;
  };
  const Case cases[] = {
      {"a byte-order mark is read", "\xEF\xBB\xBF{\"k\": [\"有\"]}", false, {"有"}},
      {"malformed", "{\"k\": [", true, {}},
      {"an array", "[\"k\"]", true, {}},
      {"null", "null", true, {}},
      {"not UTF-8", "{\"k\": [\"\xff\"]}", true, {}},
      {"a member that is a string", "{\"k\": \"v\"}", false, {}},
  };
  for (const Case& k : cases) {
    dir.write("cache/saved_custom_prompts.json", k.bytes);
    const PromptStoreRead read = read_prompt_store(file());
    EXPECT_EQ(read.damaged, k.damaged) << k.name;
    EXPECT_EQ(saved_prompts(read.store, "k"), k.prompts) << k.name;
  }
  // An absent file is an empty store and not a damaged one, so a first save has nothing to move.
  EXPECT_FALSE(read_prompt_store(dir / "none.json").damaged);
}

TEST_F(PromptStoreTest, ABomFileKeepsItsMembersOnSave) {
  dir.write("cache/saved_custom_prompts.json", "\xEF\xBB\xBF{\"old\": [\"旧\"]}");
  save("new", {"新"});
  EXPECT_EQ(read_file_bytes(file()),
            "{\n  \"old\": [\n    \"旧\"\n  ],\n  \"new\": [\n    \"新\"\n  ]\n}");
  // A single file in the folder shows that the mark was not taken for damage; the bytes above show
  // that it is not written back.
  EXPECT_EQ(file_names(dir / "cache"), std::vector<std::string>{"saved_custom_prompts.json"});
}

TEST_F(PromptStoreTest, AnUnparsableFileIsMovedAsideNotOverwritten) {
  dir.write("cache/saved_custom_prompts.json", "{\"k\": [broken");
  save("k", {"v"});
  const std::vector<std::string> names = file_names(dir / "cache");
  ASSERT_EQ(names.size(), 2u);
  // rfind with position 0 can match only at the start, so this is a prefix test that leaves the
  // stamp open.
  EXPECT_EQ(names[1].rfind("saved_custom_prompts.json.bad-", 0), 0u) << names[1];
  EXPECT_EQ(read_file_bytes(dir / "cache" / names[1]), "{\"k\": [broken");
  EXPECT_EQ(saved_prompts(read_prompt_store(file()).store, "k"), std::vector<std::string>{"v"});
  ASSERT_EQ(log.size(), 1u);
  // The log line has to name the moved copy, or the user could not find the old prompts.
  EXPECT_NE(log[0].find(names[1]), std::string::npos);
}

TEST_F(PromptStoreTest, AnUnreadableFileIsMovedAside) {
  // A folder can be renamed like a file, which frees the name for the new store.
  fs::create_directories(file());  // a folder where the file should be cannot be read
  save("k", {"v"});
  EXPECT_EQ(file_names(dir / "cache").size(), 2u);
  EXPECT_TRUE(fs::is_regular_file(file()));
}

TEST_F(PromptStoreTest, AFailingMoveSavesNothing) {
  dir.write("cache/saved_custom_prompts.json", "not json");
  int writes = 0;
  PromptStoreDisk disk;
  disk.move = [](const fs::path&, const fs::path&) { throw Error("Permission denied"); };
  // Counting the calls instead of writing shows that the save stopped at the move.
  disk.write = [&](const fs::path&, const std::string&) { ++writes; };
  try {
    save("k", {"v"}, disk);
    ADD_FAILURE() << "no error";
  } catch (const Error& error) {
    EXPECT_EQ(std::string(error.what()), "提示词保存失败：Permission denied");
  }
  EXPECT_EQ(writes, 0);
  EXPECT_EQ(read_file_bytes(file()), "not json");
}

// The replaced write throws before it touches the disk, so unchanged bytes show that the save does
// nothing to a good file ahead of its write step.
TEST_F(PromptStoreTest, AFailingWriteKeepsTheFile) {
  save("k", {"old"});
  const std::string before = read_file_bytes(file());
  PromptStoreDisk disk;
  disk.write = [](const fs::path&, const std::string&) { throw Error("No space left on device"); };
  EXPECT_THROW(save("k", {"new"}, disk), Error);
  EXPECT_EQ(read_file_bytes(file()), before);
}

TEST(PromptStoreKey, JoinsTheThreeNames) {
  // An empty style still leaves its separator, so the key ends in "::".
  EXPECT_EQ(task_prompt_store_key("pattern_remix", "铁艺画裂变", ""),
            "pattern_remix::铁艺画裂变::");
  EXPECT_EQ(task_prompt_store_key("detail_page", "主图", "白底"), "detail_page::主图::白底");
}

}  // namespace
}  // namespace velmar

namespace velmar {
namespace {

// A save killed at any point leaves the old store or the new one, never a torn file.
TEST(PromptStoreCrash, KillDuringSaveLeavesOldOrNew) {
  TempDir dir;
  const fs::path file = dir / "saved_custom_prompts.json";
  // Each list holds 200 texts of 400 characters, about 80 KB, which gives the kill a write of some
  // length to land in.
  const std::vector<std::string> old_values(200, std::string(400, 'o'));
  const std::vector<std::string> new_values(200, std::string(400, 'n'));
  FakeClock clock{1767000000.0};
  save_task_prompts(file, "k", old_values, clock, {});
  for (int round = 0; round < 12; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      FakeClock child_clock{1767000000.0};
      // The loop has no exit of its own; the child is meant to run until it is killed. Odd rounds
      // write the new values, even rounds the old ones.
      for (;;) save_task_prompts(file, "k", round % 2 ? new_values : old_values, child_clock, {});
    }
    // The delay grows from 1000 µs in round 0 to 19700 µs in round 11, so the kills fall at
    // different points of a save.
    usleep(static_cast<useconds_t>(1000 + 1700 * round));
    kill(child, SIGKILL);
    int status = 0;
    // Waiting for the child's end also makes sure that it is no longer writing when the file is
    // read.
    waitpid(child, &status, 0);
    const PromptStoreRead read = read_prompt_store(file);
    ASSERT_FALSE(read.damaged) << "round " << round;
    const std::vector<std::string> got = saved_prompts(read.store, "k");
    // Both lists are accepted in every round, since an early kill can leave what a previous round
    // wrote.
    EXPECT_TRUE(got == old_values || got == new_values) << "round " << round;
  }
}

}  // namespace
}  // namespace velmar
