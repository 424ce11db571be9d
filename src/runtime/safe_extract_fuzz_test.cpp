// Crafted and mutated archives against the ZIP reading and the safe extraction: whatever the
// bytes, the extraction either refuses with an error or writes only below "staging", never a
// link, and never crashes. The normal run tries a fixed number of cases from a fixed seed;
// VELMAR_FUZZ_SECONDS runs for that long instead (e.g. in an address-sanitizer build),
// VELMAR_FUZZ_SEED picks another seed.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>

#include "base/atomic_file.h"
#include "base/errors.h"
#include "runtime/safe_extract.h"
#include "testing/temp_dir.h"
#include "testing/zip_builder.h"

namespace velmar {
namespace {

/// The crafted archives the mutations start from.
std::vector<std::string> seed_archives() {
  ZipMember huge = ZipMember::file("huge.bin", "small");
  huge.declared_size = 1ull << 40;
  ZipMember near_cap = ZipMember::file("near.bin", "x");
  near_cap.declared_size = 0xFFFFFFF0u;
  ZipMember bad_crc = ZipMember::file("crc.txt", "checksum");
  bad_crc.declared_crc = 7;
  std::vector<std::string> seeds = {
      make_zip({ZipMember::file("entry_catalog.json", R"({"version": 3})"),
                ZipMember::folder("ui_assets/"), ZipMember::folder("ui_assets/managed/"),
                ZipMember::file("ui_assets/managed/a.png", std::string(200, 'p'))}),
      make_zip(
          {ZipMember::file("../slip.txt", "out"), ZipMember::file("a/../../slip2.txt", "out")}),
      make_zip({ZipMember::file("..\\slip.txt", "out"), ZipMember::file("/abs.txt", "out"),
                ZipMember::file("C:/drive.txt", "out"), ZipMember::file("//share/x", "out")}),
      make_zip(
          {ZipMember::link("link", "../../outside"), ZipMember::file("link/through.txt", "x")}),
      make_zip({ZipMember::file("dup.txt", "one"), ZipMember::file("dup.txt", "two"),
                ZipMember::folder("dup.txt/"), ZipMember::file("dir", "file"),
                ZipMember::file("dir/inner", "x")}),
      make_zip({huge, near_cap, bad_crc}),
      make_zip({}),
      make_deflated_zip({ZipMember::file("entry_catalog.json", std::string(5000, '{')),
                         ZipMember::file("b/c.txt", std::string(70000, 'c'))}),
  };
  return seeds;
}

/// One mutation of `bytes`, chosen by `random`.
std::string mutate(std::string bytes, std::mt19937& random) {
  const int rounds = 1 + static_cast<int>(random() % 4);
  for (int round = 0; round < rounds; ++round) {
    const std::size_t size = bytes.size();
    const std::size_t at = size == 0 ? 0 : random() % size;
    switch (random() % 6) {
      case 0:  // flip a few bits
        if (size > 0) bytes[at] = static_cast<char>(bytes[at] ^ (1u << (random() % 8)));
        break;
      case 1: {  // an extreme 16- or 32-bit value where a field may lie
        static const std::uint32_t values[] = {0, 1, 0xFFFF, 0xFFFFFFFF, 0x7FFFFFFF, 0x80000000};
        const std::uint32_t value = values[random() % 6];
        const std::size_t width = random() % 2 == 0 ? 2 : 4;
        for (std::size_t i = 0; i < width && at + i < size; ++i)
          bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
        break;
      }
      case 2:  // cut
        bytes.resize(at);
        break;
      case 3:  // insert random bytes
        bytes.insert(at, std::string(1 + random() % 16, static_cast<char>(random())));
        break;
      case 4:  // repeat a piece (duplicate headers or directory entries)
        if (size > 0) {
          const std::size_t length = 1 + random() % std::min<std::size_t>(size - at, 64);
          bytes.insert(at, bytes.substr(at, length));
        }
        break;
      default:  // swap in a name that climbs out
        if (size > 8) {
          const std::string slip = random() % 2 == 0 ? "../" : "/..";
          bytes.replace(at, std::min(slip.size(), size - at), slip);
        }
        break;
    }
  }
  return bytes;
}

/// What is wrong after one extraction into `sandbox`/"staging"; empty when nothing is.
std::string check_sandbox(const std::filesystem::path& sandbox) {
  const std::filesystem::path staging = sandbox / "staging";
  std::error_code error;
  for (std::filesystem::recursive_directory_iterator it(sandbox, error), end; it != end;
       it.increment(error)) {
    if (error) return "walk failed: " + error.message();
    const std::filesystem::path path = it->path();
    const std::string name = path.lexically_relative(sandbox).generic_string();
    if (name == "package.zip" || name == "outside" || name == "outside/sentinel.txt") continue;
    if (name != "staging" && !name.starts_with("staging/")) return "written outside: " + name;
    if (it->is_symlink()) return "a link was made: " + name;
  }
  if (read_file_bytes(sandbox / "outside" / "sentinel.txt") != "sentinel")
    return "sentinel changed";
  return {};
}

std::uint64_t env_number(const char* name, std::uint64_t fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::strtoull(value, nullptr, 10) : fallback;
}

TEST(SafeExtractFuzz, MutatedArchivesNeverWriteOutsideStagingNorCrash) {
  const std::uint64_t seed = env_number("VELMAR_FUZZ_SEED", 20260310);
  const std::uint64_t seconds = env_number("VELMAR_FUZZ_SECONDS", 0);
  const std::uint64_t cases = seconds > 0 ? ~0ull : 400;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  std::mt19937 random(static_cast<std::mt19937::result_type>(seed));
  const std::vector<std::string> seeds = seed_archives();
  const ExtractLimits limits{.max_total_bytes = 16 * 1024 * 1024, .max_members = 20000};
  std::uint64_t refused = 0;
  std::uint64_t done = 0;
  for (; done < cases; ++done) {
    if (seconds > 0 && std::chrono::steady_clock::now() >= deadline) break;
    // Every seed once as it is, then mutations.
    const std::string& start = seeds[done % seeds.size()];
    const std::string bytes = done < seeds.size() ? start : mutate(start, random);
    TempDir sandbox;
    sandbox.write("outside/sentinel.txt", "sentinel");
    const std::filesystem::path package = sandbox.write("package.zip", bytes);
    try {
      _safe_extract(package, sandbox / "staging", limits);
    } catch (const Error&) {
      ++refused;
    }
    const std::string problem = check_sandbox(sandbox.path());
    ASSERT_EQ(problem, "") << "case " << done << " of seed " << seed;
  }
  std::cout << "[ fuzz ] " << done << " archives, " << refused << " refused, seed " << seed << "\n";
  EXPECT_GT(refused, 0u);
  EXPECT_LT(refused, done) << "some mutated archives still extract";
}

}  // namespace
}  // namespace velmar
