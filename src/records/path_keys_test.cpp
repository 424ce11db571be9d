#include "records/path_keys.h"

#include <gtest/gtest.h>

#include "base/path_text.h"
#include "testing/temp_dir.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;

// A final separator, "." or "sub/.." used to stay in the key of a missing path (but not of
// an existing one), so such a key read back from a registry gave another key.
TEST(PathKeys, SpellingsEndingInASeparatorGiveTheKeyOfThePathAndReadBackAsIt) {
  TempDir temp;
  const fs::path dir = fs::canonical(temp.path());
  fs::create_directory(dir / "Present");
  struct Case {
    const char* name;
    std::string spelling;
    fs::path path;
  };
  const Case cases[] = {
      {"an existing folder with a final slash", path_text(dir) + "/Present/", dir / "Present"},
      {"a missing folder with a final slash", path_text(dir) + "/Missing/", dir / "Missing"},
      {"a missing folder with a final dot", path_text(dir) + "/Missing/.", dir / "Missing"},
      {"a missing folder with a final backslash", path_text(dir) + "/Missing\\", dir / "Missing"},
      {"a missing part undone by ..", path_text(dir) + "/Missing/gone/..", dir / "Missing"},
      {"the root", "/", "/"},
  };
  for (const Case& c : cases) {
    const std::string key = _normalized_path_key(path_from_text(c.spelling));
    EXPECT_EQ(key, _normalized_path_key(c.path)) << c.name;
    EXPECT_EQ(_normalized_path_key(path_from_text(key)), key) << c.name;
  }
  EXPECT_EQ(_normalized_path_key("/"), "\\");
}

// A ".." after a missing part once left the link after it unresolved, so the key of
// "/missing/../link/x" read back as the key of the link's target.
TEST(PathKeys, ALinkAfterAMissingPartUndoneByDotDotIsResolved) {
  TempDir temp;
  const fs::path dir = fs::canonical(temp.path());
  fs::create_directory(dir / "target");
  fs::create_directory_symlink(dir / "target", dir / "link");
  const std::string spelling = path_text(dir) + "/missing/../link/x.png";
  const std::string key = _normalized_path_key(path_from_text(spelling));
  EXPECT_EQ(key, _normalized_path_key(dir / "target" / "x.png"));
  EXPECT_EQ(_normalized_path_key(path_from_text(key)), key);
}

}  // namespace
}  // namespace velmar
