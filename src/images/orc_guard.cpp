#include "images/orc_guard.h"

// Defined by the guard's object in the executable; missing (null) when it is not linked in.
extern "C" __attribute__((weak)) std::uint64_t velmar_orc_guarded_compiles() noexcept;
extern "C" __attribute__((weak)) void velmar_orc_guard_lock_times(double* waited,
                                                                  double* held) noexcept;

namespace velmar {

std::uint64_t orc_guarded_compiles() {
  return velmar_orc_guarded_compiles != nullptr ? velmar_orc_guarded_compiles() : 0;
}

OrcGuardLockTimes orc_guard_lock_times() {
  OrcGuardLockTimes times;
  if (velmar_orc_guard_lock_times != nullptr)
    velmar_orc_guard_lock_times(&times.waited, &times.held);
  return times;
}

}  // namespace velmar
