/*
 * Turns a Section tree into XML bytes in the file charset. write() starts a recursive walk in
 * writeNode(), which checks each name before putting it unescaped, and escapes texts and values on
 * the way out. Bytes go through put() and putSlow() into a growing list of chunks, converted when
 * memory and file charset differ. size() and appendTo() then read those chunks back. A refusal
 * stores its reason in m_sFailure and returns false up through the recursion; what was put before
 * it stays in the chunks.
 */
#include "section/SectionWriter.h"

#include "section/SectionParser.h"
#include "section/XmlTables.h"
#include <Zor/SectionData.h>
#include <Zor/ValueData.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace Zor
{

namespace
{
// ASCII name characters: 1 may start a name, 2 may only follow.
constexpr std::array<uint8_t, 128> makeAsciiNameTable()
{
    // Zero-filled first, so a character not listed below keeps 0, which isName() takes as not
    // allowed in a name.
    std::array<uint8_t, 128> table{};
    for (int c = 'a'; c <= 'z'; ++c)
        table[c] = 1;
    for (int c = 'A'; c <= 'Z'; ++c)
        table[c] = 1;
    table['_'] = 1;
    table[':'] = 1;
    for (int c = '0'; c <= '9'; ++c)
        table[c] = 2;
    table['-'] = 2;
    table['.'] = 2;
    return table;
}
constexpr std::array<uint8_t, 128> kAsciiName = makeAsciiNameTable();

// isName() settles bytes below 0x80 through kAsciiName, so in practice this sees code points from
// 0x80 up; the ASCII tests keep it right for any code. The ranges have deliberate gaps: 0xD7 and
// 0xF7, the multiplication and division signs, are no name characters.
bool isNameStart(uint32_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' ||
           (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
           (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) ||
           (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
           (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool isNameChar(uint32_t c)
{
    return isNameStart(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// Decodes one UTF-8 character strictly; false for a malformed or overlong sequence.
bool decodeUtf8(const unsigned char*& In_p, const unsigned char* In_pEnd, uint32_t& Out_nCode)
{
    // The first byte is read without a length check, so the caller must pass In_p below In_pEnd.
    // In_p moves only on success; after a failure it still points at the offending sequence.
    const unsigned char b = *In_p;
    int extra;
    uint32_t code;
    if (b < 0x80)
    {
        Out_nCode = b;
        ++In_p;
        return true;
    }
    // Lead bytes 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII
    // characters.
    if (b >= 0xC2 && b <= 0xDF)
    {
        extra = 1;
        code = b & 0x1F;
    }
    else if (b >= 0xE0 && b <= 0xEF)
    {
        extra = 2;
        code = b & 0x0F;
    }
    else if (b >= 0xF0 && b <= 0xF4)
    {
        extra = 3;
        code = b & 0x07;
    }
    else
        return false;
    // The sequence takes extra + 1 bytes, so exactly extra bytes left is already too few. This
    // keeps the loop below from reading past the end.
    if (In_pEnd - In_p <= extra)
        return false;
    for (int i = 1; i <= extra; ++i)
    {
        if ((In_p[i] & 0xC0) != 0x80)
            return false;
        // Each following byte adds six bits. For E2 82 AC the code starts as 0x02, becomes 0x82
        // and ends as 0x20AC.
        code = (code << 6) | (In_p[i] & 0x3F);
    }
    // The lead byte alone does not rule out every bad form: E0 80 80 has a valid shape but yields
    // 0, below the 0x800 that three bytes must reach. Surrogates and codes above 0x10FFFF are
    // refused here too.
    if ((extra == 2 && code < 0x800) || (extra == 3 && (code < 0x10000 || code > 0x10FFFF)) ||
        (code >= 0xD800 && code <= 0xDFFF))
        return false;
    In_p += extra + 1;
    Out_nCode = code;
    return true;
}

bool contains(const String& In_sText, const char* In_pNeedle)
{
    // Searches by the stored length rather than up to the first NUL, so a needle behind an
    // embedded NUL byte is still found.
    return std::string_view(In_sText.c_str(), In_sText.size()).find(In_pNeedle) != std::string_view::npos;
}

bool holdsNul(const String& In_sText)
{
    return std::memchr(In_sText.c_str(), 0, In_sText.size()) != nullptr;
}

// Holds 4 * 64 + 2 = 258 tabs, from which putIndent() takes a prefix. Its limit of MaxDepth + 1 =
// 257 must stay within this size, so the two change together if MaxDepth does.
const char kTabs[SectionParser::MaxDepth + 2] = {
#define ZOR_T8 '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t'
#define ZOR_T64 ZOR_T8, ZOR_T8, ZOR_T8, ZOR_T8, ZOR_T8, ZOR_T8, ZOR_T8, ZOR_T8
    ZOR_T64, ZOR_T64, ZOR_T64, ZOR_T64,
    '\t',    '\t'
#undef ZOR_T64
#undef ZOR_T8
};
} // namespace

SectionWriter::SectionWriter(const String& In_sFileCharset, const String& In_sMemoryCharset,
                             Section::WriterHook* In_pHook)
    : m_validNames{}, m_sFileCharset(In_sFileCharset), m_sMemoryCharset(In_sMemoryCharset), m_bOpen(false),
      m_bDirect(false), m_bMemoryIsUtf8(false), m_pHook(In_pHook), m_bNameDecoderOpen(false),
      m_nNameEncodersState(0), m_pElement(nullptr), m_pCur(nullptr), m_pEnd(nullptr)
{
    // Characters the file charset lacks become '?' in texts and values. Names must not change that
    // way, which is why checkName() tests them separately.
    m_bOpen = m_converter.open(m_sMemoryCharset.c_str(), m_sFileCharset.c_str(), '?', FILTER_NONE);
    // The charset names are compared byte for byte. Two spellings of one charset therefore count
    // as different, and the output then runs through the converter instead of being copied.
    m_bDirect = m_sFileCharset.size() == m_sMemoryCharset.size() &&
                std::memcmp(m_sFileCharset.c_str(), m_sMemoryCharset.c_str(), m_sFileCharset.size()) == 0;
    m_bMemoryIsUtf8 = CharsetConverter::getCharsetByName(m_sMemoryCharset.c_str()) == CHARSET_UTF8;
    // Only isName() needs this decoder, to get code points from a memory charset other than UTF-8;
    // for UTF-8 it uses decodeUtf8().
    if (!m_bMemoryIsUtf8)
        m_bNameDecoderOpen = m_nameDecoder.open(m_sMemoryCharset.c_str(), "UCS-4", '?', FILTER_NONE);
}

// A section whose first child is a processing instruction is taken as a complete document;
// anything else is wrapped in a new document behind an XML head. In both cases child 0 is then the
// head, and its encoding is set to the charset the file is written in.
Section SectionWriter::documentFor(const Section& In_section, const String& In_sFileCharset)
{
    Section document;
    if (In_section.getSectionCount() > 0 &&
        In_section.getSection(0U).getSectionType() == Section::ProcessingInstruction)
        document = In_section;
    else
    {
        document = Section(Section::Document);
        document.add(Section::getXMLHead());
        document.add(In_section);
    }
    document.getSection(0U).getValue("encoding").setString(In_sFileCharset);
    return document;
}

// Unchanged stretches are copied in one go, with run marking where the current one begins. If only
// byte 1 of a 3-byte text has an entry, byte 0 is appended, then the entity, run becomes 2, and
// the tail adds byte 2.
String SectionWriter::escape(const String& In_sText, bool In_bValue)
{
    const XmlTables::Escapes& table = In_bValue ? XmlTables::s_valueEscapes : XmlTables::s_textEscapes;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(In_sText.c_str());
    const size_t n = In_sText.size();
    std::string out;
    size_t run = 0;
    for (size_t i = 0; i < n; ++i)
    {
        const char* entity = table[p[i]];
        // NUL is passed through unchanged here even if the table has an entry for it. Unlike
        // putEscaped(), this method has no way to refuse a text.
        if (entity && p[i] != 0)
        {
            out.append(reinterpret_cast<const char*>(p) + run, i - run);
            out += entity;
            run = i + 1;
        }
    }
    // After any replacement run is at least 1, so 0 means nothing was replaced and the input can
    // be returned as it is.
    if (run == 0)
        return In_sText;
    out.append(reinterpret_cast<const char*>(p) + run, n - run);
    return String(out.c_str(), static_cast<unsigned int>(out.size()));
}

// Walks the name one character at a time, with a stricter test for the first: "a1" passes, "1a"
// fails because a digit has kind 2. An empty name is refused.
bool SectionWriter::isName(const String& In_sName)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(In_sName.c_str());
    const unsigned char* end = p + In_sName.size();
    if (p == end)
        return false;
    bool first = true;
    while (p < end)
    {
        uint32_t code;
        if (*p < 0x80)
        {
            const uint8_t kind = kAsciiName[*p++];
            if (kind == 0 || (first && kind != 1))
                return false;
            first = false;
            continue;
        }
        else if (m_bMemoryIsUtf8)
        {
            if (!decodeUtf8(p, end, code))
                return false;
        }
        else
        {
            if (!m_bNameDecoderOpen)
                return false;
            // Room for exactly one UCS-4 character makes the converter stop after each one.
            // CS_OUTPUT_FULL is therefore a normal result when more of the name follows, and
            // inUsed tells how far to advance.
            unsigned char out[4];
            unsigned int inUsed = 0;
            unsigned int outUsed = 0;
            const unsigned int available = static_cast<unsigned int>(end - p);
            const CSReturnCodes rc = m_nameDecoder.convert(p, inUsed, available, out, outUsed, sizeof out);
            if ((rc != CS_OK && rc != CS_OUTPUT_FULL) || inUsed == 0 || outUsed != 4)
                return false;
            // The four bytes are put together with the most significant first.
            code = (uint32_t(out[0]) << 24) | (uint32_t(out[1]) << 16) | (uint32_t(out[2]) << 8) | out[3];
            p += inUsed;
        }
        if (first ? !isNameStart(code) : !isNameChar(code))
            return false;
        first = false;
    }
    return true;
}

// Full checks are costly and the same names recur, so names that passed are remembered by buffer
// address and length, not by content. This relies on the strings of the tree keeping their bytes
// unchanged while the writer is in use.
bool SectionWriter::checkName(const String& In_sName)
{
    const char* bytes = In_sName.c_str();
    const uint32_t length = In_sName.size();
    // Heap blocks are commonly aligned to 16 bytes, so the low four address bits say little and
    // are dropped before choosing the slot. Names that share a slot overwrite each other, which
    // costs a repeated check but gives no wrong answer.
    std::pair<const char*, uint32_t>& slot =
        m_validNames[(reinterpret_cast<uintptr_t>(bytes) >> 4) % m_validNames.size()];
    if (slot.first == bytes && slot.second == length)
        return true;
    if (!isName(In_sName))
        return refuse("'%.*s' is not an XML name", static_cast<int>(std::min<uint32_t>(length, 200)), bytes);
    // A replacement character would make it another name, or none (a '?' in a name).
    if (!isRepresentable(In_sName))
        return refuse("the name '%.*s' cannot be represented in the file charset %s",
                      static_cast<int>(std::min<uint32_t>(length, 200)), bytes, m_sFileCharset.c_str());
    slot = {bytes, length};
    return true;
}

bool SectionWriter::isRepresentable(const String& In_sName)
{
    // Written unchanged, or ASCII, which every charset a file is written in holds (a converter
    // that refuses it fails the write anyway).
    if (m_bDirect)
        return true;
    const unsigned char* const p = reinterpret_cast<const unsigned char*>(In_sName.c_str());
    const unsigned int length = In_sName.size();
    bool ascii = true;
    for (unsigned int i = 0; i < length && ascii; ++i)
        ascii = p[i] < 0x80;
    if (ascii)
        return true;
    // The encoders are opened on the first name that needs them. The state is 0 before that, 1
    // when both are open and -1 when opening failed; a failure is not retried, and each later name
    // that gets this far is refused.
    if (m_nNameEncodersState == 0)
    {
        const bool open =
            m_nameEncoders[0].open(m_sMemoryCharset.c_str(), m_sFileCharset.c_str(), 1, FILTER_NONE) &&
            m_nameEncoders[1].open(m_sMemoryCharset.c_str(), m_sFileCharset.c_str(), 2, FILTER_NONE);
        m_nNameEncodersState = open ? 1 : -1;
    }
    if (m_nNameEncodersState < 0)
        return false;
    // The name is converted twice, with replacement characters 1 and 2. A character the file
    // charset holds gives the same bytes both times, while a missing one gives 1 in one output and
    // 2 in the other, so any difference means the name would be altered.
    unsigned int used[2] = {0, 0};
    while (used[0] < length)
    {
        unsigned char out[2][64];
        unsigned int produced[2] = {0, 0};
        for (int i = 0; i < 2; ++i)
        {
            const CSReturnCodes rc =
                m_nameEncoders[i].convert(p, used[i], length, out[i], produced[i], sizeof out[i]);
            // Names longer than one 64-byte output come out in several rounds, so a full output is
            // no failure. Both encoders must then have stopped at the same input position for the
            // comparison to be meaningful.
            if (rc != CS_OK && rc != CS_OUTPUT_FULL)
                return false;
        }
        if (used[0] != used[1] || produced[0] != produced[1] || produced[0] == 0 ||
            std::memcmp(out[0], out[1], produced[0]) != 0)
            return false;
    }
    return true;
}

// Returns false in every case, so that callers can report and fail in one return statement. A
// message beyond 511 characters is cut, which is why callers limit names to 200 bytes; a later
// refusal replaces the earlier text.
bool SectionWriter::refuse(const char* In_pFormat, ...)
{
    char text[512];
    va_list args;
    va_start(args, In_pFormat);
    vsnprintf(text, sizeof text, In_pFormat, args);
    va_end(args);
    m_sFailure = text;
    return false;
}

bool SectionWriter::write(const Section& In_document, bool In_bPretty, bool In_bElementsOnly,
                          bool In_bNoProcessingInstructions)
{
    // This failure leaves no text in m_sFailure, so a false result does not imply that there is a
    // message.
    if (!m_bOpen)
        return false;
    // The document's own children count as the first level, as in the reader.
    if (m_chunks.empty())
        newChunk(0);
    return writeNode(In_document, 0, 1, In_bPretty, In_bElementsOnly, In_bNoProcessingInstructions);
}

// Writes one node; refuses what would not be well-formed markup that reads back the same:
// names and keys that are no XML names, comments and declarations that would end early, NUL
// bytes, and nesting deeper than the reader follows.
bool SectionWriter::writeNode(const Section& In_node, unsigned int In_nIndent, unsigned int In_nDepth,
                              bool In_bPretty, bool In_bElementsOnly, bool In_bNoProcessingInstructions)
{
    // The depth starts at 1 and a Document node passes it on unchanged, so a root element at level
    // 1 may have descendants down to level 256.
    if (In_nDepth > SectionParser::MaxDepth)
        return refuse("the tree is nested deeper than %u levels", SectionParser::MaxDepth);
    const SectionData& data = *In_node.data();
    const Section::Types type = data.m_nType;
    const String& name = data.m_sName;
    // The element whose texts and values follow, until this node is written.
    struct ElementScope
    {
        // Saves the outer element and puts it back in the destructor, so that every early return
        // below restores it. Nodes other than elements leave the slot alone, and a refused text is
        // reported under the element that encloses it.
        ElementScope(const String*& In_pSlot, const String* In_pName) : m_pSlot(In_pSlot), m_pOuter(In_pSlot)
        {
            if (In_pName)
                m_pSlot = In_pName;
        }
        ~ElementScope() { m_pSlot = m_pOuter; }
        const String*& m_pSlot;
        const String* m_pOuter;
    } scope(m_pElement, type == Section::Element ? &name : nullptr);
    switch (type)
    {
    case Section::Document:
        for (const Section& child : data.m_sections)
        {
            if (!writeNode(child, 0, In_nDepth, In_bPretty, In_bElementsOnly, In_bNoProcessingInstructions))
                return false;
        }
        return true;
    case Section::Element:
        if (!checkName(name))
            return false;
        break;
    case Section::DocType:
    case Section::DocTypeSubset:
        if (In_bElementsOnly)
            return true;
        // The name is written without escaping: '>' would close the DOCTYPE early and '[' would
        // open a subset that the tree does not describe.
        if (name.isEmpty() || contains(name, ">") || contains(name, "[") || holdsNul(name))
            return refuse("a DOCTYPE that is empty or holds '>', '[' or a NUL byte");
        break;
    case Section::Comment:
        if (In_bElementsOnly)
            return true;
        if (contains(name, "-->") || holdsNul(name))
            return refuse("a comment that holds '-->' or a NUL byte");
        break;
    case Section::Declaration:
        if (In_bElementsOnly)
            return true;
        if (contains(name, ">") || holdsNul(name))
            return refuse("a declaration that holds '>' or a NUL byte");
        break;
    case Section::ProcessingInstruction:
        if (In_bNoProcessingInstructions)
            return true;
        if (!checkName(name))
            return false;
        break;
    case Section::Text:
        if (In_bElementsOnly)
            return true;
        return putEscaped(name, XmlTables::s_textEscapes);
    default:
        break;
    }

    // Line breaks and tabs are added only when texts are left out; beside written texts they would
    // read back as part of the content.
    const bool pretty = In_bPretty && In_bElementsOnly;
    const unsigned int childIndent = pretty ? In_nIndent + 1 : 0;
    // The deepest node, at level 256, has at most indent 255 and its values 256, both within what
    // putIndent() accepts.
    if (pretty && !putIndent(In_nIndent))
        return false;

    bool ok = put('<');
    switch (type)
    {
    case Section::Element:
        ok = ok && put(data.m_sName);
        break;
    case Section::DocType:
        ok = ok && put("!DOCTYPE ", 9) && put(data.m_sName);
        break;
    case Section::DocTypeSubset:
        ok = ok && put("!DOCTYPE ", 9) && put(data.m_sName) && put('[');
        break;
    case Section::ProcessingInstruction:
        ok = ok && put('?') && put(data.m_sName);
        break;
    case Section::Comment:
        ok = ok && put("!--", 3) && put(data.m_sName);
        break;
    case Section::Declaration:
        ok = ok && put('!') && put(data.m_sName);
        break;
    default:
        break;
    }
    if (!ok)
        return false;

    // With three or more values each goes on its own line, one tab deeper than the node; one or
    // two stay on the tag's line.
    const bool onePerLine = pretty && data.m_values.size() > 2;
    for (const Section::Value& value : data.m_values)
    {
        const ValueData& v = *value.data();
        if (!checkName(v.m_sKey))
            return false;
        if (onePerLine)
            ok = put('\n') && putIndent(childIndent) && put(v.m_sKey) && put("\t=\t\"", 4);
        else
            ok = put(' ') && put(v.m_sKey) && put("=\"", 2);
        // With a hook set, its text is written in place of the value's own, but it is escaped and
        // checked in the same way.
        const String& text = m_pHook ? m_pHook->getValueText(value) : v.text();
        if (!ok || !putEscaped(text, XmlTables::s_valueEscapes) || !put('"'))
        {
            // Completes the message from putEscaped(), which knows the element but not the key.
            // Without a message there is nothing to extend.
            if (!m_sFailure.empty())
                m_sFailure += ", in the value '" + std::string(v.m_sKey.c_str(), v.m_sKey.size()) + "'";
            return false;
        }
    }

    // Decided by the list, not by what gets written: an element whose only children are skipped
    // texts still gets a start and an end tag instead of "/>".
    if (!data.m_sections.empty())
    {
        if (type == Section::Element)
        {
            if (!put('>') || (pretty && !put('\n')))
                return false;
        }
        else if (type == Section::ProcessingInstruction || type == Section::Comment)
            return refuse("a processing instruction or comment with sub-sections");
        for (const Section& child : data.m_sections)
        {
            if (!writeNode(child, childIndent, In_nDepth + 1, In_bPretty, In_bElementsOnly,
                           In_bNoProcessingInstructions))
                return false;
        }
        // Each pretty-printed child ends with a line feed, so the end tag already starts on a
        // fresh line and needs only its tabs.
        if (pretty && !putIndent(In_nIndent))
            return false;
        switch (type)
        {
        case Section::Element:
            ok = put("</", 2) && put(data.m_sName) && put('>');
            break;
        case Section::DocType:
            ok = put('>');
            break;
        case Section::DocTypeSubset:
            ok = put("]>", 2);
            break;
        default:
            break;
        }
    }
    else
    {
        switch (type)
        {
        case Section::Element:
            // When the values had their own lines, the closing "/>" gets one too, at the node's
            // own indent.
            ok = (!onePerLine || (put('\n') && putIndent(In_nIndent))) && put("/>", 2);
            break;
        case Section::DocType:
            ok = put('>');
            break;
        case Section::DocTypeSubset:
            ok = put("]>", 2);
            break;
        case Section::ProcessingInstruction:
            ok = (!onePerLine || (put('\n') && putIndent(In_nIndent))) && put("?>", 2);
            break;
        case Section::Comment:
            ok = put("-->", 3);
            break;
        case Section::Declaration:
            ok = put('>');
            break;
        default:
            break;
        }
    }
    if (!ok)
        return false;
    return !pretty || put('\n');
}

bool SectionWriter::putIndent(unsigned int In_nIndent)
{
    if (In_nIndent > SectionParser::MaxDepth + 1)
        return false;
    return put(kTabs, In_nIndent);
}

// Works in runs like escape(), but puts the pieces straight into the output and can fail. A byte
// below 0x20 that has a table entry is refused, not replaced; the entry only marks it.
bool SectionWriter::putEscaped(const String& In_sText, const std::array<const char*, 256>& In_escapes)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(In_sText.c_str());
    const size_t n = In_sText.size();
    size_t run = 0;
    for (size_t i = 0; i < n; ++i)
    {
        const char* entity = In_escapes[p[i]];
        if (entity)
        {
            // XML 1.0 holds no control character but tab, line feed and carriage return, not
            // even as a character reference: no reader would take the file.
            if (p[i] < 0x20)
                return refuse("the text of element '%.*s' holds the control character 0x%02X, which XML "
                              "cannot hold",
                              m_pElement ? static_cast<int>(std::min<uint32_t>(m_pElement->size(), 200)) : 0,
                              m_pElement ? m_pElement->c_str() : "", p[i]);
            if (!put(reinterpret_cast<const char*>(p) + run, i - run) || !put(entity, std::strlen(entity)))
                return false;
            run = i + 1;
        }
    }
    return put(reinterpret_cast<const char*>(p) + run, n - run);
}

// The chunks are plain arrays from newChunk(), owned by this list alone, so pieces handed out by
// the writer end with it.
SectionWriter::~SectionWriter()
{
    for (Chunk& chunk : m_chunks)
        delete[] chunk.data;
}

// A new chunk, twice as large as the last one (up to 4 MiB) and large enough for the piece.
void SectionWriter::newChunk(size_t In_nAtLeast)
{
    // The fill level of the current chunk lives in m_pCur and is stored in the chunk only here,
    // when the next one begins.
    if (!m_chunks.empty())
        m_chunks.back().used = static_cast<size_t>(m_pCur - m_chunks.back().data);
    // Sizes run 4096, 8192 and so on up to 4 MiB. A larger piece gets a chunk of its own size,
    // after which the cap brings the next one back to 4 MiB.
    size_t capacity = m_chunks.empty() ? 4096 : m_chunks.back().capacity * 2;
    if (capacity > (size_t(4) << 20))
        capacity = size_t(4) << 20;
    if (capacity < In_nAtLeast)
        capacity = In_nAtLeast;
    m_chunks.push_back(Chunk{new char[capacity], capacity, 0});
    m_pCur = m_chunks.back().data;
    m_pEnd = m_pCur + capacity;
}

bool SectionWriter::putSlow(const char* In_pData, size_t In_nLength)
{
    if (In_nLength == 0)
        return true;
    if (m_bDirect)
    {
        // Fills the old chunk completely before starting a new one, so the piece must be at least
        // as long as the room left. With 3 bytes of room, a 10-byte piece puts 3 here and 7 into
        // the new chunk.
        const size_t room = static_cast<size_t>(m_pEnd - m_pCur);
        if (room > 0)
        {
            std::memcpy(m_pCur, In_pData, room);
            m_pCur += room;
            In_pData += room;
            In_nLength -= room;
        }
        newChunk(In_nLength);
        std::memcpy(m_pCur, In_pData, In_nLength);
        m_pCur += In_nLength;
        return true;
    }
    // Converting output: continue where the converter stopped until the piece is used up.
    const unsigned char* in = reinterpret_cast<const unsigned char*>(In_pData);
    unsigned int used = 0;
    const unsigned int length = static_cast<unsigned int>(In_nLength);
    while (used < length)
    {
        // Keeps at least 16 bytes free so that a converted multi-byte character has room to be
        // written whole.
        if (m_pEnd - m_pCur < 16)
            newChunk(16);
        unsigned int produced = 0;
        const unsigned int before = used;
        const CSReturnCodes rc =
            m_converter.convert(in, used, length, reinterpret_cast<unsigned char*>(m_pCur), produced,
                                static_cast<unsigned int>(m_pEnd - m_pCur));
        m_pCur += produced;
        if (rc == CS_OK)
            continue;
        // A full output is worth another chunk only if this round consumed or produced something;
        // otherwise the loop could add chunks forever.
        if (rc == CS_OUTPUT_FULL && (used > before || produced > 0))
        {
            newChunk(16);
            continue;
        }
        // Invalid or cut-off input, or nothing moved: the write ends here.
        return refuse("the text cannot be converted from %s to %s", m_sMemoryCharset.c_str(),
                      m_sFileCharset.c_str());
    }
    return true;
}

// Adds up the pieces on each call instead of keeping a running total, so the cost grows with the
// number of chunks.
size_t SectionWriter::size() const
{
    size_t total = 0;
    forEachPiece(
        [&total](const char*, size_t In_nLength)
        {
            total += In_nLength;
            return true;
        });
    return total;
}

void SectionWriter::appendTo(std::string& Out_sText) const
{
    // Reserving the final size first lets the appends below run without reallocating; text already
    // in the string is kept.
    Out_sText.reserve(Out_sText.size() + size());
    forEachPiece(
        [&Out_sText](const char* In_pData, size_t In_nLength)
        {
            Out_sText.append(In_pData, In_nLength);
            return true;
        });
}

} // namespace Zor
