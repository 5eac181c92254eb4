/*
 * Writes an ELF core file from inside the crash handler, taking all scratch memory from one
 * CrashArena. write() first has collectMappings parse /proc/self/smaps into a fixed table and
 * decide how many bytes of each mapping to copy. buildNotes then needs that table for the
 * mapped-file note. From the mapping count and note size, write lays out the ELF header, one
 * PT_NOTE and one PT_LOAD per mapping. It then writes headers and notes from offset 0, and
 * writeSegments copies memory from a page-aligned data offset in the same order the program
 * headers gave offsets.
 */
#include "CoreDumpWriter.h"

#include <asm/prctl.h>
#include <cerrno>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <string_view>
#include <sys/procfs.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <unistd.h>

#include "CpuRegisters.h"
#include "CrashArena.h"
#include "ProcLineReader.h"
#include "util/UniqueResource.h"

namespace crash {

namespace {

// The program header count is a 16-bit field whose top value announces an extended count; one entry is
// the note segment.
constexpr size_t kMaxMappings = PN_XNUM - 2;
// Reserved with MAP_NORESERVE by CrashArena, so only pages actually taken for the mapping table,
// names, notes and headers cost memory.
constexpr size_t kArenaSize = size_t{256} << 20;
// The auxiliary vector is read into a buffer of this size; anything longer is cut off.
constexpr size_t kAuxvMax = 16384;
// Pagemap entries read per pread: 512 entries of 8 bytes cover 512 pages, 2 MiB with 4 KiB pages,
// in a 4 KiB stack array.
constexpr size_t kPagemapBatch = 512;
// Bit 63 (present) and bit 62 (swapped) of a pagemap entry; a page with neither has never been
// given content.
constexpr uint64_t kPagePresentOrSwapped = uint64_t{3} << 62;
// Note types used in buildNotes for the signal-info note and the mapped-file note.
constexpr uint32_t kNtSiginfo = 0x53494749;
constexpr uint32_t kNtFile = 0x46494c45;
// Suffix that smaps appends to the name of a file that was unlinked; such mappings are not
// recorded as files.
constexpr std::string_view kDeleted = " (deleted)";

uint64_t pageSize()
{
    return static_cast<uint64_t>(::getpagesize());
}

uint64_t roundUp(uint64_t value, uint64_t unit)
{
    // unit must be nonzero; for example roundUp(5000, 4096) is 8192 and roundUp(8192, 4096) stays
    // 8192.
    return (value + unit - 1) / unit * unit;
}

bool writeAll(int fd, const void* data, size_t size)
{
    const char* p = static_cast<const char*>(data);
    // Short writes continue from where they stopped and EINTR is retried; any other error ends
    // with false.
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n > 0) {
            p += n;
            size -= static_cast<size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            return false;
        }
    }
    return true;
}

// The system call itself: a wrapper that checks the buffer (as sanitizers do) would take the reading of
// freed or poisoned memory for a fault of ours.
ssize_t writeRaw(int fd, const void* data, size_t size)
{
    return ::syscall(SYS_write, fd, data, size);
}

// Copies memory straight from the address space; unreadable pages become zeros.
bool writeMemory(int fd, uint64_t address, uint64_t size, const char* zeroPage)
{
    while (size > 0) {
        const ssize_t n = writeRaw(fd, reinterpret_cast<const void*>(address), size);
        if (n > 0) {
            address += static_cast<uint64_t>(n);
            size -= static_cast<uint64_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno == EFAULT) {
            // Only the rest of the faulting page is replaced: with 4 KiB pages and an address
            // 0x300 into its page, chunk is 0xd00 bytes (or less when size ends sooner), and the
            // next write starts at the following page.
            uint64_t chunk = pageSize() - address % pageSize();
            chunk = chunk < size ? chunk : size;
            if (!writeAll(fd, zeroPage, chunk)) {
                return false;
            }
            address += chunk;
            size -= chunk;
            continue;
        }
        // Errors other than EINTR and EFAULT, such as a full disk, abort the whole dump.
        return false;
    }
    return true;
}

