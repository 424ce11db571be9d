#include "base/errors.h"

#include <gtest/gtest.h>

namespace velmar {
namespace {

/// A failure type of its own, as the image client raises them.
class RejectedError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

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
  const Error outer("外层", capture([] { throw 42; }));
  EXPECT_EQ(error_chain_messages(outer), std::vector<std::string>{"外层"});
  EXPECT_EQ(error_chain_messages(Error("单独")), std::vector<std::string>{"单独"});
}

TEST(ErrorsTest, ExceptionMessage) {
  EXPECT_EQ(exception_message(nullptr), "");
  EXPECT_EQ(exception_message(capture([] { throw Error("磁盘已满"); })), "磁盘已满");
  EXPECT_EQ(exception_message(capture([] { throw 1; })), "未知错误");
}

}  // namespace
}  // namespace velmar
