// The real program under its own X server, against the local service stand-in: the window
// opens with its title after the credential fetch, a second start is refused, closing the
// window ends the process with code 0, and a failed credential fetch ends it before any
// window.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "launch/test_support.h"

#ifndef VELMAR_PROGRAM_PATH
#error "VELMAR_PROGRAM_PATH names the VelmarAI binary"
#endif
#ifndef VELMAR_STANDIN_PATH
#error "VELMAR_STANDIN_PATH names the service stand-in"
#endif

namespace velmar {
namespace {

using ::testing::HasSubstr;
using namespace velmar::sandbox;

constexpr double kWait = 20.0;
constexpr const char* kCredentialRequest = "POST /api/v1/client/credentials";

/// The sandbox and a private X server with a window manager.
class ProgramEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    display_ = XOpenDisplay(xvfb_.display_name().c_str());
    ASSERT_NE(display_, nullptr);
  }
  void TearDown() override {
    if (display_) XCloseDisplay(display_);
  }

  ProgramSandbox sandbox_{VELMAR_PROGRAM_PATH, VELMAR_STANDIN_PATH};
  XvfbServer xvfb_;
  OpenboxWm wm_{xvfb_.display_name()};
  Display* display_ = nullptr;
};

TEST_F(ProgramEndToEnd, WindowOpensSecondStartIsRefusedAndClosingEndsWithZero) {
  ASSERT_TRUE(sandbox_.start_standin({"--latency", "0.2"}, kWait));
  auto first = sandbox_.start_program(xvfb_.display_name(), sandbox_ / "first.err");
  const Window window = wait_for_main_window(display_, *first, kWait);
  ASSERT_NE(window, 0u) << "no window titled " << kWindowTitle
                        << "; stderr: " << read_or_empty(sandbox_ / "first.err");
  EXPECT_EQ(sandbox_.requests(kCredentialRequest), 1u);

  // Later starts are refused however they are launched: with another runtime folder, or
  // without one.
  std::filesystem::create_directories(sandbox_ / "other-runtime");
  std::filesystem::permissions(sandbox_ / "other-runtime", std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace);
  const std::vector<std::pair<std::string, std::string>> launches[] = {
      {},
      {{"XDG_RUNTIME_DIR", (sandbox_ / "other-runtime").string()}},
      {{"XDG_RUNTIME_DIR", ""}},
  };
  for (const auto& environment : launches) {
    SCOPED_TRACE(environment.empty() ? "same environment" : environment[0].second);
    auto second = sandbox_.start_program("", sandbox_ / "second.err", environment);
    EXPECT_EQ(second->wait_for_exit(kWait), 0);
    EXPECT_THAT(read_or_empty(sandbox_ / "second.err"),
                HasSubstr("软件已经在运行，请勿重复打开。"));
  }
  EXPECT_EQ(sandbox_.requests(kCredentialRequest), 1u) << "a refused start asked for credentials";
  EXPECT_TRUE(first->running());

  request_close(display_, window);
  EXPECT_EQ(first->wait_for_exit(kWait), 0) << read_or_empty(sandbox_ / "first.err");
  EXPECT_FALSE(std::filesystem::exists(sandbox_.program_folder() / "日志"))
      << "a crash log was written";
}

// The first screen shows only the program's own PNG pictures, so the start leaves libvips
// and the libraries it brings out of the process until a picture needs them.
TEST_F(ProgramEndToEnd, TheFirstScreenIsShownWithoutLoadingTheImageLibrary) {
  ASSERT_TRUE(sandbox_.start_standin({"--latency", "0.2"}, kWait));
  const std::filesystem::path trace = sandbox_ / "startup_trace.txt";
  auto program = sandbox_.start_program(xvfb_.display_name(), sandbox_ / "program.err",
                                        {{"VELMAR_STARTUP_TRACE", trace.string()}});
  const Window window = wait_for_main_window(display_, *program, kWait);
  ASSERT_NE(window, 0u) << read_or_empty(sandbox_ / "program.err");
  // The home cards are painted in the first layout, which the program's own map follows.
  ASSERT_TRUE(wait_until(
      [&] { return read_or_empty(trace).find("\nfirst_map ") != std::string::npos; }, kWait))
      << read_or_empty(trace);
  std::ifstream maps("/proc/" + std::to_string(program->pid()) + "/maps");
  std::string line;
  std::size_t mapped = 0;
  while (std::getline(maps, line)) {
    ++mapped;
    EXPECT_EQ(line.find("libvips"), std::string::npos) << line;
  }
  EXPECT_GT(mapped, 0u);
  request_close(display_, window);
  EXPECT_EQ(program->wait_for_exit(kWait), 0) << read_or_empty(sandbox_ / "program.err");
}

TEST_F(ProgramEndToEnd, CredentialReplyWithoutImageKeyEndsWithZeroBeforeAnyWindow) {
  ASSERT_TRUE(sandbox_.start_standin({"--image-key", ""}, kWait));
  auto program = sandbox_.start_program("", sandbox_ / "program.err");
  EXPECT_EQ(program->wait_for_exit(kWait), 0);
  EXPECT_THAT(
      read_or_empty(sandbox_ / "program.err"),
      HasSubstr("安全凭证获取失败：\n服务器没有返回图片API凭证。\n\n请检查网络或联系管理员。"));
  EXPECT_EQ(sandbox_.requests(kCredentialRequest), 1u);
  EXPECT_FALSE(std::filesystem::exists(sandbox_.program_folder() / "日志"));
}

TEST_F(ProgramEndToEnd, FailedStartWritesACrashLogAsksForARepairAndEndsWithOne) {
  ASSERT_TRUE(sandbox_.start_standin({}, kWait));
  // No X server answers on this display, so the toolkit cannot start.
  auto program = sandbox_.start_program(":987", sandbox_ / "program.err");
  EXPECT_EQ(program->wait_for_exit(kWait), 1);
  EXPECT_EQ(sandbox_.requests(kCredentialRequest), 1u);
  EXPECT_EQ(sandbox_.requests("GET /api/v1/client/update-manifest"), 1u);

  std::vector<std::filesystem::path> logs;
  for (const auto& entry :
       std::filesystem::directory_iterator(sandbox_.program_folder() / "日志")) {
    logs.push_back(entry.path());
  }
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_TRUE(logs[0].filename().string().starts_with("崩溃日志_")) << logs[0];
  const std::string log = read_file_bytes(logs[0]);
  EXPECT_TRUE(log.starts_with("主程序异常\r\n\r\n")) << log;
  EXPECT_EQ(log.find("\n"), log.find("\r\n") + 1) << "line ends are not CR LF";

  // Without a display the crash message goes to the error stream.
  const std::string message = read_or_empty(sandbox_ / "program.err");
  EXPECT_THAT(message,
              HasSubstr("软件发生异常，已保存日志：\n" + logs[0].string() + "\n\n错误摘要："));
  EXPECT_THAT(message, HasSubstr("\n\n服务器暂无更高版本可用于自动修复。\n\n请把日志发给作者。"));
}

}  // namespace
}  // namespace velmar
