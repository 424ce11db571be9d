/*
 * Removes send twice from a shared interpreter, which stays without it afterwards.
 */
#include "launch/tk_send.h"

#include <gtest/gtest.h>

#include "tk/test_interp.h"

namespace velmar {
namespace {

TEST(TkSend, TheSendCommandIsGoneAndASecondCallIsHarmless) {
  tk::Interp& interp = tk::testing::shared_interp();
  disable_tk_send(interp);
  EXPECT_TRUE(interp.call({"info", "commands", "send"}).as_strings().empty());
  EXPECT_THROW(interp.call({"send", "other", "exit"}), std::exception);
  // Passes through the early return; a second rename would raise an error.
  EXPECT_NO_THROW(disable_tk_send(interp));
}

}  // namespace
}  // namespace velmar
