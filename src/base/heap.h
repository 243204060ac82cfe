// The process heap: handing memory back to the system after a large
// message. One implementation file per OS (heap-posix.cpp, heap-win32.cpp).
#pragma once

#include <cstddef>

namespace oxel::heap {

/// Messages at least this large are followed by release(): smaller ones
/// leave too little behind to be worth the call.
inline constexpr size_t kLargeMessage = 1 << 20;

/// Returns the free memory the allocator holds to the system, as far as it
/// can: the allocator keeps freed blocks of a large message for reuse (see
/// sysio::init), which is quick while messages keep coming and a waste
/// after. Safe from any thread; it costs a pass over the heap, so call it after
/// large messages only.
void release();

}  // namespace oxel::heap
