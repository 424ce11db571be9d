/*
 * Checks that delay-load stubs load the library at the first call, pass arguments, results and
 * exceptions through unchanged, and report a missing library or function as velmar::Error. The
 * tests compare the probe's results with values worked out here and ask the dynamic loader whether
 * the library is in the process. They depend on starting with it unloaded, so running several in
 * one process would upset the load checks.
 */
#include "platform/test_programs/delay_load_probe.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <latch>
#include <stdexcept>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "base/errors.h"

// This program reaches the probe library only through delay-load stubs: it is not linked
// with it. Each test runs in a process of its own, so each starts with the library out.

extern "C" int probe_not_there();
extern "C" int missing_library_function();

namespace {

bool probe_library_loaded() {
  // RTLD_NOLOAD yields a handle only if the library is already in, so asking does not load it. The
  // handle adds a reference, which dlclose gives back.
  void* handle = dlopen(VELMAR_DELAY_LOAD_PROBE, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

double expected_mix() {
  double total = 0;
  // Mirrors call_mix(): odd positions hold their own number, even ones half more, so the sum
  // begins 1*1 + 2*2.5 = 6 and ends at 2154.
  for (int index = 1; index <= 18; ++index) total += index * (index + 0.5 * (index % 2 == 0));
  return total;
}

double call_mix() {
  return probe_mix(1, 2.5, 3, 4.5F, 5, 6.5, 7, 8.5, 9, 10.5, 11, 12.5, 13, 14.5, 15.0, 16.5, 17.0,
                   18.5);
}

}  // namespace

TEST(DelayLoad, TheLibraryIsLoadedAtTheFirstCallWithEveryArgumentIntact) {
  EXPECT_FALSE(probe_library_loaded());
  EXPECT_DOUBLE_EQ(call_mix(), expected_mix());
  EXPECT_TRUE(probe_library_loaded());
  EXPECT_EQ(probe_loads(), 1);
  EXPECT_DOUBLE_EQ(call_mix(), expected_mix());
}

TEST(DelayLoad, VariadicCallsKeepTheirArgumentsAtTheFirstCall) {
  // In the x86-64 Linux convention eight doubles travel in registers, so the ninth also checks the
  // stack.
  EXPECT_DOUBLE_EQ(probe_sum_doubles(9, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 8.5, 9.5), 49.5);
  EXPECT_EQ(probe_sum(8, 1, 2, 3, 4, 5, 6, 7, 8), 36);
}

TEST(DelayLoad, AClassReturnedByValueAndAThrownExceptionPassTheStub) {
  EXPECT_EQ(probe::repeat("ab", 3), "ababab");
  try {
    probe_throw("出错");
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "出错");
  }
}

TEST(DelayLoad, AnObjectMadeHereWithTheLibrarysClassIsDeletedThere) {
  auto* options = new probe::Options();
  options->value = 7;
  // typeid reads the virtual table, which lies in the library, although the inline constructor ran
  // here.
  EXPECT_STREQ(typeid(*options).name(), "N5probe7OptionsE");
  EXPECT_EQ(probe::consume(options), 7);
  EXPECT_EQ(probe_deleted_options(), 1);
}

TEST(DelayLoad, ThreadsMakingTheFirstCallTogetherLoadTheLibraryOnce) {
  constexpr int kThreads = 8;
  std::latch start(kThreads);
  std::vector<double> results(kThreads);
  std::vector<std::thread> threads;
  for (int index = 0; index < kThreads; ++index) {
    threads.emplace_back([&, index] {
      // Holds each thread until all eight have arrived, so that their first calls overlap.
      start.arrive_and_wait();
      results[static_cast<std::size_t>(index)] = call_mix();
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (double result : results) EXPECT_DOUBLE_EQ(result, expected_mix());
  EXPECT_EQ(probe_loads(), 1);
}

TEST(DelayLoad, AMissingLibraryThrowsItsNameAtEveryCall) {
  // The second attempt shows that a failed load does not leave the stub in a state that behaves
  // differently.
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      missing_library_function();
      FAIL() << "no exception";
    } catch (const velmar::Error& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find("无法加载程序库 libvelmar_no_such_library.so.1"), std::string::npos)
          << message;
    }
  }
}

TEST(DelayLoad, ALibraryLackingAListedFunctionIsNotUsedAndLetGo) {
  try {
    probe_not_there();
    FAIL() << "no exception";
  } catch (const velmar::Error& error) {
    EXPECT_NE(std::string(error.what()).find("缺少函数 probe_not_there"), std::string::npos)
        << error.what();
  }
  // The refused library must have been closed again, not just left unused.
  EXPECT_FALSE(probe_library_loaded());
  // The complete list for the same library still loads it.
  EXPECT_EQ(probe_sum(2, 20, 22), 42);
}
