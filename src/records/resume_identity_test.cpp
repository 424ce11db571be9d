/*
 * Pins down which inputs make up a task's resume key and how task snapshots and resume files are
 * read back. Real files in a temporary folder are resized, re-dated and moved to see which keys
 * follow, while fixed digests guard the exact canonical text. The snapshot tests write tasks, read
 * them back and feed in malformed elements. run_settings and task_with_refs supply the common
 * inputs, so a change to either also changes the fixed digest of the first test.
 */
#include "records/resume_identity.h"

#include <gtest/gtest.h>

#include "base/atomic_file.h"
#include "records/file_names.h"
#include "testing/temp_dir.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;

// Leaves out "storage_mode" and four of the style settings on purpose, so their fallbacks enter
// the identity. "concurrency" is there to show that it is ignored.
Json run_settings() {
  Json settings = Json::object();
  settings["prompt_mode"] = "每组跑全部提示词";
  settings["prompt_rule_entry"] = "AI一键套图";
  settings["model"] = "gpt-image-2";
  settings["size"] = "1024x1024";
  settings["quality"] = "high";
  settings["format"] = "PNG";
  settings["background"] = "透明背景";
  settings["similarity"] = nullptr;  // present without a value: enters as null
  settings["concurrency"] = 5;
  return settings;
}

// The prompt holds a line break, a tab, a control character, quotes and a backslash, so the digest
// also covers how the canonical JSON escapes them.
GenerationTask task_with_refs(const std::vector<fs::path>& refs, long long prompt_index = 2) {
  std::vector<std::string> texts;
  for (const auto& ref : refs) texts.push_back(path_text(ref));
  return {.group_index = 1,
          .group_total = 4,
          .refs = texts,
          .base_name = "杯子",
          .prompt_index = prompt_index,
          .prompt_total = 3,
          .base_prompt = "白底\n主图\t\x01\"q\"\\",
          .style_name = "风格A",
          .style_reference = ""};
}

TEST(GenerationResumeKey, GoldenDigest) {
  // References below the input folder that do not exist: entries ["a.jpg", 0, 0] and
  // ["b.png", 0, 0]. The digest pins the canonical text and must never change.
  TempDir temp;
  // The folder is never created. Its random place does not matter, because the references enter
  // relative to it.
  const fs::path input = temp / "in";
  const GenerationTask task = task_with_refs({input / "a.jpg", input / "b.png"});
  EXPECT_EQ(generation_resume_key(task, input, run_settings()),
            "a2f923b47be490c93c72758bd29edcc69205946be74660980b2bbf41337b20f4");
}

