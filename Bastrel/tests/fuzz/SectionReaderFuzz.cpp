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
// Writes the tree in one style, reads the text back and writes again: both texts must match.
void roundTrip(const Zor::Section& In_tree, Zor::Section::NormalizeMode In_nMode, bool In_bPretty,
               bool In_bElementsOnly)
{
    const Zor::String& utf8 = Zor::String::s_defaultCharset;
    Zor::String first;
    if (!In_tree.WriteToString(first, In_bPretty, In_bElementsOnly, false, utf8, utf8))
        return; // names the writer refuses (the reader takes any bytes there)
    Zor::Section again;
    if (!again.ReadFromString(first, In_nMode, utf8, utf8))
    {
        std::fprintf(stderr, "written text does not read back:\n%s\n", first.c_str());
        std::abort();
    }
    Zor::String second;
    if (!again.WriteToString(second, In_bPretty, In_bElementsOnly, false, utf8, utf8) || second != first)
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
        if (ok && mode == Zor::Section::KeepAll)
            roundTrip(section, Zor::Section::KeepAll, false, false);
        if (ok && mode == Zor::Section::ElementsOnly)
        {
            roundTrip(section, Zor::Section::ElementsOnly, false, false);
            // The configuration-file style.
            roundTrip(section, Zor::Section::ElementsOnly, true, true);
        }
        if (!ok && (!section.isValid() || section.getSectionCount() != 0))
        {
            std::fprintf(stderr, "a failed read must leave an empty element\n");
            std::abort();
        }
    }
    // As the programs read their files: ISO-8859-1 unless the file says otherwise.
    Zor::Section configuration;
    if (configuration.ReadFromString(text, Zor::Section::ElementsOnly, Zor::Section::s_defaultReadCharset,
                                     Zor::String::s_defaultCharset))
        roundTrip(configuration, Zor::Section::ElementsOnly, true, true);
    return 0;
}
