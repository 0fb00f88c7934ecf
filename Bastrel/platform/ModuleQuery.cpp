/*
 * Identifies a loaded module by its base address and answers questions about it from the dynamic
 * loader's tables. ofAddress turns an address into that base, and self and program feed it an
 * address known to lie in the library or the executable. findVersionRecord instead visits the
 * loaded modules, with searchModule recomputing each base from the program headers so that it
 * compares equal to the handle, and then parses the ELF notes of the match. The strings it hands
 * out are not copied.
 */
#include "ModuleQuery.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <sys/auxv.h>
#include <unistd.h>

namespace Zor
{

ModuleHandle ModuleQuery::ofAddress(const void* In_pAddress)
{
    Dl_info info;
    if (!In_pAddress || dladdr(In_pAddress, &info) == 0)
        return nullptr;
    return info.dli_fbase;
}

ModuleHandle ModuleQuery::self()
{
    // Any object in this library's own image would do; only its address matters.
    static const char s_cHere = 0;
    return ofAddress(&s_cHere);
}

ModuleHandle ModuleQuery::program()
{
    // The program headers of the executable lie inside its first mapping.
    return ofAddress(reinterpret_cast<const void*>(getauxval(AT_PHDR)));
}

bool ModuleQuery::getFileName(ModuleHandle In_hModule, char* In_pBuffer, size_t In_nSize)
{
    if (!In_pBuffer || In_nSize == 0)
        return false;
    In_pBuffer[0] = '\0';
    Dl_info info;
    // The handle must be the exact base: an address further inside a module resolves to it but
    // fails the comparison.
    if (!In_hModule || dladdr(In_hModule, &info) == 0 || info.dli_fbase != In_hModule)
        return false;
    // For the executable the loader may know only the name it was started with, or none, so the
    // kernel's link gives the path.
    if (In_hModule == program() || !info.dli_fname || !*info.dli_fname)
    {
        // readlink adds no terminator, hence the byte held back for it.
        const ssize_t length = readlink("/proc/self/exe", In_pBuffer, In_nSize - 1);
        if (length < 0)
            return false;
        In_pBuffer[length] = '\0';
        return true;
    }
    char full[PATH_MAX];
    // When the path can't be resolved, for example because the file was deleted, the loader's own
    // name is used.
    const char* path = realpath(info.dli_fname, full) ? full : info.dli_fname;
    strncpy(In_pBuffer, path, In_nSize - 1);
    In_pBuffer[In_nSize - 1] = '\0';
    return true;
}

namespace
{
// Owner and type of the note that holds a module's version record.
constexpr char s_NoteOwner[] = "Zor";
constexpr uint32_t s_nNoteType = 0x5a4f5201;

// Carries the question into the dl_iterate_phdr callback and the answer out, as the callback gets
// a single untyped pointer.
struct NoteSearch
{
    ModuleHandle module;
    ModuleVersionRecord* record;
    bool found;
};

// Rounds up to a multiple of 4, the padding of note names and descriptors: 5 becomes 8, 8 stays 8.
constexpr size_t align4(size_t In_nSize)
{
    return (In_nSize + 3) & ~size_t(3);
}

// Reads the record from one note's descriptor; false when it is malformed.
bool readRecord(const unsigned char* In_pDesc, size_t In_nSize, ModuleVersionRecord& In_Record)
{
    // The layout is three 4-byte numbers and two terminated strings, so 14 bytes is the least,
    // with both strings empty.
    if (In_nSize < 12 + 2)
        return false;
    const char* product = reinterpret_cast<const char*>(In_pDesc + 12);
    const char* end = reinterpret_cast<const char*>(In_pDesc + In_nSize);
    const char* productEnd = static_cast<const char*>(memchr(product, 0, static_cast<size_t>(end - product)));
    if (!productEnd)
        return false;
    const char* description = productEnd + 1;
    if (description >= end || !memchr(description, 0, static_cast<size_t>(end - description)))
        return false;
    // Reached only when both strings end inside the descriptor, so a malformed note leaves the
    // record unchanged.
    memcpy(&In_Record.major, In_pDesc, 4);
    memcpy(&In_Record.minor, In_pDesc + 4, 4);
    memcpy(&In_Record.build, In_pDesc + 8, 4);
    In_Record.productName = product;
    In_Record.fileDescription = description;
    return true;
}

int searchModule(dl_phdr_info* In_pInfo, size_t, void* In_pData)
{
    auto* search = static_cast<NoteSearch*>(In_pData);
    // The module's base is where its first loaded segment starts.
    uintptr_t base = UINTPTR_MAX;
    for (int i = 0; i < In_pInfo->dlpi_phnum; ++i)
        if (In_pInfo->dlpi_phdr[i].p_type == PT_LOAD)
        {
            const uintptr_t start = In_pInfo->dlpi_addr + In_pInfo->dlpi_phdr[i].p_vaddr;
            base = start < base ? start : base;
        }
    // Segments are mapped from a page boundary: with 4096-byte pages a start of 0x401234 gives the
    // base 0x401000.
    base &= ~(static_cast<uintptr_t>(getpagesize()) - 1);
    // Returning 0 lets the iteration go on to the next module; a nonzero value ends it.
    if (base != reinterpret_cast<uintptr_t>(search->module))
        return 0;
    for (int i = 0; i < In_pInfo->dlpi_phnum && !search->found; ++i)
    {
        const ElfW(Phdr)& segment = In_pInfo->dlpi_phdr[i];
        if (segment.p_type != PT_NOTE)
            continue;
        const auto* note = reinterpret_cast<const unsigned char*>(In_pInfo->dlpi_addr + segment.p_vaddr);
        const unsigned char* end = note + segment.p_memsz;
        while (static_cast<size_t>(end - note) >= sizeof(ElfW(Nhdr)))
        {
            ElfW(Nhdr) header;
            memcpy(&header, note, sizeof header);
            const unsigned char* name = note + sizeof header;
            const unsigned char* desc = name + align4(header.n_namesz);
            const unsigned char* next = desc + align4(header.n_descsz);
            // A note whose sizes reach past the segment ends the walk of this segment, but later
            // note segments are still tried.
            if (next > end || next <= note)
                break;
            // The name size counts the terminator, so sizeof matches it: 4 for this owner.
            if (header.n_type == s_nNoteType && header.n_namesz == sizeof s_NoteOwner &&
                memcmp(name, s_NoteOwner, sizeof s_NoteOwner) == 0 &&
                readRecord(desc, header.n_descsz, *search->record))
            {
                search->found = true;
                break;
            }
            note = next;
        }
    }
    return 1; // the module is found, with or without a record
}
} // namespace

bool ModuleQuery::findVersionRecord(ModuleHandle In_hModule, ModuleVersionRecord& In_Record)
{
    if (!In_hModule)
        return false;
    // Filled locally, so the caller's record changes only on success.
    ModuleVersionRecord record;
    NoteSearch search = {In_hModule, &record, false};
    dl_iterate_phdr(searchModule, &search);
    if (search.found)
        In_Record = record;
    return search.found;
}

} // namespace Zor
