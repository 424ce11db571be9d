#pragma once

// How the process's heap treats large blocks over hours of use. The photos of the galleries
// and the pictures decoded for them are blocks of tens to hundreds of KiB that come and go
// among smaller blocks that live on; kept in the heap, the holes they leave are never given
// back and the resident memory climbs. Any thread, once, before the window is built.

#include <cstddef>

namespace velmar::platform {

/// The size from which a block gets pages of its own, given back to the system when it is
/// freed.
inline constexpr std::size_t kOwnPagesFrom = 64 * 1024;

/// Blocks of `kOwnPagesFrom` bytes and more get pages of their own from now on, at a fixed
/// size (the C library would otherwise raise it after the first large block is freed).
/// Never fails; where the C library has no such setting it does nothing.
void give_large_blocks_their_own_pages();

}  // namespace velmar::platform
