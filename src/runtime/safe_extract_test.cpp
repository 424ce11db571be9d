/*
 * Builds small ZIP archives in a temporary folder, extracts them and compares the resulting tree,
 * file contents or error text with what is expected. The archive lies beside "work" and the
 * destination is "work/staging", so the package never appears in the listings of "work".
 * Table-driven tests delete "work" before each case, which keeps one case's files from hiding or
 * faking the result of the next.
 */
#include "runtime/safe_extract.h"

#include <gtest/gtest.h>

#include "base/atomic_file.h"
#include "base/errors.h"
#include "testing/temp_dir.h"
#include "testing/zip_builder.h"

namespace velmar {
namespace {

/// Every path below `folder` (links not followed), relative, in sorted order.
std::vector<std::string> tree(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  // A missing folder sets this code and leaves the iterator at its end, so the result is an empty
  // list. The checks that nothing was written rely on this, as "work" does not exist then.
  std::error_code missing;
  for (std::filesystem::recursive_directory_iterator it(folder, missing), end; it != end; ++it) {
    std::string name = it->path().lexically_relative(folder).generic_string();
    if (it->is_symlink()) name += " -> link";
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

class SafeExtract : public ::testing::Test {
 protected:
  std::filesystem::path archive(const std::vector<ZipMember>& members) {
    return folder_.write("package.zip", make_zip(members));
  }
  // Sits one level below "work" so that a member climbing out by one step, such as "../x.txt",
  // would land in "work" and show up in tree(folder_ / "work").
  std::filesystem::path staging() const { return folder_ / "work" / "staging"; }

  TempDir folder_;
};

TEST_F(SafeExtract, NamesThatStayInsideAreExtractedWhereTheyResolve) {
  struct Case {
    const char* name;
    std::vector<ZipMember> members;
    std::vector<std::string> tree;
  };
  // Expected trees are sorted and include folders. For "a/../c.txt" the "a" is dropped while the
  // name is resolved, so no folder "a" is created and only "c.txt" remains.
  const Case cases[] = {
      {"a nested file", {ZipMember::file("a/b.txt", "b")}, {"a", "a/b.txt"}},
      {"a dot-dot that stays inside", {ZipMember::file("a/../c.txt", "c")}, {"c.txt"}},
      {"the destination itself", {ZipMember::folder("./")}, {}},
      {"back slashes separate too",
       {ZipMember::file("a\\b\\c.txt", "c")},
       {"a", "a/b", "a/b/c.txt"}},
      {"folder entries", {ZipMember::folder("x/"), ZipMember::folder("x/y/")}, {"x", "x/y"}},
      {"no members", {}, {}},
      {"Chinese names", {ZipMember::file("卡片/深色.png", "img")}, {"卡片", "卡片/深色.png"}},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(folder_ / "work");
    EXPECT_NO_THROW(_safe_extract(archive(c.members), staging())) << c.name;
    EXPECT_EQ(tree(staging()), c.tree) << c.name;
  }
  // The case with this file is the last in the table, so its output is still there after the loop.
  EXPECT_EQ(read_file_bytes(staging() / "卡片" / "深色.png"), "img");
}

TEST_F(SafeExtract, AnyUnsafeMemberRefusesThePackageBeforeAnythingIsWritten) {
  struct Case {
    const char* name;
    ZipMember bad;
  };
  // The absolute name points into this test's own folder, beside the destination, so that a
  // faulty extraction shows without touching any shared folder.
  const std::filesystem::path escape = folder_ / "escape.txt";
  // In "a/../../x.txt" the first ".." removes "a" and the second finds no part left, which refuses
  // the name. "c:x.txt" is refused for its letter and colon alone, without a slash. A link is
  // refused whatever it points to, so the one aimed inside fails as well.
  const Case cases[] = {
      {"dot-dot at the start", ZipMember::file("../x.txt", "x")},
      {"dot-dot that climbs out", ZipMember::file("a/../../x.txt", "x")},
      {"back-slash dot-dot", ZipMember::file("..\\x.txt", "x")},
      {"absolute", ZipMember::file(escape.string(), "x")},
      {"a drive", ZipMember::file("C:/x.txt", "x")},
      {"a drive-relative name", ZipMember::file("c:x.txt", "x")},
      {"a network share", ZipMember::file("\\\\server\\share\\x.txt", "x")},
      {"two slashes", ZipMember::file("//host/x.txt", "x")},
      {"a sibling that begins like the destination", ZipMember::file("../staging2/x.txt", "x")},
      {"a link", ZipMember::link("logo.png", "/etc/passwd")},
      {"a link that points inside", ZipMember::link("logo.png", "other.png")},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(folder_ / "work");
    // The good members come first, so an extraction that checked and wrote member by member would
    // leave "good.txt" and "cards" behind.
    const std::filesystem::path package =
        archive({ZipMember::file("good.txt", "fine"), ZipMember::folder("cards/"), c.bad});
    try {
      _safe_extract(package, staging());
      ADD_FAILURE() << c.name << ": no error";
    } catch (const Error& error) {
      EXPECT_EQ(std::string(error.what()), UNSAFE_PACKAGE_PATH_TEXT) << c.name;
    }
    // Even the destination must be absent, because it is created only after the whole plan has
    // passed.
    EXPECT_EQ(tree(folder_ / "work"), std::vector<std::string>{}) << c.name;
    EXPECT_FALSE(std::filesystem::exists(escape)) << c.name;
  }
}

// The stored name is harmless by itself; resolving "staging/cards/x.png" on disk follows the
// existing link to "outside", and that result is no longer below the destination.
TEST_F(SafeExtract, ALinkInTheDestinationIsNoWayOut) {
  std::filesystem::create_directories(staging());
  std::filesystem::create_directories(folder_ / "outside");
  std::filesystem::create_directory_symlink(folder_ / "outside", staging() / "cards");
  try {
    _safe_extract(archive({ZipMember::file("cards/x.png", "x")}), staging());
    ADD_FAILURE() << "no error";
  } catch (const Error& error) {
    EXPECT_EQ(std::string(error.what()), UNSAFE_PACKAGE_PATH_TEXT);
  }
  EXPECT_TRUE(std::filesystem::is_empty(folder_ / "outside"));
}

TEST_F(SafeExtract, CapsOnMembersAndSizeRefuseBeforeWriting) {
  const ExtractLimits small{.max_total_bytes = 100, .max_members = 3};
  struct Case {
    const char* name;
    std::vector<ZipMember> members;
  };
  ZipMember lying = ZipMember::file("big.bin", "tiny");
  // Declares 1 TiB while holding four bytes, so the refusal can come only from the declared size.
  lying.declared_size = 1ull << 40;
  // Four members exceed the cap of 3. For the sizes, 60 bytes leave 100 - 60 = 40, and the second
  // member declares 41.
  const Case cases[] = {
      {"too many members",
       {ZipMember::file("1", ""), ZipMember::file("2", ""), ZipMember::file("3", ""),
        ZipMember::file("4", "")}},
      {"too many bytes",
       {ZipMember::file("a", std::string(60, 'a')), ZipMember::file("b", std::string(41, 'b'))}},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(folder_ / "work");
    try {
      _safe_extract(archive(c.members), staging(), small);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const Error& error) {
      EXPECT_EQ(std::string(error.what()), OVERSIZED_PACKAGE_TEXT) << c.name;
    }
    EXPECT_EQ(tree(folder_ / "work"), std::vector<std::string>{}) << c.name;
  }
  // Exactly at the caps is fine.
  std::filesystem::remove_all(folder_ / "work");
  // The second member's 40 bytes equal what is left, and both size checks refuse only what is
  // greater than the cap.
  EXPECT_NO_THROW(_safe_extract(archive({ZipMember::file("a", std::string(60, 'a')),
                                         ZipMember::file("b", std::string(40, 'b'))}),
                                staging(), small));

  // A huge declared size (Zip64) with the default caps: refused before anything is written.
  std::filesystem::remove_all(folder_ / "work");
  try {
    _safe_extract(archive({ZipMember::file("ok.txt", "x"), lying}), staging());
    ADD_FAILURE() << "no error";
  } catch (const Error& error) {
    EXPECT_EQ(std::string(error.what()), OVERSIZED_PACKAGE_TEXT);
  }
  EXPECT_EQ(tree(folder_ / "work"), std::vector<std::string>{});
}

// Only the error type is compared, since the text depends on which step notices the damage. What
// remains in the destination is not checked: a wrong checksum shows only once the member's data
// has been read.
TEST_F(SafeExtract, DamagedAndForeignFilesRaiseTheReadersError) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  ZipMember bad_crc = ZipMember::file("a.txt", "content");
  bad_crc.declared_crc = 12345;
  ZipMember longer = ZipMember::file("a.txt", "content that is longer than declared");
  longer.declared_size = 4;
  const Case cases[] = {
      {"no archive", "plain text, no archive"},
      {"an empty file", ""},
      {"a cut archive", make_zip({ZipMember::file("a.txt", "content")}).substr(0, 40)},
      {"a wrong checksum", make_zip({bad_crc})},
      {"more bytes than declared", make_zip({longer})},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(folder_ / "work");
    EXPECT_THROW(_safe_extract(folder_.write("package.zip", c.bytes), staging()), Error) << c.name;
  }
}

TEST_F(SafeExtract, ExistingFilesAreReplacedAndCompressedMembersRead) {
  std::filesystem::create_directories(staging() / "cards");
  write_file_bytes(staging() / "cards" / "a.png", "old");
  // Not in the package, so it shows that extraction adds to an existing destination instead of
  // clearing it.
  write_file_bytes(staging() / "kept.txt", "kept");
  // Larger than the 64 KiB copy buffer, so the member needs at least five reads and the pieces
  // must join up correctly.
  const std::string big(300000, 'q');
  const std::filesystem::path package = folder_.write(
      "deflated.zip", make_deflated_zip({ZipMember::file("cards/a.png", "new"),
                                         ZipMember::file("entry_catalog.json", big)}));
  _safe_extract(package, staging());
  EXPECT_EQ(read_file_bytes(staging() / "cards" / "a.png"), "new");
  EXPECT_EQ(read_file_bytes(staging() / "entry_catalog.json"), big);
  EXPECT_EQ(read_file_bytes(staging() / "kept.txt"), "kept");

  // Duplicate names: the later member wins.
  _safe_extract(archive({ZipMember::file("d.txt", "first"), ZipMember::file("d.txt", "second")}),
                staging());
  // Members are written in archive order and each one truncates the file it opens, so nothing of
  // "first" survives.
  EXPECT_EQ(read_file_bytes(staging() / "d.txt"), "second");
}

}  // namespace
}  // namespace velmar
