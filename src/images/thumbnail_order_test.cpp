/*
 * Drives the ordering queue with hand-made worker results, so no thread or decode is involved.
 * Entries are made, results land out of order, and each take must give only the finished run at
 * the front.
 */
#include "images/thumbnail_order.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmar {
namespace {

/// The finished result of `ticket`: pixels of `width` columns, or the failure `error`.
ThumbnailResult result(std::uint64_t ticket, int width, std::string error = {}) {
  // The width serves as a mark to recognise a result by; the pixel vector stays empty.
  ThumbnailResult finished{.ticket = ticket};
  if (error.empty())
    finished.pixels = std::make_shared<const PixelBuffer>(PixelBuffer{width, 1, 3, {}});
  finished.error = std::move(error);
  return finished;
}

/// The items of `entries`, in order.
std::vector<std::string> items(const std::vector<ThumbnailOrder<std::string>::Entry>& entries) {
  std::vector<std::string> names;
  for (const auto& entry : entries) names.push_back(entry.item);
  return names;
}

TEST(ThumbnailOrder, ResultsInAnyOrderAreTakenInRequestOrder) {
  ThumbnailOrder<std::string> order;
  order.requested(11, "a");
  order.finished_now("b", nullptr, "no request");
  order.requested(12, "c");
  order.requested(13, "d");
  EXPECT_TRUE(order.landed(result(13, 4)));
  EXPECT_TRUE(order.take_ready().empty()) << "the first is still decoding";
  EXPECT_TRUE(order.landed(result(11, 1)));
  // Landing a also releases b, which was finished but stuck behind it. The take stops at c, so d
  // stays queued although its pixels are here.
  const auto first = order.take_ready();
  EXPECT_EQ(items(first), (std::vector<std::string>{"a", "b"}));
  ASSERT_NE(first[0].pixels, nullptr);
  EXPECT_EQ(first[0].pixels->width, 1);
  EXPECT_EQ(first[1].pixels, nullptr);
  EXPECT_EQ(first[1].error, "no request");
  EXPECT_EQ(order.size(), 2u);
  // A failure counts as finished, so it unblocks d just as pixels would.
  EXPECT_TRUE(order.landed(result(12, 0, "图片无法读取：c.png")));
  const auto rest = order.take_ready();
  EXPECT_EQ(items(rest), (std::vector<std::string>{"c", "d"}));
  EXPECT_EQ(rest[0].pixels, nullptr);
  EXPECT_EQ(rest[0].error, "图片无法读取：c.png");
  EXPECT_EQ(rest[1].pixels->width, 4);
  EXPECT_EQ(order.size(), 0u);
}

TEST(ThumbnailOrder, AClearGivesBackTheWaitingTicketsAndALateResultFindsNothing) {
  ThumbnailOrder<std::string> order;
  order.requested(1, "a");
  order.requested(2, "b");
  order.finished_now("c", nullptr, "x");
  EXPECT_TRUE(order.landed(result(2, 2)));
  // Ticket 2 has landed and c never had a ticket, so only 1 is left to cancel.
  EXPECT_EQ(order.clear(), (std::vector<std::uint64_t>{1}));
  EXPECT_EQ(order.size(), 0u);
  EXPECT_FALSE(order.landed(result(1, 1))) << "cleared";
  EXPECT_FALSE(order.landed(result(0, 1))) << "no request has ticket 0";
  order.requested(3, "d");
  EXPECT_TRUE(order.landed(result(3, 3)));
  // The entry is still queued but already done, so a repeated result cannot overwrite it.
  EXPECT_FALSE(order.landed(result(3, 3))) << "a ticket lands once";
  EXPECT_EQ(items(order.take_ready()), (std::vector<std::string>{"d"}));
}

}  // namespace
}  // namespace velmar
