#include "FaultLocation.h"

#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include "ProcLineReader.h"
#include "util/UniqueResource.h"

namespace crash {

namespace {

// An open ELF file read with pread only.
class ElfFile
{
public:
    explicit ElfFile(const char* path) : m_fd(::open(path, O_RDONLY | O_CLOEXEC))
    {
        m_bValid = m_fd.valid() && read(0, &m_header, sizeof(m_header)) &&
                   std::memcmp(m_header.e_ident, ELFMAG, SELFMAG) == 0 && m_header.e_ident[EI_CLASS] == ELFCLASS64;
    }
    ElfFile(const ElfFile&) = delete;
    ElfFile& operator=(const ElfFile&) = delete;

    bool valid() const { return m_bValid; }

    // The difference between run-time and link-time addresses of the mapping that starts at mapStart and
    // maps the file from offset mapOffset, found by the address in it; false when no loadable segment covers
    // that offset and the address.
    bool loadBias(uint64_t address, uint64_t mapStart, uint64_t mapOffset, uint64_t& bias) const
    {
        const uint64_t pageMask = static_cast<uint64_t>(::getpagesize()) - 1;
        for (unsigned i = 0; i < m_header.e_phnum; ++i) {
            Elf64_Phdr ph{};
            if (!read(m_header.e_phoff + static_cast<uint64_t>(i) * m_header.e_phentsize, &ph, sizeof(ph))) {
                return false;
            }
            const uint64_t fileStart = ph.p_offset & ~pageMask;
            if (ph.p_type != PT_LOAD || mapOffset < fileStart || mapOffset >= ph.p_offset + ph.p_filesz) {
                continue;
            }
            // Two segments may share a page of the file (linkers such as mold and lld do not pad the code
            // segment to a page of its own): the one mapped here is the one whose addresses hold the address.
            const uint64_t candidate = mapStart - ((ph.p_vaddr & ~pageMask) + (mapOffset - fileStart));
            const uint64_t vaddr = address - candidate;
            if (vaddr < ph.p_vaddr || vaddr - ph.p_vaddr >= ph.p_memsz) {
                continue;
            }
            bias = candidate;
            return true;
        }
        return false;
    }

    // The first allocated section that holds the link-time address vaddr: its number, or 0.
    unsigned sectionOf(uint64_t vaddr, uint64_t& offset) const
    {
        const unsigned count = sectionCount();
        for (unsigned i = 1; i < count; ++i) {
            Elf64_Shdr sh{};
            if (!read(m_header.e_shoff + static_cast<uint64_t>(i) * m_header.e_shentsize, &sh, sizeof(sh))) {
                return 0;
            }
            if ((sh.sh_flags & SHF_ALLOC) != 0 && vaddr >= sh.sh_addr && vaddr - sh.sh_addr < sh.sh_size) {
                offset = vaddr - sh.sh_addr;
                return i;
            }
        }
        return 0;
    }

private:
    bool read(uint64_t at, void* out, size_t size) const
    {
        return ::pread(m_fd.get(), out, size, static_cast<off_t>(at)) == static_cast<ssize_t>(size);
    }

    unsigned sectionCount() const
    {
        if (m_header.e_shoff == 0 || m_header.e_shentsize < sizeof(Elf64_Shdr)) {
            return 0;
        }
        if (m_header.e_shnum != 0) {
            return m_header.e_shnum;
        }
        // More sections than the header can count: the number is in the first section header.
        Elf64_Shdr first{};
        return read(m_header.e_shoff, &first, sizeof(first)) ? static_cast<unsigned>(first.sh_size) : 0;
    }

    UniqueFd m_fd;
    bool m_bValid = false;
    Elf64_Ehdr m_header{};
};

void copyName(std::string_view name, char* out, size_t size)
{
    const size_t n = name.size() < size - 1 ? name.size() : size - 1;
    std::memcpy(out, name.data(), n);
    out[n] = '\0';
}

void locateInModule(uint64_t address, uint64_t mapStart, uint64_t mapOffset, FaultLocation& location)
{
    location.offset = address - mapStart + mapOffset;
    const ElfFile elf(location.file);
    uint64_t bias = 0;
    if (!elf.valid() || !elf.loadBias(address, mapStart, mapOffset, bias)) {
        return;
    }
    const uint64_t vaddr = address - bias;
    location.offset = vaddr;
    uint64_t offset = 0;
    const unsigned section = elf.sectionOf(vaddr, offset);
    if (section != 0) {
        location.section = section;
        location.offset = offset;
    }
}

} // namespace

FaultLocation faultLocation(uint64_t address)
{
    FaultLocation location;
    location.offset = address;
    ProcLineReader maps("/proc/self/maps");
    std::string_view line;
    while (maps.next(line)) {
        // start-end perms offset device inode [name]
        const uint64_t start = takeHex(line);
        if (line.empty() || line.front() != '-') {
            continue;
        }
        line.remove_prefix(1);
        const uint64_t end = takeHex(line);
        if (address < start || address >= end) {
            continue;
        }
        takeWord(line);
        const uint64_t mapOffset = takeHex(line);
        takeWord(line);
        takeDecimal(line);
        copyName(line, location.file, sizeof(location.file));
        location.offset = address - start;
        if (location.file[0] == '/') {
            locateInModule(address, start, mapOffset, location);
        }
        break;
    }
    return location;
}

} // namespace crash
