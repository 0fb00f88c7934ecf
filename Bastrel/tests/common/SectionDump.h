#pragma once

#include <Zor/Section.h>

#include <string>

namespace ZorTest
{

// A one-line picture of a Section tree: a kind letter (E element, D document, Y DOCTYPE,
// S DOCTYPE with subset, P processing instruction, C comment, T text, X declaration), the
// quoted name, the values in braces and the sub-sections in brackets. Control characters and
// the quote show as escapes, so a table of cases can spell out every byte.
inline std::string quoteForDump(const Zor::String& In_sText)
{
    std::string out = "'";
    for (uint32_t i = 0; i < In_sText.size(); ++i)
    {
        const unsigned char c = static_cast<unsigned char>(In_sText.c_str()[i]);
        switch (c)
        {
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\'':
            out += "\\'";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            if (c < 0x20)
            {
                char hex[8];
                snprintf(hex, sizeof hex, "\\x%02X", c);
                out += hex;
            }
            else
                out += static_cast<char>(c);
        }
    }
    return out + "'";
}

inline std::string dump(const Zor::Section& In_section)
{
    static const char kinds[] = "EDYSPCTX";
    const int type = In_section.getSectionType();
    std::string out(1, type >= 0 && type <= 7 ? kinds[type] : '?');
    out += quoteForDump(In_section.getSectionName());
    if (In_section.getValueCount() > 0)
    {
        out += "{";
        for (unsigned int i = 0; i < In_section.getValueCount(); ++i)
        {
            const Zor::Section::Value& value = In_section.getValue(i);
            if (i > 0)
                out += " ";
            out += std::string(value.getKey().c_str(), value.getKey().size()) + "=" +
                   quoteForDump(value.getString());
        }
        out += "}";
    }
    if (In_section.getSectionCount() > 0)
    {
        out += "[";
        for (unsigned int i = 0; i < In_section.getSectionCount(); ++i)
        {
            if (i > 0)
                out += " ";
            out += dump(In_section.getSection(i));
        }
        out += "]";
    }
    return out;
}

} // namespace ZorTest
