/*
 * Checks the key made from a value and the order of two keys, each through a table of cases. The
 * order table builds both of its keys with _version_key, so its results depend on the parsing as
 * well as on the comparison.
 */
#include "runtime/version_key.h"

#include <gtest/gtest.h>

namespace velmar {
namespace {

TEST(VersionKey, DigitRunsInOrderWithoutLeadingZeros) {
  struct Case {
    Json value;
    VersionKey key;
  };
  // The long run of nines is beyond a 64-bit integer and must come out digit for digit. The last
  // five values before the end of the table give an empty key, either as falsy values or for lack
  // of digits.
  const Case cases[] = {
      {"2026v03.10", {"2026", "3", "10"}},
      {"version 2.0 beta 3", {"2", "0", "3"}},
      {2027, {"2027"}},
      {"２０２６ｖ３", {"2026", "3"}},  // full-width digits count by their value
      {"١٢.٣", {"12", "3"}},            // Arabic-Indic digits too
      {"99999999999999999999999.1", {"99999999999999999999999", "1"}},
      {nullptr, {}},
      {"", {}},
      {false, {}},
      {0, {}},
      {"beta", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(_version_key(c.value), c.key) << c.value;
}

TEST(VersionKey, ComparesPositionByPositionWithThePrefixRule) {
  struct Case {
    const char* a;
    const char* b;
    bool less;
    bool greater;
  };
  const Case cases[] = {
      {"2026v03.10", "2026v3.10", false, false},    // equal keys
      {"2026v03.9", "2026v03.10", true, false},     // numbers, not texts
      {"2026v03.10", "2026v03.10.0", true, false},  // a beginning is the lesser
      {"", "0", true, false},                       // the empty key is the least
      {"9.1", "10.0", true, false},
      {"99999999999999999999999", "99999999999999999999998", false, true},
      {"2026v03.11", "2026v03.10.1", false, true},
  };
  for (const Case& c : cases) {
    // Each pair is compared both ways round: equal keys must give false twice, and an unequal pair
    // true in just one direction.
    EXPECT_EQ(version_key_less(_version_key(c.a), _version_key(c.b)), c.less)
        << c.a << " < " << c.b;
    EXPECT_EQ(version_key_less(_version_key(c.b), _version_key(c.a)), c.greater)
        << c.b << " < " << c.a;
  }
}

}  // namespace
}  // namespace velmar
