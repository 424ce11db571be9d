/*
 * Runs the image listing, the output registry and the path keys against real files in temporary
 * folders. A registry test either records through the public functions or puts raw text at the
 * registry's path, then reads it back as a key set or compares the bytes. Expected sets are built
 * with _normalized_path_key, so they hold wherever the temporary folder lies. A FakeClock is
 * passed where the written time or the name of a moved-aside file is checked.
 */
#include "records/output_registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/atomic_file.h"
#include "base/json.h"
#include "base/text.h"
#include "base/time_format.h"
#include "records/file_names.h"
#include "records/folder_listing.h"
#include "testing/temp_dir.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;

fs::path registry_of(const fs::path& folder) {
  // The name holds non-ASCII UTF-8 text, so it goes through path_from_text; a path built straight
  // from narrow text is read in the native encoding on Windows.
  return folder / path_from_text(GENERATED_OUTPUT_REGISTRY_NAME);
}

// Gives the file names in the order list_images returned them, so callers check order as well as
// content. The parent check is an EXPECT because a fatal ASSERT can't be used in a function that
// returns a value.
std::vector<std::string> listed_names(const fs::path& folder,
                                      const PathKeySet* excluded = nullptr) {
  std::vector<std::string> names;
  for (const auto& path : list_images(folder, excluded)) {
    EXPECT_EQ(path.parent_path(), folder);
    names.push_back(path_text(path.filename()));
  }
  return names;
}