// Like writeMemory, but pages that were never touched (neither present nor swapped out, so zero) are
// skipped with a seek, leaving a hole in the file.
bool writeSparseMemory(int fd, int pagemap, uint64_t address, uint64_t size, const char* zeroPage)
{
    const uint64_t page = pageSize();
    uint64_t entries[kPagemapBatch];
    while (size > 0) {
        // Only whole pages go through the pagemap, at most kPagemapBatch at a time; a tail shorter
        // than one page is copied plainly.
        const uint64_t count = size / page < kPagemapBatch ? size / page : kPagemapBatch;
        if (count == 0) {
            return writeMemory(fd, address, size, zeroPage);
        }
        const ssize_t want = static_cast<ssize_t>(count * sizeof(uint64_t));
        if (pagemap < 0 ||
            ::pread(pagemap, entries, static_cast<size_t>(want), static_cast<off_t>(address / page * 8)) != want) {
            return writeMemory(fd, address, size, zeroPage);
        }
        for (uint64_t i = 0; i < count;) {
            const bool bPresent = (entries[i] & kPagePresentOrSwapped) != 0;
            uint64_t j = i + 1;
            // Pages are grouped into runs of the same state so each run costs one write or one
            // seek instead of one per page.
            while (j < count && ((entries[j] & kPagePresentOrSwapped) != 0) == bPresent) {
                ++j;
            }
            const uint64_t runStart = address + i * page;
            const uint64_t runSize = (j - i) * page;
            if (bPresent ? !writeMemory(fd, runStart, runSize, zeroPage)
                         : ::lseek(fd, static_cast<off_t>(runSize), SEEK_CUR) < 0) {
                return false;
            }
            i = j;
        }
        address += count * page;
        size -= count * page;
    }
    return true;
}

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

bool endsWith(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Read through the kernel: a mapped file shorter than its mapping would fault on a direct read.
bool startsWithElfHeader(uint64_t address)
{
    char magic[SELFMAG] = {};
    iovec local{magic, sizeof(magic)};
    iovec remote{reinterpret_cast<void*>(address), sizeof(magic)};
    // process_vm_readv returns an error instead of raising a signal when the page cannot be read,
    // so the check itself cannot fault.
    return ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0) == SELFMAG &&
           std::memcmp(magic, ELFMAG, SELFMAG) == 0;
}

