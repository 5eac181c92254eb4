#include "platform/MappedPages.h"

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

namespace platform {

void ReleaseReadOnlyPages(const void* pData, std::size_t nBytes)
{
    const auto nPage = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto nStart = reinterpret_cast<std::uintptr_t>(pData);
    const std::uintptr_t nFirst = (nStart + nPage - 1) / nPage * nPage;
    const std::uintptr_t nEnd = (nStart + nBytes) / nPage * nPage;
    if (nEnd > nFirst) {
        // On a private file mapping that was never written this only unmaps: the next read faults the
        // file's page in again. A failure leaves the pages where they were, which is harmless.
        (void)madvise(reinterpret_cast<void*>(nFirst), nEnd - nFirst, MADV_DONTNEED);
    }
}

} // namespace platform
