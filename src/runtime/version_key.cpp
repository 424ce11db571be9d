/*
 * Splits a version text into digit runs and orders two such lists of runs. Since each run is
 * stored without leading zeros, its length decides first and its characters second, so no run is
 * converted to a machine integer and none can overflow.
 */
#include "runtime/version_key.h"

#include <algorithm>

#include "base/text.h"
#include "base/values.h"

namespace velmar {

VersionKey _version_key(const Json& value) {
  const std::string text = is_truthy(value) ? text_form(value) : std::string();
  VersionKey key;
  std::string run;
  auto close_run = [&] {
    if (run.empty()) return;
    const std::size_t first = run.find_first_not_of('0');
    key.push_back(first == std::string::npos ? "0" : run.substr(first));
    run.clear();
  };
  for (char32_t code_point : utf8_decode(utf8_make_valid(text))) {
    const int digit = is_digit(code_point) ? digit_value(code_point) : -1;
    if (digit >= 0) {
      run.push_back(static_cast<char>('0' + digit));
    } else {
      close_run();
    }
  }
  // A run that reaches the end of the text has met no separator: without this call "2026v3" would
  // give only {"2026"}.
  close_run();
  return key;
}

bool version_key_less(const VersionKey& a, const VersionKey& b) {
  const auto number_less = [](const std::string& x, const std::string& y) {
    // Without leading zeros the longer run is the larger number: "9" comes before "10" by size,
    // where plain text order would put it after.
    return x.size() != y.size() ? x.size() < y.size() : x < y;
  };
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), number_less);
}

}  // namespace velmar
