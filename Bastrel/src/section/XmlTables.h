#pragma once

#include <Zor/Section.h>

#include <array>
#include <cstdint>
#include <string>

namespace Zor
{

// A class of bytes: 1 for a member; NUL is a member of every end class.
constexpr std::array<uint8_t, 256> makeXmlClass(const char* In_pMembers, bool In_bWithNul = true)
{
    std::array<uint8_t, 256> table{};
    table[0] = In_bWithNul ? 1 : 0;
    for (const char* p = In_pMembers; *p; ++p)
        table[static_cast<unsigned char>(*p)] = 1;
    return table;
}

// The constant tables of the XML reader and writer: character classes, entities, byte-order
// marks and escapes. Built at compile time, read without locks.
class XmlTables
{
public:
    using Class = std::array<uint8_t, 256>;
    using Escapes = std::array<const char*, 256>;

    // One byte-order mark: the first four input bytes (little-endian) masked must equal value.
    struct Bom
    {
        uint32_t value;
        uint32_t mask;
        const char* name;
    };

    // The kinds of character data, for plain().
    enum CharDataKind
    {
        Text = 0,
        SubsetText = 1,
        DoubleQuoted = 2,
        SingleQuoted = 3
    };

    static constexpr Class s_nameEnd = makeXmlClass("= \t\n\r></?[]");
    static constexpr Class s_declarationEnd = makeXmlClass(">");
    static constexpr Class s_docTypeEnd = makeXmlClass(">[");
    static constexpr Class s_textEnd = makeXmlClass("<");
    static constexpr Class s_subsetTextEnd = makeXmlClass("<]");
    static constexpr Class s_doubleQuoteEnd = makeXmlClass("\"");
    static constexpr Class s_singleQuoteEnd = makeXmlClass("'");
    // Tab, line feed and carriage return: the bytes that move the position other than by one.
    static constexpr Class s_positionSpecial = makeXmlClass("\t\n\r", false);

    // The byte-order marks in the order they are tested.
    static constexpr Bom s_boms[5] = {{0x00BFBBEF, 0x00FFFFFF, "UTF-8"},
                                      {0xFFFE0000, 0xFFFFFFFF, "UTF-32-BE"},
                                      {0x0000FEFF, 0xFFFFFFFF, "UTF-32-LE"},
                                      {0x0000FFFE, 0x0000FFFF, "UTF-16-BE"},
                                      {0x0000FEFF, 0x0000FFFF, "UTF-16-LE"}};

    // The bytes that character data of this kind takes without a second look in this mode.
    static const uint8_t* plain(CharDataKind In_nKind, Section::NormalizeMode In_nMode);
    // The replacement of a named entity, null when the name is none of lt, gt, amp, quot, apos.
    static const char* entity(const std::string& In_sName);

    // What the writer writes for a byte of text, null when the byte is written as it is.
    static const Escapes s_textEscapes;
    // What the writer writes for a byte of a value, null when the byte is written as it is.
    static const Escapes s_valueEscapes;
};

} // namespace Zor
