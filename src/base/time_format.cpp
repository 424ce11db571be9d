#include "base/time_format.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace velmar {

std::string format_time(double epoch_seconds, const std::string& format) {
  double whole = std::floor(epoch_seconds);
  long long micros = static_cast<long long>(std::nearbyint((epoch_seconds - whole) * 1e6));
  if (micros >= 1'000'000) {
    whole += 1;
    micros -= 1'000'000;
  }
  char micro_text[24];
  std::snprintf(micro_text, sizeof micro_text, "%06lld", micros);

  // %f is not a strftime directive: put the digits in first ("%%" stays for strftime).
  std::string pattern;
  pattern.reserve(format.size() + 8);
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size()) {
      if (format[i + 1] == 'f') {
        pattern += micro_text;
        ++i;
        continue;
      }
      pattern += format[i];
      pattern += format[++i];
      continue;
    }
    pattern += format[i];
  }
  // A trailing marker tells an empty result from a too small buffer.
  pattern += '|';

  const std::time_t seconds = static_cast<std::time_t>(whole);
  std::tm local{};
  localtime_r(&seconds, &local);
  std::string out(pattern.size() * 4 + 64, '\0');
  while (true) {
    const std::size_t n = std::strftime(out.data(), out.size(), pattern.c_str(), &local);
    if (n > 0) {
      out.resize(n - 1);
      return out;
    }
    out.resize(out.size() * 2);
  }
}

std::string now_stamp(Clock& clock, const std::string& format) {
  return format_time(clock.now(), format);
}

}  // namespace velmar
