/*
 * Pins the exact text of window and run log lines: time prefix, display form, replacement
 * characters, line ends and blanked credentials. Expected prefixes come from format_time at one
 * fixed instant, so the results do not depend on the local time zone. The last test goes through
 * WindowLog and its queue, with a store that changes between two lines.
 */
#include "logs/log_line.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "base/path_text.h"
#include "base/text.h"
#include "base/time_format.h"
#include "logs/log_queue.h"
#include "runtime/credential_store.h"

namespace velmar::logs {
namespace {

// The quarter second does not show, as both formats stop at whole seconds.
constexpr double AT = 1'773'100'000.25;

TEST(LogLine, WindowLinesCarryTheTimeAndTheDisplayedMessage) {
  const std::string time = "[" + format_time(AT, "%H:%M:%S") + "] ";
  struct Case {
    const char* name;
    std::string message;
    std::string expected;
  };
  // In the first case the outer blanks go, the three inner ones become one, and 中转站 is shown as
  // 接口. The empty message keeps the blank after the bracket, because the message is trimmed before
  // the prefix is added.
  const Case cases[] = {
      {"blanks fold and the relay is shown as the interface", "  中转站   超时 ",
       time + "接口 超时\n"},
      {"inner line breaks stay, trailing ones go, one line feed ends it", "第一行\n第二行  \n\n",
       time + "第一行\n第二行\n"},
      {"an empty message", "", time + "\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(window_log_line(c.message, AT), c.expected) << c.name;
}

TEST(LogLine, RunLogEntriesUseTheDateAndCrLf) {
  const std::string time = "[" + format_time(AT, "%Y-%m-%d %H:%M:%S") + "] ";
  EXPECT_EQ(run_log_entry("开始运行，模式：图生图", AT), time + "开始运行，模式：图生图\r\n");
  // The input mixes LF and CR LF, and both come out as a single CR LF: crlf_lines skips a CR that
  // stands before LF and writes its own. The two blanks that open the second line fold to one.
  EXPECT_EQ(run_log_entry("报告\n  第二行\r\n第三行", AT), time + "报告\r\n 第二行\r\n第三行\r\n");
  EXPECT_EQ(run_log_entry("", AT), time + "\r\n");
}

TEST(LogLine, OutsideBytesThatAreNoUtf8ShowAsReplacementCharacters) {
  const std::string window_time = "[" + format_time(AT, "%H:%M:%S") + "] ";
  const std::string run_time = "[" + format_time(AT, "%Y-%m-%d %H:%M:%S") + "] ";
  // Four bytes that are not valid UTF-8, held as byte escapes; logged as they are, they show as
  // four U+FFFD before ".png".
  const std::string escaped_name = text_from_bytes("\xB1\xAD\xD7\xD3.png");  // GBK "杯子"
  struct Case {
    const char* name;
    std::string message;
    std::string shown;
  };
  // Replacement goes byte by byte: the cut sequence E4 B8 gives two U+FFFD, not one. The last case
  // keeps its Chinese because display_name_text has decoded the name before it reaches the log.
  const Case cases[] = {
      {"a byte of a quoted reply", "HTTP 502: <html>\xff\xfe</html>",
       "HTTP 502: <html>\uFFFD\uFFFD</html>"},
      {"a cut sequence at the end", "结果：\xE4\xB8", "结果：\uFFFD\uFFFD"},
      {"a file name's byte escapes", "已保存：" + escaped_name,
       "已保存：\uFFFD\uFFFD\uFFFD\uFFFD.png"},
      // Read whole as GB18030 these bytes would turn the line's own Chinese into others.
      {"the line's own Chinese beside bytes that are no UTF-8",
       "完成：杯子" + text_from_bytes("\xB1\xAD\xD7"), "完成：杯子\uFFFD\uFFFD\uFFFD"},
      {"a file name that entered as its characters", "已保存：" + display_name_text(escaped_name),
       "已保存：杯子.png"},
  };
  for (const Case& c : cases) {
    const std::string window = window_log_line(c.message, AT);
    const std::string run = run_log_entry(c.message, AT);
    EXPECT_EQ(window, window_time + c.shown + "\n") << c.name;
    EXPECT_EQ(run, run_time + c.shown + "\r\n") << c.name;
    EXPECT_TRUE(is_valid_utf8(window) && is_valid_utf8(run)) << c.name;
    // The line may go into a JSON value as it stands.
    EXPECT_NO_THROW((void)Json(window).dump()) << c.name;
  }
}

TEST(LogLine, CurrentCredentialValuesAreRedacted) {
  const CredentialSnapshot credentials = {{"VELM_IMAGE_API_KEY", "sk-image-123"},
                                          {"VELM_CHAT_API_KEY", "chat-456"}};
  // The second value touches other characters on both sides. Redaction matches plain substrings
  // without word limits, so 与chat-456x becomes 与***x.
  const std::string message = "请求失败 Bearer sk-image-123 与chat-456x";
  for (const std::string& line :
       {window_log_line(message, AT, credentials), run_log_entry(message, AT, credentials)}) {
    EXPECT_EQ(line.find("sk-image-123"), std::string::npos) << line;
    EXPECT_EQ(line.find("chat-456"), std::string::npos) << line;
    EXPECT_NE(line.find("Bearer *** 与***x"), std::string::npos) << line;
  }
}

TEST(LogLine, TheWindowLogRedactsTheStoreItIsGiven) {
  LogQueue queue;
  FakeClock clock(AT);
  CredentialStore store(CredentialSnapshot{{"VELM_IMAGE_API_KEY", "sk-live"}});
  const WindowLog log(queue, clock, &store);
  log.log("key sk-live leaked");
  // The value changes after the WindowLog was built. Blanking sk-next shows that the log reads the
  // store anew for a line instead of keeping the values it started with.
  store.set("VELM_IMAGE_API_KEY", "sk-next");
  log.log("key sk-next leaked");
  const std::vector<LogQueueItem> items = queue.take_all();
  ASSERT_EQ(items.size(), 2u);
  for (const LogQueueItem& item : items) {
    // std::get throws if the item is not a LogLine, so this also checks the kind of both queue
    // items.
    EXPECT_NE(std::get<LogLine>(item).text.find("key *** leaked"), std::string::npos);
  }
}

}  // namespace
}  // namespace velmar::logs