// smaps address lines start with a lowercase hex digit, while its field lines start with a
// capitalized name such as "Anonymous:".
bool isMappingLine(std::string_view line)
{
    if (line.empty()) {
        return false;
    }
    const char c = line.front();
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// A note: its header, the owner name "CORE" padded to 4 bytes, and the description padded to 4 bytes.
class NoteWriter
{
public:
    NoteWriter(char* buffer, size_t capacity) : m_pBuffer(buffer), m_capacity(capacity) {}

    void add(uint32_t type, const void* desc, size_t size)
    {
        // The owner is "CORE" plus its NUL (n_namesz 5) padded to 8 bytes; padding after the
        // description is left as the zeroed arena memory.
        static const char kOwner[8] = "CORE";
        const size_t total = sizeof(Elf64_Nhdr) + sizeof(kOwner) + roundUp(size, 4);
        // A note that does not fit is skipped while the others are still added; buildNotes sizes
        // the buffer so that all its notes fit.
        if (m_size + total > m_capacity) {
            return;
        }
        Elf64_Nhdr header{};
        header.n_namesz = 5;
        header.n_descsz = static_cast<Elf64_Word>(size);
        header.n_type = type;
        std::memcpy(m_pBuffer + m_size, &header, sizeof(header));
        std::memcpy(m_pBuffer + m_size + sizeof(header), kOwner, sizeof(kOwner));
        std::memcpy(m_pBuffer + m_size + sizeof(header) + sizeof(kOwner), desc, size);
        m_size += total;
    }

    size_t size() const { return m_size; }

private:
    char* m_pBuffer;
    size_t m_capacity;
    size_t m_size = 0;
};

size_t readWhole(const char* path, char* out, size_t capacity)
{
    // Returns the number of bytes read, 0 when the file cannot be opened; the result is never
    // NUL-terminated here.
    const UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        return 0;
    }
    size_t size = 0;
    while (size < capacity) {
        const ssize_t n = ::read(fd.get(), out + size, capacity - size);
        if (n > 0) {
            size += static_cast<size_t>(n);
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    return size;
}

elf_prstatus makeStatus(const CrashContext& crash)
{
    elf_prstatus status{};
    status.pr_info.si_signo = crash.signal;
    status.pr_info.si_code = crash.info != nullptr ? crash.info->si_code : 0;
    status.pr_cursig = static_cast<short>(crash.signal);
    status.pr_pid = crash.thread;
    status.pr_ppid = ::getppid();
    status.pr_pgrp = ::getpgrp();
    status.pr_sid = ::getsid(0);

    const CpuRegisters r = registersOf(*crash.context);
    user_regs_struct regs{};
    regs.r15 = r.r15;
    regs.r14 = r.r14;
    regs.r13 = r.r13;
    regs.r12 = r.r12;
    regs.rbp = r.rbp;
    regs.rbx = r.rbx;
    regs.r11 = r.r11;
    regs.r10 = r.r10;
    regs.r9 = r.r9;
    regs.r8 = r.r8;
    regs.rax = r.rax;
    regs.rcx = r.rcx;
    regs.rdx = r.rdx;
    regs.rsi = r.rsi;
    regs.rdi = r.rdi;
    // Not inside a system call: nothing for a debugger to restart.
    regs.orig_rax = ~0ULL;
    regs.rip = r.rip;
    regs.cs = r.cs;
    regs.eflags = r.rflags;
    regs.rsp = r.rsp;
    regs.ss = r.ss;
    // The crashing thread is the calling thread, so its thread-pointer bases are the current ones.
    ::syscall(SYS_arch_prctl, ARCH_GET_FS, &regs.fs_base);
    ::syscall(SYS_arch_prctl, ARCH_GET_GS, &regs.gs_base);
    regs.ds = r.ds;
    regs.es = r.es;
    regs.fs = r.fs;
    regs.gs = r.gs;
    // Copying through user_regs_struct gives pr_reg the kernel's field order; the assert stops the
    // build if the sizes differ.
    static_assert(sizeof(regs) == sizeof(status.pr_reg), "register set layout");
    std::memcpy(&status.pr_reg, &regs, sizeof(regs));
    // Matches buildNotes, which adds NT_FPREGSET only when fpregs is not null.
    status.pr_fpvalid = crash.context->uc_mcontext.fpregs != nullptr ? 1 : 0;
    return status;
}

elf_prpsinfo makeProcessInfo()
{
    elf_prpsinfo info{};
    info.pr_sname = 'R';
    info.pr_uid = ::getuid();
    info.pr_gid = ::getgid();
    info.pr_pid = ::getpid();
    info.pr_ppid = ::getppid();
    info.pr_pgrp = ::getpgrp();
    info.pr_sid = ::getsid(0);
    // One byte less than the field is read so the zero-initialized last byte keeps the name
    // terminated; the trailing newline and NULs are then cut.
    size_t n = readWhole("/proc/self/comm", info.pr_fname, sizeof(info.pr_fname) - 1);
    while (n > 0 && (info.pr_fname[n - 1] == '\n' || info.pr_fname[n - 1] == '\0')) {
        info.pr_fname[--n] = '\0';
    }
    // The command line's arguments are separated by NULs; the note shows them separated by blanks.
    n = readWhole("/proc/self/cmdline", info.pr_psargs, sizeof(info.pr_psargs) - 1);
    while (n > 0 && info.pr_psargs[n - 1] == '\0') {
        --n;
    }
    // For example "prog\0-v\0x\0" becomes "prog -v x"; arguments beyond the field's size are cut
    // off.
    for (size_t i = 0; i < n; ++i) {
        info.pr_psargs[i] = info.pr_psargs[i] == '\0' ? ' ' : info.pr_psargs[i];
    }
    info.pr_psargs[n] = '\0';
    return info;
}

} // namespace

bool CoreDumpWriter::collectMappings(CrashArena& arena)
{
    // The table has room for kMaxMappings entries; later address lines are skipped, which keeps
    // the program header count below PN_XNUM.
    m_pMappings = static_cast<Mapping*>(arena.take(kMaxMappings * sizeof(Mapping)));
    ProcLineReader smaps("/proc/self/smaps");
    if (m_pMappings == nullptr || !smaps.isOpen()) {
        return false;
    }
    Mapping* current = nullptr;
    uint64_t anonymousKb = 0;
    bool bDontDump = false;
    // Runs for the previous mapping once all its field lines, which follow the address line, have
    // been read: before each new address line and after the last line. Mappings that match no
    // branch keep contentsSize 0 and are described but not copied.
    auto finish = [&]() {
        if (current == nullptr) {
            return;
        }
        const bool bReadable = (current->flags & PF_R) != 0;
        const std::string_view name(current->name, current->nameLength);
        const bool bWritable = (current->flags & PF_W) != 0;
        if (!bReadable || bDontDump) {
            current->contentsSize = 0;
        } else if (!current->bFile) {
            current->contentsSize = current->end - current->start;
            // Untouched pages of private anonymous writable memory are zero; the vDSO's are not.
            current->bSparse = !current->bShared && bWritable && (name.empty() || name.front() == '[');
        } else if (bWritable || (!current->bShared && anonymousKb > 0)) {
            current->contentsSize = current->end - current->start;
        } else if (current->offset == 0 && startsWithElfHeader(current->start)) {
            // As the kernel does: the first page of a mapped ELF file, so that its build id is in the dump.
            current->contentsSize = pageSize();
        }
        current = nullptr;
    };

    std::string_view line;
    while (smaps.next(line)) {
        if (!isMappingLine(line)) {
            if (current != nullptr && startsWith(line, "Anonymous:")) {
                line.remove_prefix(10);
                takeWord(line);
                anonymousKb = takeDecimal(line);
            } else if (current != nullptr && startsWith(line, "VmFlags:")) {
                line.remove_prefix(8);
                takeWord(line);
                while (!line.empty()) {
                    // Memory the kernel itself leaves out of dumps: excluded on request, or device memory.
                    const std::string_view flag = takeWord(line);
                    bDontDump = bDontDump || flag == "dd" || flag == "io" || flag == "pf";
                }
            }
            continue;
        }
        finish();
        // With the table full, current stays null, so the field lines of skipped mappings are
        // ignored as well.
        if (m_mappingCount == kMaxMappings) {
            continue;
        }
        // start-end perms offset device inode [name]
        Mapping& m = m_pMappings[m_mappingCount];
        // A malformed address line is not counted and leaves current null, so this slot is reset
        // and reused by the next line.
        m = Mapping{};
        m.start = takeHex(line);
        if (line.empty() || line.front() != '-') {
            continue;
        }
        line.remove_prefix(1);
        m.end = takeHex(line);
        const std::string_view perms = takeWord(line);
        m.offset = takeHex(line);
        takeWord(line);
        takeDecimal(line);
        if (perms.size() >= 4) {
            m.flags = (perms[0] == 'r' ? PF_R : 0) | (perms[1] == 'w' ? PF_W : 0) | (perms[2] == 'x' ? PF_X : 0);
            m.bShared = perms[3] == 's';
        }
        // Pseudo-files such as [heap] or [vdso] and unlinked files count as anonymous here and are
        // left out of the file note.
        m.bFile = !line.empty() && line.front() == '/' && !endsWith(line, kDeleted);
        // When the arena cannot hold the name, the mapping is still recorded with an empty name.
        char* name = static_cast<char*>(arena.take(line.size() + 1));
        if (name != nullptr) {
            std::memcpy(name, line.data(), line.size());
            m.name = name;
            m.nameLength = line.size();
        }
        anonymousKb = 0;
        bDontDump = false;
        current = &m;
        ++m_mappingCount;
    }
    finish();
    // An empty or unreadable smaps gives no mappings, and write then fails.
    return m_mappingCount > 0;
}

size_t CoreDumpWriter::buildNotes(CrashArena& arena, char*& notes)
{
    size_t fileCount = 0;
    size_t namesSize = 0;
    for (size_t i = 0; i < m_mappingCount; ++i) {
        if (m_pMappings[i].bFile) {
            ++fileCount;
            namesSize += m_pMappings[i].nameLength + 1;
        }
    }
    // The file note holds two counts, three uint64 per file and the NUL-terminated names: files
    // "/a" and "/bc" take 16 + 48 + 3 + 4 = 71 bytes.
    const size_t fileNoteSize = 2 * sizeof(uint64_t) + fileCount * 3 * sizeof(uint64_t) + namesSize;
    // Each note's description is bounded by its term here, and the 4096 spare bytes exceed the
    // headers, owner names and padding of the six notes, so add never drops one.
    const size_t capacity = 4096 + kAuxvMax + fileNoteSize + sizeof(elf_prstatus) + sizeof(elf_prpsinfo) +
                            sizeof(siginfo_t) + sizeof(elf_fpregset_t) + size_t{16} * 6;
    notes = static_cast<char*>(arena.take(capacity));
    char* auxv = static_cast<char*>(arena.take(kAuxvMax));
    char* files = static_cast<char*>(arena.take(fileNoteSize));
    // A return of 0 is how write learns that the notes could not be built.
    if (notes == nullptr || auxv == nullptr || files == nullptr) {
        return 0;
    }
    NoteWriter writer(notes, capacity);

    // The first register set names the crashing thread; the process notes follow it, then the thread's
    // floating-point registers, in the order the kernel writes them.
    const elf_prstatus status = makeStatus(m_crash);
    writer.add(NT_PRSTATUS, &status, sizeof(status));
    const elf_prpsinfo processInfo = makeProcessInfo();
    writer.add(NT_PRPSINFO, &processInfo, sizeof(processInfo));
    if (m_crash.info != nullptr) {
        writer.add(kNtSiginfo, m_crash.info, sizeof(siginfo_t));
    }
    // gdb relocates the program and finds the vDSO through the auxiliary vector.
    const size_t auxvSize = readWhole("/proc/self/auxv", auxv, kAuxvMax);
    if (auxvSize > 0) {
        writer.add(NT_AUXV, auxv, auxvSize);
    }

    // Mapped files: count, page size, (start, end, file offset in pages) per file, then their names.
    uint64_t* header = reinterpret_cast<uint64_t*>(files);
    header[0] = fileCount;
    header[1] = pageSize();
    uint64_t* ranges = header + 2;
    char* names = files + 2 * sizeof(uint64_t) + fileCount * 3 * sizeof(uint64_t);
    for (size_t i = 0; i < m_mappingCount; ++i) {
        const Mapping& m = m_pMappings[i];
        if (!m.bFile) {
            continue;
        }
        *ranges++ = m.start;
        *ranges++ = m.end;
        *ranges++ = m.offset / pageSize();
        std::memcpy(names, m.name, m.nameLength);
        names += m.nameLength;
        *names++ = '\0';
    }
    writer.add(kNtFile, files, fileNoteSize);

    fpregset_t fp = m_crash.context->uc_mcontext.fpregs; // a pointer type
    if (fp != nullptr) {
        writer.add(NT_FPREGSET, fp, sizeof(*fp));
    }
    // Only the bytes actually filled go into the note segment, not the whole capacity.
    return writer.size();
}

bool CoreDumpWriter::writeSegments(int fd, uint64_t dataOffset, CrashArena& arena)
{
    const char* zeroPage = static_cast<const char*>(arena.take(pageSize()));
    // Data starts at the page-aligned offset write gave the first PT_LOAD; the gap after the notes
    // stays as a hole.
    if (zeroPage == nullptr || ::lseek(fd, static_cast<off_t>(dataOffset), SEEK_SET) < 0) {
        return false;
    }
    // When pagemap cannot be opened, get() gives an invalid descriptor and writeSparseMemory falls
    // back to full copies.
    const UniqueFd pagemap(::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC));
    bool bOk = true;
    for (size_t i = 0; i < m_mappingCount && bOk; ++i) {
        const Mapping& m = m_pMappings[i];
        if (m.contentsSize == 0) {
            continue;
        }
        // Segments are written back to back in table order with exactly contentsSize bytes each,
        // matching the p_offset values assigned in write.
        bOk = m.bSparse ? writeSparseMemory(fd, pagemap.get(), m.start, m.contentsSize, zeroPage)
                        : writeMemory(fd, m.start, m.contentsSize, zeroPage);
    }
    return bOk;
}

