#pragma once

#include <cstddef>

namespace platform {

// Lets the pages of a read-only file mapping that lie wholly inside [pData, pData + nBytes) leave this
// process's resident memory: data compiled into the program (a picture decoded once, say) that will not be
// read again soon. The pages stay in the system's file cache, shared and reclaimable, and a later read maps
// them again. Only for data that is never written: the pages are dropped, not saved.
void ReleaseReadOnlyPages(const void* pData, std::size_t nBytes);

} // namespace platform
