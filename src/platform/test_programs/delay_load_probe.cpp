/*
 * Implements the functions that the delay-load tests call, each giving a result that shows whether
 * arguments, objects or exceptions crossed the library boundary intact. Two atomic counters record
 * loads and deleted Options, and callers read them through the extern "C" functions.
 */
#include "platform/test_programs/delay_load_probe.h"

#include <atomic>
#include <cstdarg>
#include <stdexcept>

namespace {
std::atomic<int> loads{0};
std::atomic<int> deleted{0};
// Initialising this constant runs the increment while the library is being loaded, before a caller
// can reach probe_loads().
[[maybe_unused]] const bool counted = (loads.fetch_add(1) >= 0);
}  // namespace

extern "C" {

int probe_loads() { return loads.load(); }

double probe_mix(int a, double b, long c, float d, int e, double f, int g, double h, int i,
                 double j, int k, double l, int m, double n, double o, double p, double q,
                 double r) {
  // The weight is the position, so exchanged arguments change the total: 1 and 2.5 in front give 1
  // + 5 = 6, but swapped 2.5 + 2 = 4.5.
  const double values[] = {static_cast<double>(a),
                           b,
                           static_cast<double>(c),
                           d,
                           static_cast<double>(e),
                           f,
                           static_cast<double>(g),
                           h,
                           static_cast<double>(i),
                           j,
                           static_cast<double>(k),
                           l,
                           static_cast<double>(m),
                           n,
                           o,
                           p,
                           q,
                           r};
  double total = 0;
  for (int index = 0; index < 18; ++index) total += (index + 1) * values[index];
  return total;
}

int probe_sum(int count, ...) {
  va_list arguments;
  va_start(arguments, count);
  int total = 0;
  // count must not exceed the ints actually passed; reading further is undefined.
  for (int index = 0; index < count; ++index) total += va_arg(arguments, int);
  va_end(arguments);
  return total;
}

double probe_sum_doubles(int count, ...) {
  va_list arguments;
  va_start(arguments, count);
  double total = 0;
  for (int index = 0; index < count; ++index) total += va_arg(arguments, double);
  va_end(arguments);
  return total;
}

void probe_throw(const char* message) { throw std::runtime_error(message); }

int probe_deleted_options() { return deleted.load(); }
}

namespace probe {

std::string repeat(const std::string& text, int times) {
  std::string result;
  for (int index = 0; index < times; ++index) result += text;
  return result;
}

// Defined out of line so that the virtual table is emitted in this library.
Options::~Options() { deleted.fetch_add(1); }

int consume(Options* options) {
  // Read before the delete; options must come from new and is dangling for the caller afterwards.
  const int value = options->value;
  delete options;
  return value;
}

}  // namespace probe