TEST(GenerationResumeKey, DependsOnlyOnTheImageShapingInputs) {
  TempDir temp;
  const fs::path input = fs::canonical(temp.path()) / "in";
  // Four bytes here and two in the next file; the size checks below build on these lengths.
  const fs::path a = temp.write("in/a.jpg", "aaaa");
  const fs::path b = temp.write("in/sub/b.jpg", "bb");
  const GenerationTask task_a = task_with_refs({a});
  const GenerationTask task_b = task_with_refs({b});
  const GenerationTask task_ab = task_with_refs({a, b});
  const Json settings = run_settings();
  const std::string key_a = generation_resume_key(task_a, input, settings);
  const std::string key_b = generation_resume_key(task_b, input, settings);
  const std::string key_ab = generation_resume_key(task_ab, input, settings);
  EXPECT_EQ(key_a.size(), 64u);

  // Settings in another member order, another concurrency, other plan counters.
  Json reordered = Json::object();
  std::vector<std::pair<std::string, Json>> members;
  for (const auto& item : settings.items()) members.emplace_back(item.key(), item.value());
  // Inserting from last to first shows that the order in which settings were stored does not reach
  // the key.
  for (auto it = members.rbegin(); it != members.rend(); ++it) reordered[it->first] = it->second;
  reordered["concurrency"] = 1;
  // Changes only fields that the identity does not read, among them an old resume key and the
  // output paths.
  GenerationTask recounted = task_a;
  recounted.group_index = 9;
  recounted.prompt_total = 10;
  recounted.multi_style_selection = true;
  recounted.resume_key = std::string(64, 'f');
  recounted.out_path = "x.png";
  recounted.png_out_path = "x.png";
  EXPECT_EQ(generation_resume_key(recounted, input, reordered), key_a);

  // One image-shaping setting changes the key.
  Json resized = settings;
  resized["size"] = "1536x1024";
  EXPECT_NE(generation_resume_key(task_a, input, resized), key_a);
  Json defaults_spelled_out = settings;
  // The same values the identity fills in for missing keys, so writing them out must not make
  // another task.
  defaults_spelled_out["storage_mode"] = "总文件夹";
  defaults_spelled_out["art_style"] = "无";
  EXPECT_EQ(generation_resume_key(task_a, input, defaults_spelled_out), key_a);

  // A changed size or modification time of one reference changes only its tasks.
  write_file_bytes(a, "aaaaa");
  const std::string resized_a = generation_resume_key(task_a, input, settings);
  EXPECT_NE(resized_a, key_a);
  EXPECT_EQ(generation_resume_key(task_b, input, settings), key_b);
  // The size stays at two bytes, so only the time can change this key. Setting it explicitly
  // avoids waiting for the clock to move on.
  fs::last_write_time(b, fs::last_write_time(b) + std::chrono::seconds(5));
  EXPECT_NE(generation_resume_key(task_b, input, settings), key_b);
  // The change to `b` left the task that uses only `a` alone; the task with both files, checked
  // next, is affected.
  EXPECT_EQ(generation_resume_key(task_a, input, settings), resized_a);
  EXPECT_NE(generation_resume_key(task_ab, input, settings), key_ab);
}

TEST(GenerationResumeKey, MovingTheInputFolderKeepsTheKeys) {
  TempDir temp;
  const fs::path root = fs::canonical(temp.path());
  temp.write("first/in/a.jpg", "aaaa");
  temp.write("first/in/sub/b.jpg", "bb");
  const fs::path before = root / "first" / "in";
  const GenerationTask task = task_with_refs({before / "a.jpg", before / "sub" / "b.jpg"});
  const std::string key = generation_resume_key(task, before, run_settings());

  const fs::path after = root / "second" / "moved";
  // A rename does not create the parent of its target.
  fs::create_directories(after.parent_path());
  fs::rename(before, after);  // sizes and times move with the files
  // The paths are spelled with the new place, but relative to the new input folder they are still
  // "a.jpg" and "sub/b.jpg".
  const GenerationTask moved = task_with_refs({after / "a.jpg", after / "sub" / "b.jpg"});
  EXPECT_EQ(generation_resume_key(moved, after, run_settings()), key);

  // A reference outside the input folder enters with its absolute path.
  const fs::path outside = temp.write("style.png", "s");
  const Json identity =
      generation_resume_identity(task_with_refs({outside}), after, run_settings());
  EXPECT_EQ(identity["refs"][0][0], path_text(outside));
  // The file holds the single byte "s".
  EXPECT_EQ(identity["refs"][0][1], 1);
  // The key is present with null, so the fallback "无" is not used.
  EXPECT_EQ(identity["similarity"], nullptr);
  // A task without references gives an empty list, not a missing member.
  EXPECT_EQ(generation_resume_identity(GenerationTask{}, after, Json::object())["refs"],
            Json::array());
}

