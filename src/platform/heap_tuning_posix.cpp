#include "platform/heap_tuning.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace velmar::platform {

void give_large_blocks_their_own_pages() {
#if defined(__GLIBC__)
  // A threshold set by hand stays where it is set.
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(kOwnPagesFrom));
#endif
}

}  // namespace velmar::platform
