/*
 * Derives lookup tables for XML character data from the end classes in the header and answers
 * queries on them. makePlain() turns an end class into a table of bytes that need no closer look,
 * kPlain keeps one result per data kind and normalizing flag, and plain() hands out a pointer into
 * it. entity() maps a name back to the character that the escape tables replace.
 */
#include "section/XmlTables.h"

namespace Zor
{

namespace
{
using Class = XmlTables::Class;

// The loop starts at 1, so the entry for NUL stays 0 and a scan over plain bytes stops at a
// terminator.
constexpr Class makePlain(const Class& In_end, bool In_bNormalizing)
{
    Class table{};
    for (int b = 1; b < 256; ++b)
    {
        const bool whitespace = b == ' ' || b == '\t' || b == '\n' || b == '\r';
        // Tab, line feed and carriage return already drop out as position-special, so normalizing
        // in effect removes just the space as well.
        table[b] = !In_end[b] && b != '&' && b != ';' && !XmlTables::s_positionSpecial[b] &&
                   !(In_bNormalizing && whitespace);
    }
    return table;
}

// The rows follow the values of CharDataKind, and column 1 is the normalizing variant; plain()
// indexes by both, so the orders must stay in step.
constexpr Class kPlain[4][2] = {
    {makePlain(XmlTables::s_textEnd, false), makePlain(XmlTables::s_textEnd, true)},
    {makePlain(XmlTables::s_subsetTextEnd, false), makePlain(XmlTables::s_subsetTextEnd, true)},
    {makePlain(XmlTables::s_doubleQuoteEnd, false), makePlain(XmlTables::s_doubleQuoteEnd, true)},
    {makePlain(XmlTables::s_singleQuoteEnd, false), makePlain(XmlTables::s_singleQuoteEnd, true)},
};

constexpr const char* kControlReferences[32] = {
    "",      "&#1;",  "&#2;",  "&#3;",  "&#4;",  "&#5;",  "&#6;",  "&#7;",  "&#8;",  nullptr, nullptr,
    "&#11;", "&#12;", nullptr, "&#14;", "&#15;", "&#16;", "&#17;", "&#18;", "&#19;", "&#20;", "&#21;",
    "&#22;", "&#23;", "&#24;", "&#25;", "&#26;", "&#27;", "&#28;", "&#29;", "&#30;", "&#31;"};

// Markup characters become entities; control characters, which XML text cannot hold as raw
// bytes, become character references.
constexpr XmlTables::Escapes makeEscapes(bool In_bValue)
{
    XmlTables::Escapes table{};
    for (int b = 0; b < 32; ++b)
        table[b] = kControlReferences[b];
    table['<'] = "&lt;";
    table['>'] = "&gt;";
    table['&'] = "&amp;";
    if (In_bValue)
        table['"'] = "&quot;";
    return table;
}
} // namespace

const XmlTables::Escapes XmlTables::s_textEscapes = makeEscapes(false);
const XmlTables::Escapes XmlTables::s_valueEscapes = makeEscapes(true);

const uint8_t* XmlTables::plain(CharDataKind In_nKind, Section::NormalizeMode In_nMode)
{
    const bool normalizing = In_nMode == Section::TrimLeading || In_nMode == Section::WhitespaceToSpace ||
                             In_nMode == Section::CollapseWhitespace;
    return kPlain[In_nKind][normalizing ? 1 : 0].data();
}

const char* XmlTables::entity(const std::string& In_sName)
{
    switch (In_sName.size())
    {
    case 2:
        if (In_sName == "lt")
            return "<";
        if (In_sName == "gt")
            return ">";
        break;
    case 3:
        if (In_sName == "amp")
            return "&";
        break;
    case 4:
        if (In_sName == "quot")
            return "\"";
        if (In_sName == "apos")
            return "'";
        break;
    default:
        break;
    }
    return nullptr;
}

} // namespace Zor