bool CoreDumpWriter::write(int fd)
{
    // The arena lives only for this call, so every pointer taken from it, including m_pMappings,
    // is unmapped on return.
    CrashArena arena(kArenaSize);
    if (!arena.valid() || m_crash.context == nullptr || !collectMappings(arena)) {
        return false;
    }
    char* notes = nullptr;
    const size_t notesSize = buildNotes(arena, notes);
    // One PT_NOTE plus one PT_LOAD per recorded mapping.
    const size_t phnum = 1 + m_mappingCount;
    const size_t headersSize = sizeof(Elf64_Ehdr) + phnum * sizeof(Elf64_Phdr);
    char* headers = static_cast<char*>(arena.take(headersSize));
    if (notesSize == 0 || headers == nullptr) {
        return false;
    }

    Elf64_Ehdr ehdr{};
    std::memcpy(ehdr.e_ident, ELFMAG, SELFMAG);
    ehdr.e_ident[EI_CLASS] = ELFCLASS64;
    ehdr.e_ident[EI_DATA] = ELFDATA2LSB;
    ehdr.e_ident[EI_VERSION] = EV_CURRENT;
    ehdr.e_ident[EI_OSABI] = ELFOSABI_NONE;
    ehdr.e_type = ET_CORE;
    ehdr.e_machine = EM_X86_64;
    ehdr.e_version = EV_CURRENT;
    ehdr.e_phoff = sizeof(Elf64_Ehdr);
    ehdr.e_ehsize = sizeof(Elf64_Ehdr);
    ehdr.e_phentsize = sizeof(Elf64_Phdr);
    ehdr.e_phnum = static_cast<Elf64_Half>(phnum);
    std::memcpy(headers, &ehdr, sizeof(ehdr));

    auto* phdrs = reinterpret_cast<Elf64_Phdr*>(headers + sizeof(Elf64_Ehdr));
    phdrs[0].p_type = PT_NOTE;
    phdrs[0].p_offset = headersSize;
    phdrs[0].p_filesz = notesSize;
    phdrs[0].p_align = 4;
    // For example, 100 mappings give 64 + 101 × 56 = 5720 header bytes; with 3000 bytes of notes,
    // data starts at 12288 with 4 KiB pages.
    const uint64_t dataOffset = roundUp(headersSize + notesSize, pageSize());
    uint64_t offset = dataOffset;
    for (size_t i = 0; i < m_mappingCount; ++i) {
        const Mapping& m = m_pMappings[i];
        Elf64_Phdr& ph = phdrs[i + 1];
        ph.p_type = PT_LOAD;
        ph.p_flags = m.flags;
        // Mappings with no copied contents get p_filesz 0 and share the offset of the next
        // segment.
        ph.p_offset = offset;
        ph.p_vaddr = m.start;
        ph.p_memsz = m.end - m.start;
        ph.p_filesz = m.contentsSize;
        ph.p_align = pageSize();
        offset += ph.p_filesz;
    }

    // fd must be at offset 0 of an empty file, since headers and notes are written sequentially;
    // ftruncate sets the length to the end of the last segment even when it ends in a hole.
    return writeAll(fd, headers, headersSize) && writeAll(fd, notes, notesSize) &&
           writeSegments(fd, dataOffset, arena) && ::ftruncate(fd, static_cast<off_t>(offset)) == 0;
}

} // namespace crash
