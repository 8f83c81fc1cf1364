#include "core/memory_hint.h"

namespace cp {

// Windows backs memory with large pages only when it is allocated so
// (VirtualAlloc with MEM_LARGE_PAGES, which needs the "lock pages in memory"
// privilege), never for memory the C++ allocator already holds.
void adviseHugePages(void*, size_t) {}

}  // namespace cp
