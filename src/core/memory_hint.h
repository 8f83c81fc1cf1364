#pragma once
// Hints to the operating system about memory the host is about to fill.

#include <cstddef>

namespace cp {

// Asks for a range (aligned to 2 MiB) to be backed by huge pages. A hint only:
// where the system can't or won't, nothing changes.
void adviseHugePages(void* begin, size_t length);

}  // namespace cp
