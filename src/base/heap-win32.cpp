/*
 * Trims the C runtime heap, then compacts the default process heap.
 */
#include "base/heap.h"

#include <malloc.h>
#include <windows.h>

namespace oxel::heap {

void release() {
  _heapmin();
  HeapCompact(GetProcessHeap(), 0);
}

}  // namespace oxel::heap
