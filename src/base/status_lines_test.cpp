#include "base/status_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"

namespace velmar {
namespace {

/// Every character 10 px wide.
int ten_each(std::string_view text) { return 10 * static_cast<int>(utf8_decode(text).size()); }

TEST(StatusLines, BreaksBetweenCharactersButNeverInsideACountOrAName) {
  struct Case {
    const char* name;
    std::string text;
    int width;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"fits on one line", "生成任务已结束", 70, {"生成任务已结束"}},
      {"Chinese breaks anywhere", "生成任务已结束", 40, {"生成任务", "已结束"}},
      // "还有 17" would fit the first line: the count goes whole to the next one.
      {"a count moves whole", "停止：还有 17 个任务", 80, {"停止：还有", "17 个任务"}},
      {"a count at the start of a line keeps its word", "还有 17 个任务没有出图", 60,
       {"还有", "17 个任务", "没有出图"}},
      {"a name moves whole", "正在分析：shirt-01.jpg", 130, {"正在分析：", "shirt-01.jpg"}},
      // Broken anyway, it begins on the line it comes to: that line is as full as it can be.
      {"a name wider than the place is broken from where the line stands", "分析：abcdefgh", 50,
       {"分析：ab", "cdefg", "h"}},
      {"a name wider than the place after a full line", "分析中：abcdefgh", 40,
       {"分析中：", "abcd", "efgh"}},
      {"no width: one line", "还有 17 个任务", 0, {"还有 17 个任务"}},
      {"empty", "", 50, {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> lines = status_lines(c.text, c.width, ten_each);
    EXPECT_EQ(lines, c.lines);
    if (c.width > 0) {
      for (const std::string& line : lines) EXPECT_LE(ten_each(line), c.width) << line;
    }
  }
}

}  // namespace
}  // namespace velmar
