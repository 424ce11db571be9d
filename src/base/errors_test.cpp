/*
 * Checks that a failure keeps its whole chain of causes and that the texts it shows are valid
 * UTF-8. The helper `capture` turns a throw into an `exception_ptr`, which the tests hand to
 * `Error` as a cause or to `exception_message` directly. One chain mixes both ways of linking, a
 * cause given to `Error` and `std::throw_with_nested`, so the walk has to follow either.
 */
#include "base/errors.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "base/json.h"
#include "base/path_text.h"
#include "base/text.h"

namespace velmar {
namespace {

/// A failure type of its own, as the image client raises them.
class RejectedError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The returned pointer keeps the exception alive after the catch block ends; it is null when
// `raise` throws nothing.
std::exception_ptr capture(auto raise) {
  try {
    raise();
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

TEST(ErrorsTest, ChainWalksOwnCausesAndNestedExceptions) {
  const auto inner = capture([] { throw RejectedError("内容被拒绝"); });
  const auto nested = capture([&] {
    try {
      // `std::throw_with_nested` records the exception being handled at that moment, so `inner`
      // has to be thrown again first.
      std::rethrow_exception(inner);
    } catch (...) {
      std::throw_with_nested(std::runtime_error("请求失败"));
    }
  });
  const Error outer("生成失败", nested);

  EXPECT_EQ(error_chain_messages(outer),
            (std::vector<std::string>{"生成失败", "请求失败", "内容被拒绝"}));
  EXPECT_TRUE(any_in_error_chain(outer, [](const std::exception& e) {
    return dynamic_cast<const RejectedError*>(&e) != nullptr;
  }));
  EXPECT_FALSE(any_in_error_chain(outer, [](const std::exception& e) {
    return dynamic_cast<const std::logic_error*>(&e) != nullptr;
  }));
  // The walk stops at the first hit.
  int visited = 0;
  any_in_error_chain(outer, [&](const std::exception&) { return ++visited == 2; });
  EXPECT_EQ(visited, 2);
}

TEST(ErrorsTest, ChainEndsAtCausesThatAreNoStandardException) {
  // An int has no `what()`, so the walk ends there and the chain holds the outer message alone.
  const Error outer("外层", capture([] { throw 42; }));
  EXPECT_EQ(error_chain_messages(outer), std::vector<std::string>{"外层"});
  EXPECT_EQ(error_chain_messages(Error("单独")), std::vector<std::string>{"单独"});
}

TEST(ErrorsTest, MessagesAreValidUtf8WhateverBytesTheyQuote) {
  struct Case {
    const char* name;
    std::string quoted;
    std::string shown;
  };
  // In these cases every byte of a broken sequence gives its own U+FFFD: the cut-short E4 B8
  // becomes two, the surrogate ED A0 80 three.
  const Case cases[] = {
      {"a byte of a reply body", "<html>\xff</html>", "<html>\uFFFD</html>"},
      {"a sequence cut short", "\xE4\xB8", "\uFFFD\uFFFD"},
      {"an overlong form", "\xC0\x80", "\uFFFD\uFFFD"},
      {"an encoded surrogate", "\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},
      {"the byte escapes of a file name", text_from_bytes("\xB1\xAD.png"), "\uFFFD\uFFFD.png"},
      {"valid text stays", "杯子 ✓ 😀", "杯子 ✓ 😀"},
  };
  for (const Case& c : cases) {
    const Error error("读取失败：" + c.quoted);
    EXPECT_EQ(std::string(error.what()), "读取失败：" + c.shown) << c.name;
    // Writing JSON throws on invalid UTF-8, so this proves the message can be put into a document.
    EXPECT_NO_THROW((void)Json(error.what()).dump()) << c.name;
  }
  // Exceptions of the standard library quote their paths as bytes; their texts come out
  // valid as well, alone and as causes.
  const auto file_error = capture([] {
    throw std::filesystem::filesystem_error("copy", std::filesystem::path("/tmp/\xB1\xAD.png"),
                                            std::make_error_code(std::errc::no_space_on_device));
  });
  const std::string message = exception_message(file_error);
  EXPECT_TRUE(is_valid_utf8(message)) << message;
  EXPECT_NE(message.find("\uFFFD\uFFFD.png"), std::string::npos) << message;
  for (const std::string& text : error_chain_messages(Error("保存失败", file_error))) {
    EXPECT_TRUE(is_valid_utf8(text)) << text;
  }
}

TEST(ErrorsTest, ExceptionMessage) {
  EXPECT_EQ(exception_message(nullptr), "");
  EXPECT_EQ(exception_message(capture([] { throw Error("磁盘已满"); })), "磁盘已满");
  // A thrown int carries no text, so a fixed one is expected.
  EXPECT_EQ(exception_message(capture([] { throw 1; })), "未知错误");
}

}  // namespace
}  // namespace velmar
