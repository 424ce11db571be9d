#pragma once

#include <string>

// The functions of the library that the delay-load tests reach only through stubs: register
// and stack arguments of both kinds, variadic calls, a class returned by value, an exception
// thrown through a stub and a class whose virtual table lies in the library.

extern "C" {
/// How many times the library was loaded into this process.
int probe_loads();
/// a + 2b + 3c + ... over all eighteen arguments (six go on the stack).
double probe_mix(int a, double b, long c, float d, int e, double f, int g, double h, int i,
                 double j, int k, double l, int m, double n, double o, double p, double q,
                 double r);
/// The sum of `count` int arguments.
int probe_sum(int count, ...);
/// The sum of `count` double arguments.
double probe_sum_doubles(int count, ...);
/// Throws std::runtime_error(message).
void probe_throw(const char* message);
/// How many `probe::Options` the library has deleted.
int probe_deleted_options();
}

namespace probe {

/// `text` written `times` times.
std::string repeat(const std::string& text, int times);

/// Options made by the caller's inline constructor and deleted by the library.
class Options {
 public:
  Options() {}
  virtual ~Options();
  int value = 0;
};

/// Deletes `options` and returns its value.
int consume(Options* options);

}  // namespace probe
