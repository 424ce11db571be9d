#include "logs/log_line.h"

#include <gtest/gtest.h>

#include "base/time_format.h"
#include "logs/log_queue.h"
#include "runtime/credential_store.h"

namespace velmar::logs {
namespace {

constexpr double AT = 1'773'100'000.25;

TEST(LogLine, WindowLinesCarryTheTimeAndTheDisplayedMessage) {
  const std::string time = "[" + format_time(AT, "%H:%M:%S") + "] ";
  struct Case {
    const char* name;
    std::string message;
    std::string expected;
  };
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
  EXPECT_EQ(run_log_entry("报告\n  第二行\r\n第三行", AT), time + "报告\r\n 第二行\r\n第三行\r\n");
  EXPECT_EQ(run_log_entry("", AT), time + "\r\n");
}

TEST(LogLine, CurrentCredentialValuesAreRedacted) {
  const CredentialSnapshot credentials = {{"VELM_IMAGE_API_KEY", "sk-image-123"},
                                          {"VELM_CHAT_API_KEY", "chat-456"}};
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
  store.set("VELM_IMAGE_API_KEY", "sk-next");
  log.log("key sk-next leaked");
  const std::vector<LogQueueItem> items = queue.take_all();
  ASSERT_EQ(items.size(), 2u);
  for (const LogQueueItem& item : items) {
    EXPECT_NE(std::get<LogLine>(item).text.find("key *** leaked"), std::string::npos);
  }
}

}  // namespace
}  // namespace velmar::logs