TEST(GenerationResumeKey, AReferenceWhoseNameIsNotUtf8IsFoundAndKeyedByItsOwnBytes) {
  TempDir temp;
  const fs::path input = fs::canonical(temp.path()) / "in";
  // "杯子_1.jpg" and "裤子_1.jpg" in GBK.
  const fs::path cup = temp.write(fs::path("in") / "\xB1\xAD\xD7\xD3_1.jpg", "cup");
  const fs::path trousers = temp.write(fs::path("in") / "\xBF\xE3\xD7\xD3_1.jpg", "pants");
  const Json identity = generation_resume_identity(task_with_refs({cup}), input, run_settings());
  // Each byte that is not UTF-8 becomes the surrogate U+DC00 plus the byte, written in three
  // bytes: B1 gives U+DCB1, stored as ED B2 B1. This keeps the original byte recoverable.
  EXPECT_EQ(identity["refs"][0][0], "\xED\xB2\xB1\xED\xB2\xAD\xED\xB3\x97\xED\xB3\x93_1.jpg");
  EXPECT_EQ(identity["refs"][0][1], 3) << "the file itself was examined";
  const std::string cup_key = generation_resume_key(task_with_refs({cup}), input, run_settings());
  EXPECT_EQ(cup_key.size(), 64u);
  // These two names share their last two bytes before "_1.jpg" and differ in the first two; the
  // contents differ in length as well.
  EXPECT_NE(generation_resume_key(task_with_refs({trousers}), input, run_settings()), cup_key);
  const Json snapshot = serialize_generation_tasks({task_with_refs({cup})});
  // The text in the snapshot leads back to the very same file name, so a later run can open the
  // file.
  EXPECT_EQ(path_from_text(snapshot[0]["refs"][0].get<std::string>()), cup);
}

TEST(TaskSnapshot, RoundTripKeepsTheElevenKeysOnly) {
  TempDir temp;
  // Canonical because the stored references are resolved; a temporary folder reached through a
  // link would otherwise not compare equal.
  const fs::path root = fs::canonical(temp.path());
  // The "." component has to vanish from the stored path, even though the file does not exist.
  GenerationTask task = task_with_refs({root / "in" / "." / "a.jpg"});
  task.multi_style_selection = true;
  task.resume_key = "k1";
  task.out_path = "o.png";
  task.png_out_path = "o.png";
  GenerationTask unkeyed = task_with_refs({});
  const Json snapshot = serialize_generation_tasks({task, unkeyed});
  // Writing keeps the task without a key; it is dropped only on reading.
  ASSERT_EQ(snapshot.size(), 2u);
  std::vector<std::string> keys;
  for (const auto& item : snapshot[0].items()) keys.push_back(item.key());
  // Also fixes the order of the keys. The two output paths set above are not stored, so they come
  // back empty.
  EXPECT_EQ(keys,
            (std::vector<std::string>{"group_index", "group_total", "refs", "base_name",
                                      "prompt_index", "prompt_total", "base_prompt", "style_name",
                                      "style_reference", "multi_style_selection", "resume_key"}));
  EXPECT_EQ(snapshot[0]["refs"], Json::array({path_text(root / "in" / "a.jpg")}));
  EXPECT_EQ(snapshot[0]["multi_style_selection"], true);

  const auto tasks = deserialize_generation_tasks(snapshot);
  ASSERT_EQ(tasks.size(), 1u) << "the element without a resume key is dropped";
  // Writing the restored task again gives the same element, so nothing that is stored gets lost on
  // the way.
  EXPECT_EQ(generation_task_json(tasks[0]), snapshot[0]);
  EXPECT_TRUE(tasks[0].out_path.empty());
  EXPECT_TRUE(tasks[0].png_out_path.empty());
  EXPECT_EQ(stored_task_records(snapshot), std::vector<Json>{snapshot[0]});

  // Two usable elements, then three that must be dropped: a key of zero, a number and a null.
  Json stored = Json::array({Json{{"resume_key", "k"}, {"extra", 1}},
                             Json{{"resume_key", "k2"}, {"refs", Json::array({5, "b.jpg"})}},
                             Json{{"resume_key", 0}}, 5, nullptr});
  const auto records = stored_task_records(stored);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]["extra"], 1);
  // The first element has no "refs" and receives an empty list, so readers can rely on the member
  // being there.
  EXPECT_EQ(records[0]["refs"], Json::array());
  EXPECT_EQ(records[1]["refs"], Json::array({"5", "b.jpg"}));
  const auto read = deserialize_generation_tasks(stored);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].resume_key, "k");
  EXPECT_TRUE(read[0].refs.empty());
  EXPECT_EQ(read[1].refs, (std::vector<std::string>{"5", "b.jpg"}));
  // A single record is not taken for a list of one, even with a valid key.
  EXPECT_TRUE(stored_task_records(Json{{"resume_key", "k"}}).empty());
  EXPECT_TRUE(deserialize_generation_tasks(Json{{"resume_key", "k"}}).empty());
  EXPECT_TRUE(deserialize_generation_tasks(nullptr).empty());
}

