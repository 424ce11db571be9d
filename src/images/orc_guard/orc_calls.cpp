// liborc's compile and free calls, taken one at a time.
//
// liborc (0.4.33) hands out and takes back the memory of its compiled code without one
// lock that covers both: a free chunk is found under its lock, which is let go before the
// chunk is split and marked, and a chunk is given back and merged with no lock at all.
// libvips reaches that memory only through `orc_program_compile` (each time it builds an
// 8-bit resampler) and `orc_program_free` (when such an operation is disposed of), so task
// threads building and dropping resizes at the same time corrupt it. This object defines
// both functions in the executable itself, exported (see src/images/CMakeLists.txt), so
// that libvips' calls reach them before liborc's own, whether libvips is linked at the
// program's start or loaded later with RTLD_GLOBAL; each call runs liborc's own function
// under one lock. The compiled code itself runs without it.
//
// Linked as an object into every executable that uses the images library, never through
// the library's archive (nothing in the program calls these functions by name).

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

extern "C" {
struct _OrcProgram;
}

namespace {

using CompileFunction = int (*)(_OrcProgram*);
using FreeFunction = void (*)(_OrcProgram*);

/// liborc's result codes from this value up are failures (ORC_COMPILE_RESULT_UNKNOWN_COMPILE).
constexpr int kFirstFailedCompile = 0x100;

/// Held for each call of liborc's two functions.
std::mutex code_memory_lock;

/// Compiles that went through here and succeeded.
std::atomic<std::uint64_t> guarded_compiles{0};

/// Nanoseconds the calls waited for the lock, and held it, so far (for the benchmarks).
std::atomic<std::uint64_t> waited_ns{0};
std::atomic<std::uint64_t> held_ns{0};

std::uint64_t nanoseconds_since(std::chrono::steady_clock::time_point start) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
          .count());
}

/// Runs `call` under the lock, adding to the waited and held times.
template <typename Call>
auto under_lock(Call call) {
  const auto asked = std::chrono::steady_clock::now();
  const std::lock_guard<std::mutex> lock(code_memory_lock);
  const auto taken = std::chrono::steady_clock::now();
  waited_ns.fetch_add(static_cast<std::uint64_t>(
                          std::chrono::duration_cast<std::chrono::nanoseconds>(taken - asked).count()),
                      std::memory_order_relaxed);
  struct HeldTime {
    std::chrono::steady_clock::time_point taken;
    ~HeldTime() { held_ns.fetch_add(nanoseconds_since(taken), std::memory_order_relaxed); }
  } held{taken};
  return call();
}

/// liborc's own definition of `name`: the next one after this executable's.
template <typename Function>
Function next_definition(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

/// liborc's `orc_program_compile` under the lock; counts the compiles that succeed.
__attribute__((visibility("default"))) int orc_program_compile(_OrcProgram* program) {
  return under_lock([program] {
    static const CompileFunction compile =
        next_definition<CompileFunction>("orc_program_compile");
    if (compile == nullptr) return kFirstFailedCompile;
    const int result = compile(program);
    if (result < kFirstFailedCompile) guarded_compiles.fetch_add(1, std::memory_order_relaxed);
    return result;
  });
}

/// liborc's `orc_program_free` under the same lock.
__attribute__((visibility("default"))) void orc_program_free(_OrcProgram* program) {
  under_lock([program] {
    static const FreeFunction release = next_definition<FreeFunction>("orc_program_free");
    if (release != nullptr) release(program);
  });
}

/// The compiles that went through the guard and succeeded so far (read by
/// `velmar::orc_guarded_compiles`).
std::uint64_t velmar_orc_guarded_compiles() noexcept {
  return guarded_compiles.load(std::memory_order_relaxed);
}

/// The seconds the guarded calls waited for the lock and held it so far (read by
/// `velmar::orc_guard_lock_times`).
void velmar_orc_guard_lock_times(double* waited, double* held) noexcept {
  *waited = static_cast<double>(waited_ns.load(std::memory_order_relaxed)) / 1e9;
  *held = static_cast<double>(held_ns.load(std::memory_order_relaxed)) / 1e9;
}

}  // extern "C"
