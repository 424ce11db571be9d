#pragma once

#include <cstdint>

namespace velmar {

// The guard of liborc's code memory (orc_guard/orc_calls.cpp): an object linked into every
// executable that uses the images library, through which libvips' calls of
// `orc_program_compile` and `orc_program_free` pass one at a time. `ensure_vips_started`
// switches libvips' run-time compiled loops on only when it sees its probe shrink's
// compiles pass through here.

/// The compiles that went through the guard and succeeded so far in this process; 0 when
/// the guard is not linked into this executable (the loops then stay off).
std::uint64_t orc_guarded_compiles();

/// The seconds that the guarded calls of all threads have waited for the guard's lock and
/// held it so far (zeros without the guard), for the benchmarks.
struct OrcGuardLockTimes {
  double waited = 0;
  double held = 0;
};
OrcGuardLockTimes orc_guard_lock_times();

}  // namespace velmar