TEST(LoadGenerationResumeFile, DefaultsForEveryDamage) {
  TempDir temp;
  const Json fallback = Json{{"version", 1}, {"completed", Json::object()}};
  EXPECT_EQ(load_generation_resume_file(temp / "missing.json"), fallback);
  // In order: a list, a "completed" of the wrong type, JSON that is cut off, a byte order mark
  // before otherwise good content, and a byte that is not UTF-8. Each text overwrites the same
  // file.
  for (const char* text :
       {"[1]", "{\"completed\": []}", "{", "\xEF\xBB\xBF{\"completed\": {}}", "\xff"}) {
    EXPECT_EQ(load_generation_resume_file(temp.write("r.json", text)), fallback) << text;
  }
  const Json kept = load_generation_resume_file(
      temp.write("r.json", "{\"version\": 7, \"completed\": {}, \"x\": 1}"));
  // The fallback's version 1 does not replace a version that was read.
  EXPECT_EQ(kept, (Json{{"version", 7}, {"completed", Json::object()}, {"x", 1}}));
}

}  // namespace
}  // namespace velmar

namespace velmar {
namespace {

TEST(GenerationResumeKey, OddSettingValuesEnterAsStored) {
  // Numbers for texts, flags, unknown labels, null and missing keys enter the identity as
  // stored, with their types; only missing keys take the fallback ("", "总文件夹", "无").
  TempDir temp;
  const fs::path input = temp / "in";
  const GenerationTask task = task_with_refs({input / "a.jpg"});
  // `identity_settings` is the expected text of the settings part alone, while `key` is the digest
  // of the whole identity, reference and task texts included.
  struct Case {
    Json settings;
    std::string identity_settings;
    std::string key;
  };
  // The first case has every setting missing. The second mixes wrong types, null and an empty text
  // with missing keys, and adds "timeout", which must not show up.
  const std::vector<Case> cases = {
      {Json::object(),
       R"({"prompt_mode":"","prompt_rule_entry":"","model":"","size":"","quality":"","format":"",)"
       R"("background":"","storage_mode":"总文件夹","art_style":"无","artist_style":"无",)"
       R"("pattern_layout":"无","ornament_pattern":"无","similarity":"无"})",
       "dcb30b38384ed865de59d730b5e4b984b1808e7ee125eee3da0bf8ba3b0002e8"},
      {Json{{"size", 1024},
            {"quality", true},
            {"format", 2.5},
            {"background", "奇怪的背景"},
            {"storage_mode", nullptr},
            {"art_style", 0},
            {"model", Json::array({"m"})},
            {"prompt_mode", "未知方式"},
            {"similarity", ""},
            {"timeout", 30}},
       R"({"prompt_mode":"未知方式","prompt_rule_entry":"","model":["m"],"size":1024,)"
       R"("quality":true,"format":2.5,"background":"奇怪的背景","storage_mode":null,)"
       R"("art_style":0,"artist_style":"无","pattern_layout":"无","ornament_pattern":"无",)"
       R"("similarity":""})",
       "b786d5c912c6b0324efaa984c4170cff0ba1d106fd0855e0fd428b87a218ccef"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    Json identity = generation_resume_identity(task, input, cases[i].settings);
    // Removes what comes from the task, leaving the settings in the order in which the identity
    // inserts them.
    for (const char* task_key :
         {"refs", "base_name", "prompt_index", "prompt", "style_name", "style_reference"}) {
      identity.erase(task_key);
    }
    EXPECT_EQ(identity.dump(), cases[i].identity_settings);
    // The file "a.jpg" does not exist and enters as ["a.jpg", 0, 0], so the digest does not depend
    // on the temporary folder.
    EXPECT_EQ(generation_resume_key(task, input, cases[i].settings), cases[i].key);
  }
  // A value that differs only in its type is another task.
  EXPECT_NE(generation_resume_key(task, input, Json{{"size", "1024"}}),
            generation_resume_key(task, input, Json{{"size", 1024}}));
}

}  // namespace
}  // namespace velmar
