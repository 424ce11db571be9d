#include "images/orc_guard.h"

// Defined by the guard's object in the executable; missing (null) when it is not linked in.
extern "C" __attribute__((weak)) std::uint64_t velmar_orc_guarded_compiles() noexcept;

namespace velmar {

std::uint64_t orc_guarded_compiles() {
  return velmar_orc_guarded_compiles != nullptr ? velmar_orc_guarded_compiles() : 0;
}

}  // namespace velmar