// A spelling of `path` that differs from it in letter case and, on systems whose
// separator is "/", in slash direction.
std::string other_spelling(const fs::path& path, bool upper, bool backslashes) {
  std::string text = path_text(path);
  if (upper) {
    // The cast to unsigned char is needed because std::toupper is undefined for negative values,
    // which the bytes of non-ASCII letters can be.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  if (backslashes) text = replace_all(text, "/", "\\");
  return text;
}

TEST(ListImages, SuffixesFoldersAndOrder) {
  TempDir temp;
  const fs::path dir = fs::canonical(temp.path());
  // A folder that does not exist lists as empty, just like the empty one below, and does not
  // throw.
  EXPECT_TRUE(list_images(dir / "missing").empty());
  EXPECT_TRUE(list_images(dir).empty());
  // Only the last suffix counts, so "e.jpg.txt" is out; ".png" and "x." have no suffix, because
  // their dot is the first or last character. "sub/inner.jpg" lies one level down and must not be
  // found.
  for (const char* name : {"Photo.JPEG", "a.webp", "B.png", "a.png", "10.jpg", "2.jpg", "c.gif",
                           "d.bmp", "e.jpg.txt", ".png", "x.", "sub/inner.jpg"}) {
    temp.write(name, "");
  }
  // A folder with an image suffix must not be taken for an image.
  fs::create_directory(dir / "f.jpg");
  // Names compare as lower-cased text: "10.jpg" comes before "2.jpg" because '1' is below '2', and
  // "B.png" falls between "a.webp" and "Photo.JPEG".
  EXPECT_EQ(listed_names(dir), (std::vector<std::string>{"10.jpg", "2.jpg", "a.png", "a.webp",
                                                         "B.png", "Photo.JPEG"}));
}

TEST(ListImages, ExclusionMatchesOtherSpellingsOfThePath) {
  TempDir temp;
  const fs::path dir = fs::canonical(temp.path());
  temp.write("a.png", "");
  temp.write("b.png", "");
  for (bool upper : {false, true}) {
    for (bool backslashes : {false, true}) {
      const PathKeySet excluded = {
          _normalized_path_key(path_from_text(other_spelling(dir / "a.png", upper, backslashes)))};
      EXPECT_EQ(listed_names(dir, &excluded), std::vector<std::string>{"b.png"})
          << upper << backslashes;
    }
  }
  // An empty set excludes nothing, so both files are listed.
  const PathKeySet none;
  EXPECT_EQ(listed_names(dir, &none).size(), 2u);
}

TEST(OutputRegistry, RecordWritesTheSortedKeysInTheFileFormat) {
  TempDir temp;
  // Only the parent goes through fs::canonical, which fails on a missing path. The input folder
  // does not exist yet, so the first record has to create it.
  const fs::path input = fs::canonical(temp.path()) / "input";
  FakeClock clock;
  record_generated_output(input, input / "out" / "Z.png", clock);
  record_generated_output(input, input / "a.png", clock);
  // A quote, a control character, a tab and a non-ASCII letter must all survive the JSON text and
  // come back as the same key.
  record_generated_output(input, input / path_from_text("q\"\x01\t杯\\.png"), clock);
  clock.advance(65);
  record_generated_output(input, path_from_text(other_spelling(input / "a.png", true, true)),
                          clock);

  Json expected = Json::object();
  expected["version"] = 1;
  // This is the time after the advance, so recording a key already held must still refresh
  // "updated_at".
  expected["updated_at"] = format_time(clock.now(), "%Y-%m-%d %H:%M:%S");
  // Four records give three keys: the upper-case, backslashed spelling of a.png falls on the key
  // already there, and the recorded "Z.png" is expected as "z.png" because keys are lower-cased.
  expected["generated_files"] = Json::array(
      {_normalized_path_key(input / "a.png"), _normalized_path_key(input / "out" / "z.png"),
       _normalized_path_key(input / path_from_text("q\"\x01\t杯\\.png"))});
  std::sort(expected["generated_files"].begin(), expected["generated_files"].end());
  EXPECT_EQ(read_file_bytes(registry_of(input)), json_file_text(expected));
  EXPECT_EQ(load_generated_output_registry(input).size(), 3u);

  fs::remove(input / "a.png");  // entries stay when their files go
  EXPECT_EQ(load_generated_output_registry(input).count(_normalized_path_key(input / "a.png")), 1u);
}

TEST(OutputRegistry, ARemovalTakesOutOnlyItsKeyAndAnAddedKeyIsTold) {
  TempDir temp;
  const fs::path input = fs::canonical(temp.path()) / "input";
  FakeClock clock;
  EXPECT_TRUE(record_generated_output(input, input / "a.png", clock));
  EXPECT_TRUE(record_generated_output(input, input / "b.png", clock));
  EXPECT_FALSE(record_generated_output(
      input, path_from_text(other_spelling(input / "a.png", true, true)), clock))
      << "a key already held is not added again";
  remove_generated_output(input, input / "a.png", clock);
  EXPECT_EQ(load_generated_output_registry(input),
            (PathKeySet{_normalized_path_key(input / "b.png")}));
  // Recorded after the removal, through the cache: the removed key stays out.
  record_generated_output(input, input / "c.png", clock);
  EXPECT_EQ(load_generated_output_registry(input).count(_normalized_path_key(input / "a.png")), 0u);
  EXPECT_EQ(load_generated_output_registry(input).size(), 2u);

  // A key not held, a missing and a damaged registry: nothing is written.
  const std::string before = read_file_bytes(registry_of(input));
  // With the clock moved on, even a rewrite with unchanged keys would show up as a different
  // "updated_at" in the byte comparison.
  clock.advance(65);
  remove_generated_output(input, input / "never.png", clock);
  EXPECT_EQ(read_file_bytes(registry_of(input)), before);
  remove_generated_output(temp / "no_registry", temp / "no_registry" / "a.png", clock);
  EXPECT_FALSE(fs::exists(registry_of(temp / "no_registry")));
  fs::create_directories(temp / "damaged");
  write_file_bytes(registry_of(temp / "damaged"), "{not json");
  remove_generated_output(temp / "damaged", temp / "damaged" / "a.png", clock);
  // A removal leaves the damaged text in place, whereas a record moves it aside.
  EXPECT_EQ(read_file_bytes(registry_of(temp / "damaged")), "{not json");
}

TEST(OutputRegistry, LoadingSkipsWhatIsNotAPathAndAcceptsAByteOrderMark) {
  TempDir temp;
  const fs::path input = fs::canonical(temp.path());
  const std::string a = path_text(input / "a.png");
  const std::string b = path_text(input / "b.png");
  struct Case {
    std::string text;
    std::size_t keys;
    OutputRegistryRead::State state;
  };
  using State = OutputRegistryRead::State;
  // Of the first list's nine elements only the two paths count, and skipping the rest is no
  // damage. An object without "generated_files" is an intact, empty registry, but a top-level
  // list, a value that is not a list, cut-off JSON and bytes that are not UTF-8 are damage.
  const std::vector<Case> cases = {
      {"{\"generated_files\": [\"" + a + "\", \"  \", \"\", 5, null, [1], {}, true, \"" + b +
           "\"]}",
       2, State::intact},
      {"\xEF\xBB\xBF{\"generated_files\": [\"" + a + "\"]}", 1, State::intact},
      {"{\"version\": 1}", 0, State::intact},
      {"[\"" + a + "\"]", 0, State::damaged},
      {"{\"generated_files\": 7}", 0, State::damaged},
      {"{\"generated_files\": \"" + a + "\"}", 0, State::damaged},
      {"{\"generated_files\": [", 0, State::damaged},
      {"\xff\xfe{}", 0, State::damaged},
  };
  for (const auto& c : cases) {
    temp.write(path_from_text(GENERATED_OUTPUT_REGISTRY_NAME), c.text);
    const OutputRegistryRead read = read_generated_output_registry(input);
    EXPECT_EQ(read.keys.size(), c.keys) << c.text;
    EXPECT_EQ(read.state, c.state) << c.text;
    // The set-only loader has no state to return, so damage shows there just as an empty set.
    EXPECT_EQ(load_generated_output_registry(input).size(), c.keys) << c.text;
  }
  EXPECT_EQ(read_generated_output_registry(input / "none").state, State::missing);
}

TEST(OutputRegistry, ADamagedRegistryIsMovedAsideNotOverwritten) {
  // One text is JSON cut off in the middle, the other is valid JSON of the wrong shape; both must
  // be kept aside.
  for (const std::string& damaged :
       {std::string("{\"generated_files\": [\"c:\\\\x"), std::string("[1, 2]")}) {
    TempDir temp;
    const fs::path input = fs::canonical(temp.path());
    temp.write(path_from_text(GENERATED_OUTPUT_REGISTRY_NAME), damaged);
    FakeClock clock;
    record_generated_output(input, input / "new.png", clock);

    std::vector<fs::path> aside;
    // The folder is searched because the moved file's name ends in a stamp; only its day part is
    // checked below.
    for (const auto& entry : fs::directory_iterator(input)) {
      if (contains(path_text(entry.path().filename()), ".damaged")) aside.push_back(entry.path());
    }
    ASSERT_EQ(aside.size(), 1u) << damaged;
    EXPECT_EQ(read_file_bytes(aside[0]), damaged);
    EXPECT_TRUE(
        starts_with(path_text(aside[0].filename()), std::string(GENERATED_OUTPUT_REGISTRY_NAME)));
    EXPECT_TRUE(contains(path_text(aside[0].filename()), format_time(clock.now(), "%Y%m%d")));
    EXPECT_EQ(load_generated_output_registry(input),
              PathKeySet{_normalized_path_key(input / "new.png")});
  }
}

TEST(OutputRegistry, AChangeMadeByAnotherWriterBetweenRecordsIsKept) {
  TempDir temp;
  const fs::path input = fs::canonical(temp.path());
  record_generated_output(input, input / "one.png");
  Json other = Json::object();
  other["version"] = 1;
  other["updated_at"] = "x";
  // This entry is plain path text, not a key, so reading has to normalise it before it can match
  // the expected set.
  other["generated_files"] = Json::array({path_text(input / "other_writer.png")});
  write_file_bytes(registry_of(input), json_file_text(other));
  record_generated_output(input, input / "two.png");
  const PathKeySet keys = load_generated_output_registry(input);
  // "one.png" is absent on purpose: the other writer's file does not list it, and the copy kept in
  // memory from the first record must not bring it back.
  EXPECT_EQ(keys, (PathKeySet{_normalized_path_key(input / "other_writer.png"),
                              _normalized_path_key(input / "two.png")}));
}

// Another writer rewrites the registry with a text of the same size and leaves the
// modification time as it was, as happens within the stamp resolution of FAT, exFAT
// and network shares: in place (same inode) or through a rename (a new inode).
TEST(OutputRegistry, ASameSizeRewriteWithTheSameModificationTimeIsStillReadBack) {
  for (const bool in_place : {true, false}) {
    TempDir temp;
    const fs::path input = fs::canonical(temp.path());
    const fs::path file = registry_of(input);
    record_generated_output(input, input / "one.png");
    const std::string ours = read_file_bytes(file);
    const auto written_time = fs::last_write_time(file);

    // "one.png" and "two.png" are equally long, so the size stays the same while the content
    // changes.
    std::string theirs = replace_all(ours, "one.png", "two.png");
    ASSERT_EQ(theirs.size(), ours.size());
    if (in_place) {
      write_file_bytes(file, theirs);
    } else {
      write_file_bytes(input / "elsewhere.tmp", theirs);
      fs::rename(input / "elsewhere.tmp", file);
    }
    // Both ways of writing set a new modification time, so it is put back. A cache comparing only
    // size and time would now trust its own copy, and "one.png" would return in place of
    // "two.png".
    fs::last_write_time(file, written_time);
    ASSERT_EQ(fs::file_size(file), ours.size());

    record_generated_output(input, input / "three.png");
    EXPECT_EQ(load_generated_output_registry(input),
              (PathKeySet{_normalized_path_key(input / "two.png"),
                          _normalized_path_key(input / "three.png")}))
        << (in_place ? "in place" : "renamed over");
  }
}

TEST(PathKeys, AnEntryKeyIsTheKeyOfItsFullPath) {
  TempDir temp;
  const fs::path dir = fs::canonical(temp.path());
  // Capital sigma has two lower-case forms, one for the end of a word. Lower-casing the folder,
  // the name or the whole path must pick the same form, or the joined key would differ from the
  // full one.
  const fs::path folder = dir / "Folder_ΑΣ";
  const fs::path other = dir / "Other";
  for (const std::string name :
       {"Photo.JPG", "杯子_1.jpg", "\xB1\xAD\xD7\xD3_1.jpg", "ΟΔΟΣ.png", "back\\slash.png"}) {
    temp.write(fs::path("Folder_ΑΣ") / name, "");
  }
  temp.write("Other/Target.png", "");
  fs::create_directory_symlink(other, folder / "Linked");
  fs::create_symlink(other / "Target.png", folder / "Link.png");
  fs::create_directories(folder / "back");  // the backslash name reads as back/slash.png
  // The entry "back\slash.png" therefore gets the key of the folder "Other", which entry_path_key
  // can reach only by resolving the full path.
  fs::create_symlink(other, folder / "back" / "slash.png");

  std::size_t checked = 0;
  // Entries inherit the spelling of the folder they are listed from, so their keys must agree for
  // a plain, a slash-ended and a relative spelling.
  for (const fs::path& given :
       {folder, fs::path(path_text(folder) + "/"), fs::relative(folder, fs::current_path())}) {
    const std::string folder_key = _normalized_path_key(given);
    for (const auto& entry : fs::directory_iterator(given)) {
      EXPECT_EQ(entry_path_key(folder_key, entry), _normalized_path_key(entry.path()))
          << display_path_text(entry.path());
      ++checked;
    }
  }
  // Eight entries for each spelling: five files, two links and the folder "back". The count keeps
  // the test from passing on an empty listing.
  EXPECT_EQ(checked, 3u * 8u);
}

}  // namespace
}  // namespace velmar
