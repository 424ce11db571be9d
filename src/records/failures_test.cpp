/*
 * Checks which texts a pending result keeps, and that a thrown failure passes a handler for an
 * unrelated type and reaches the general one.
 */
#include "records/failures.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace velmar {
namespace {

TEST(FailureTypes, CompletedResultPendingKeepsTextForms) {
  const CompletedResultPending numeric(Json(12345), "图生图服务端已完成100%");
  EXPECT_EQ(numeric.task_id(), "12345");
  EXPECT_EQ(numeric.result_url(), "");
  EXPECT_STREQ(numeric.what(), "图生图服务端已完成100%");
  // The number 0 counts as empty, so the id is "" and not "0".
  EXPECT_EQ(CompletedResultPending(Json(0), "d", nullptr).task_id(), "");
  EXPECT_EQ(CompletedResultPending(Json("t"), "d", "https://r.test/x.png").result_url(),
            "https://r.test/x.png");
  // Each type is caught as the general error, none as another.
  try {
    // Handlers are tried from top to bottom, so the unrelated type has to stand first for its FAIL
    // to mean anything.
    throw ChargedConnectionReset("reset");
  } catch (const PrimaryRouteFailureLimitReached&) {
    FAIL();
  } catch (const Error& error) {
    EXPECT_STREQ(error.what(), "reset");
  }
}

}  // namespace
}  // namespace velmar
