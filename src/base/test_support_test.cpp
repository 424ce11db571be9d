/*
 * Checks both outcomes of a gate's wait with a one-millisecond limit: running out records a
 * nonfatal failure, and a gate opened beforehand passes without one.
 */
#include "base/test_support.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace velmar::test {
namespace {

TEST(TestGate, AGateNeverOpenedFailsTheTestWhenItsWaitRunsOut) {
  Gate gate(std::chrono::milliseconds(1));
  EXPECT_NONFATAL_FAILURE(gate.pass(), "a gate was never opened");
}

TEST(TestGate, AnOpenedGateLetsItsWorkGoWithoutAFailure) {
  Gate gate(std::chrono::milliseconds(1));
  gate.open();
  gate.pass();
}

}  // namespace
}  // namespace velmar::test
