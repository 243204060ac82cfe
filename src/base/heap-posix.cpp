#include "base/heap.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace oxel::heap {

#if defined(__GLIBC__)
// Every arena, and the free pages inside them, not only the top.
void release() { malloc_trim(0); }
#else
// Other C libraries give large blocks back when they are freed.
void release() {}
#endif

}  // namespace oxel::heap
