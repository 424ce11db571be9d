/*
 * Checks the two directions of path text against each other and against exact bytes, then the
 * lossy form shown to people. The first tests demand that bytes to text to bytes loses nothing,
 * even for bytes that are no UTF-8. The later ones separate names, which are decoded component by
 * component, from whole messages, which are not.
 */
#include "base/path_text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "base/text.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;

// "杯子_1.jpg" and "裤子_1.jpg" in GBK: the same length, different bytes, neither UTF-8.
const std::string kCupGbk = "\xB1\xAD\xD7\xD3_1.jpg";
const std::string kTrousersGbk = "\xBF\xE3\xD7\xD3_1.jpg";

TEST(PathText, BytesRoundTripThroughTheText) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;
  };
  // An escape is the UTF-8 pattern of U+DC00 + b: B1 becomes ED B2 B1, and D7 becomes ED B3 97.
  // Raw bytes ED B2 80 must become three escapes; kept as they are, they would turn back into the
  // single byte 80.
  const Case cases[] = {
      {"UTF-8 stays as it is", "杯子_1.jpg", "杯子_1.jpg"},
      {"empty", "", ""},
      {"each GBK byte becomes its escape", kCupGbk,
       "\xED\xB2\xB1\xED\xB2\xAD\xED\xB3\x97\xED\xB3\x93_1.jpg"},
      {"a cut UTF-8 sequence escapes byte by byte", "a\xE6\x9D", "a\xED\xB3\xA6\xED\xB2\x9D"},
      {"bytes that look like an escape are escaped themselves", "\xED\xB2\x80",
       "\xED\xB3\xAD\xED\xB2\xB2\xED\xB2\x80"},
      {"valid text around invalid bytes is kept", "中\xFF文", "中\xED\xB3\xBF文"},
  };
  for (const Case& c : cases) {
    const std::string text = text_from_bytes(c.bytes);
    EXPECT_EQ(text, c.text) << c.name;
    EXPECT_TRUE(is_escaped_utf8(text)) << c.name;
    EXPECT_EQ(bytes_from_text(text), c.bytes) << c.name;
  }
  // Every single byte and every pair of bytes round-trips, and distinct bytes give
  // distinct texts.
  std::set<std::string> texts;
  for (int first = 0; first < 256; ++first) {
    for (int second = 0; second < 256; ++second) {
      // Built from two characters rather than a C string, so zero bytes count and the length is
      // always two.
      const std::string bytes = {static_cast<char>(first), static_cast<char>(second)};
      const std::string text = text_from_bytes(bytes);
      // Ends the test at the first mismatch instead of reporting up to 65536 of them.
      ASSERT_EQ(bytes_from_text(text), bytes) << first << " " << second;
      texts.insert(text);
    }
  }
  // The set drops duplicates, so 256 * 256 entries mean that no two pairs share a text.
  EXPECT_EQ(texts.size(), 65536u);
}

TEST(PathText, AGbkPathComesBackAsTheSameBytes) {
  const fs::path cup = fs::path("/照片") / kCupGbk;
  const fs::path trousers = fs::path("/照片") / kTrousersGbk;
  EXPECT_NE(path_text(cup), path_text(trousers));
  EXPECT_EQ(path_from_text(path_text(cup)), cup);
  // Path equality compares component by component and ignores repeated slashes; comparing the
  // native strings demands the very same bytes.
  EXPECT_EQ(path_from_text(path_text(cup)).native(), cup.native());
  EXPECT_EQ(path_text(path_from_text("/照片/杯子.jpg")), "/照片/杯子.jpg");
}

TEST(PathText, DisplayShowsEachComponentAsTheCharactersItWasWrittenWith) {
  const std::string replacement = "\xEF\xBF\xBD";
  // "毛巾" in GBK: its first pair C3 AB is also the UTF-8 of "ë", the second is no UTF-8.
  const std::string towel_gbk = "\xC3\xAB\xBD\xED";
  struct Case {
    const char* name;
    std::string path;
    std::string shown;
  };
  // A component is decoded whole or not at all: B1 AD alone would be a character, but the cut D7
  // after it turns all three bytes into U+FFFD. In the mixed path, the folder decodes while the
  // file beside it falls back to replacements.
  const Case cases[] = {
      {"UTF-8 stays as it is", "/照片/杯子_1.jpg", "/照片/杯子_1.jpg"},
      {"a GBK file name", "/a/" + kCupGbk, "/a/杯子_1.jpg"},
      {"GBK whose first pair is valid UTF-8", "/a/" + towel_gbk + "_1.jpg", "/a/毛巾_1.jpg"},
      {"a GBK folder above a UTF-8 file", "/\xB1\xAD\xD7\xD3/毛巾.jpg", "/杯子/毛巾.jpg"},
      {"each component on its own", "/" + towel_gbk + "/a\xFF.jpg",
       "/毛巾/a" + replacement + ".jpg"},
      {"bytes that decode as neither", "/a/\xFF\xFE_1.jpg",
       "/a/" + replacement + replacement + "_1.jpg"},
      {"a GBK name cut inside a character", "/a/\xB1\xAD\xD7",
       "/a/" + replacement + replacement + replacement},
      {"bytes that look like an escape", "/a/\xED\xB2\x80",
       "/a/" + replacement + replacement + replacement},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(display_path_text(fs::path(c.path)), c.shown) << c.name;
    // The text of the towel name holds a real "ë" followed by two escapes. The escapes must become
    // bytes again before decoding, or the first pair would stay "ë".
    EXPECT_EQ(display_name_text(text_from_bytes(c.path)), c.shown) << c.name;
  }
}

TEST(PathText, DisplayOfAWholeTextNeverDecodesItsBytes) {
  // The UTF-8 of "完成：杯子" followed by the GBK bytes B1 AD D7 reads whole as GB18030 (as
  // other characters): a text is shown as it is, each escaped byte as U+FFFD.
  const std::string line = "完成：杯子" + text_from_bytes("\xB1\xAD\xD7");
  EXPECT_EQ(display_text(line), "完成：杯子\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(display_text("杯子"), "杯子");
  // The input becomes four escapes. An escape is a lone surrogate, which is not valid UTF-8, so
  // none may remain in the shown text.
  EXPECT_TRUE(is_valid_utf8(display_text(text_from_bytes("\xED\xB2\x80\xFF"))));
}

TEST(PathText, NamesShowTheSameFromManyThreadsAtOnce) {
  // Neither component is UTF-8, so each call converts twice. A converter shared between threads
  // would mix their states and give wrong names.
  const std::string name = text_from_bytes("/\xB1\xAD\xD7\xD3/\xC3\xAB\xBD\xED_1.jpg");
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        if (display_name_text(name) != "/杯子/毛巾_1.jpg") ++wrong;
      }
    });
  }
  // Joining comes before the count is read and before the locals captured by reference go away.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace velmar
