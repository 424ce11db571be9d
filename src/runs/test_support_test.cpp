/*
 * Checks that holding a scripted call nobody releases reports a failure naming it, while a call
 * released beforehand passes.
 */
#include "runs/test_support.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace velmar::runs::test {
namespace {

TEST(TestScriptedCalls, AHeldCallNeverReleasedFailsTheTestNamingTheCall) {
  ScriptedCalls<int> calls({{"upload", {1}}, {"poll", {2}}}, std::chrono::milliseconds(1));
  calls.release("poll");
  calls.hold("poll");  // released: no failure
  // The macro intercepts the expected failure, so it does not fail this test; a fatal one would
  // not match.
  EXPECT_NONFATAL_FAILURE(calls.hold("upload"), "the held call upload was never released");
  EXPECT_EQ(calls.holding(), 0);
}

}  // namespace
}  // namespace velmar::runs::test
