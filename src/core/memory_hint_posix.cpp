/*
 * Passes the huge-page hint to madvise, ignoring whatever it returns.
 */
#include <sys/mman.h>

#include "core/memory_hint.h"

namespace cp {

void adviseHugePages(void* begin, size_t length) { (void)::madvise(begin, length, MADV_HUGEPAGE); }

}  // namespace cp
