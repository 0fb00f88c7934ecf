// Feeds arbitrary bytes to the Section XML reader in every mode. Whatever reads as a tree must
// write as XML that reads back to the same tree: writing, reading and writing again gives the
// same bytes.
#include <Zor/Section.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
void roundTrip(const Zor::Section& In_tree, Zor::Section::NormalizeMode In_nMode)
{
    const Zor::String& utf8 = Zor::String::s_defaultCharset;
    Zor::String first;
    if (!In_tree.WriteToString(first, false, false, false, utf8, utf8))
        return; // names the writer refuses (the reader takes any bytes there)
    Zor::Section again;
    if (!again.ReadFromString(first, In_nMode, utf8, utf8))
    {
        std::fprintf(stderr, "written text does not read back:\n%s\n", first.c_str());
        std::abort();
    }
    Zor::String second;
    if (!again.WriteToString(second, false, false, false, utf8, utf8) || second != first)
    {
        std::fprintf(stderr, "second write differs:\n%s\n---\n%s\n", first.c_str(), second.c_str());
        std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* In_pData, size_t In_nSize)
{
    if (In_nSize > 1 << 20)
        return 0;
    Zor::String text;
    for (size_t i = 0; i < In_nSize; ++i)
        text += static_cast<char>(In_pData[i]);
    for (int mode = 0; mode <= 4; ++mode)
    {
        Zor::Section section;
        const bool ok = section.ReadFromString(text, static_cast<Zor::Section::NormalizeMode>(mode),
                                               Zor::String::s_defaultCharset, Zor::String::s_defaultCharset);
        if (ok && mode <= 1)
            roundTrip(section, static_cast<Zor::Section::NormalizeMode>(mode));
        if (!ok && (!section.isValid() || section.getSectionCount() != 0))
        {
            std::fprintf(stderr, "a failed read must leave an empty element\n");
            std::abort();
        }
    }
    return 0;
}
