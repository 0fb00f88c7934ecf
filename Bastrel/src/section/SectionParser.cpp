/*
 * Parses one XML document from a byte stream or a memory block into a Section tree, converting its
 * text to the memory charset on the way. Control runs from parseDocument into parseContent, which
 * alternates between text and markup and keeps the open nodes on an explicit stack instead of
 * recursing. Finished nodes wait on one shared scratch list until their parent closes and takes
 * them. The readers share the current byte m_c and the cursor m_pNext, which stands one past it,
 * so each must stop on the byte where the next one expects to start.
 */
#include "section/SectionParser.h"

#include "section/XmlTables.h"
#include <Zor/SectionData.h>

#include <Zor/ByteStream.h>
#include <Zor/LogModule.h>
#include <Zor/ReadBuffer.h>
#include <Zor/StringData.h>

#include <cstring>

namespace Zor
{

namespace
{
const char* const kSource = "SectionParser";

// Takes an int so that -1, the end of input, can be passed and counts as no whitespace;
// skipWhitespace relies on that to stop there.
bool isWhitespace(int In_c)
{
    return In_c == ' ' || In_c == '\t' || In_c == '\n' || In_c == '\r';
}

// Appends the UTF-8 form of a code point.
void appendUtf8(std::string& Out_sText, uint32_t In_nCode)
{
    // Each trailing byte carries six bits and the first byte the rest. U+00E9 becomes C3 A9 (0xE9
    // >> 6 is 3, 0xE9 & 0x3F is 0x29) and U+20AC becomes E2 82 AC. Codes come from referenceCode,
    // which caps them at 0x10FFFF, so four bytes are enough.
    if (In_nCode < 0x80)
        Out_sText += static_cast<char>(In_nCode);
    else if (In_nCode < 0x800)
    {
        Out_sText += static_cast<char>(0xC0 | (In_nCode >> 6));
        Out_sText += static_cast<char>(0x80 | (In_nCode & 0x3F));
    }
    else if (In_nCode < 0x10000)
    {
        Out_sText += static_cast<char>(0xE0 | (In_nCode >> 12));
        Out_sText += static_cast<char>(0x80 | ((In_nCode >> 6) & 0x3F));
        Out_sText += static_cast<char>(0x80 | (In_nCode & 0x3F));
    }
    else
    {
        Out_sText += static_cast<char>(0xF0 | (In_nCode >> 18));
        Out_sText += static_cast<char>(0x80 | ((In_nCode >> 12) & 0x3F));
        Out_sText += static_cast<char>(0x80 | ((In_nCode >> 6) & 0x3F));
        Out_sText += static_cast<char>(0x80 | (In_nCode & 0x3F));
    }
}

// The code point of a numeric character reference name ("#65", "#x41"); false when the name is
// no reference or names no character that text may hold (NUL, a surrogate, beyond U+10FFFF).
bool referenceCode(const std::string& In_sName, uint32_t& Out_nCode)
{
    if (In_sName.size() < 2 || In_sName[0] != '#')
        return false;
    const bool hex = In_sName[1] == 'x' || In_sName[1] == 'X';
    size_t pos = hex ? 2 : 1;
    // "#x" passes the size test above but has no digits, so it is refused here.
    if (pos >= In_sName.size())
        return false;
    uint32_t code = 0;
    for (; pos < In_sName.size(); ++pos)
    {
        const char c = In_sName[pos];
        uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<uint32_t>(c - '0');
        else if (hex && c >= 'a' && c <= 'f')
            digit = static_cast<uint32_t>(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F')
            digit = static_cast<uint32_t>(c - 'A' + 10);
        else
            return false;
        // "#x41" runs 4, then 4 * 16 + 1 = 65; "#65" runs 6, then 65. Testing the range after
        // every digit keeps the value at most 0x10FFFF before each multiplication, so a long row
        // of digits cannot wrap round 32 bits into a valid code.
        code = code * (hex ? 16 : 10) + digit;
        if (code > 0x10FFFF)
            return false;
    }
    if (code == 0 || (code >= 0xD800 && code <= 0xDFFF))
        return false;
    Out_nCode = code;
    return true;
}
} // namespace

// The progress flags (m_bRootDone, m_bReported, m_bConversionFailed) get their start values here
// and parse does not reset them. A further document needs a new parser: a leftover m_bRootDone
// would end it after its first markup.
SectionParser::SectionParser(Section::NormalizeMode In_nMode, const String& In_sFileCharset,
                             const String& In_sMemoryCharset)
    : m_pNext(nullptr), m_pEnd(nullptr), m_pStream(nullptr), m_pBuffer(nullptr), m_bInputEnded(false),
      m_c(-1), m_nLine(1), m_nColumn(0), m_bPrevCR(false), m_sMemoryCharset(In_sMemoryCharset),
      m_bSameCharset(false), m_bTextConverterOpen(false), m_bConversionFailed(false), m_bMemoryIsUtf8(false),
      m_bReferenceConverterOpen(false), m_nMode(In_nMode), m_bAnyNode(false), m_bRootDone(false),
      m_bReported(false), m_nPoolUsed(0)
{
    m_bMemoryIsUtf8 = CharsetConverter::getCharsetByName(m_sMemoryCharset.c_str()) == CHARSET_UTF8;
    // This second converter serves numeric references alone. They name code points whatever the
    // input charset is, so they cannot go through m_textConverter.
    m_bReferenceConverterOpen =
        m_referenceConverter.open("UCS-4", m_sMemoryCharset.c_str(), '?', FILTER_NONE);
    setInputCharset(In_sFileCharset);
    m_sToken.reserve(64);
    m_sText.reserve(1024);
    m_sEntity.reserve(64);
}

// Runs at construction, again for a UTF-8 byte-order mark, and again for an instruction with an
// encoding attribute; the last call decides how later text is converted. An unknown charset is not
// reported here but by convertAppend, once there is text to convert.
void SectionParser::setInputCharset(const String& In_sCharset)
{
    m_sInputCharset = In_sCharset;
    // Names are compared byte for byte, so "utf-8" and "UTF-8" count as different and text then
    // passes through the converter. Equal names skip conversion altogether.
    m_bSameCharset =
        m_sInputCharset.size() == m_sMemoryCharset.size() &&
        std::memcmp(m_sInputCharset.c_str(), m_sMemoryCharset.c_str(), m_sInputCharset.size()) == 0;
    m_bTextConverterOpen =
        !m_bSameCharset &&
        m_textConverter.open(m_sInputCharset.c_str(), m_sMemoryCharset.c_str(), '?', FILTER_NONE);
}

// Loads the next block once the buffer is used up and points the cursor at its start. Once
// m_bInputEnded is set, the stream is not asked again.
bool SectionParser::refill()
{
    if (!m_pStream || !m_pBuffer || m_bInputEnded)
        return false;
    const unsigned long available = m_pStream->dataAvailable(0);
    if (available == 0 || available == 0xFFFFFFFFUL || m_pBuffer->capacity() == 0)
    {
        m_bInputEnded = true;
        return false;
    }
    const unsigned long ask = available < m_pBuffer->capacity() ? available : m_pBuffer->capacity();
    unsigned long got = m_pStream->readData(m_pBuffer->data(), ask, 2);
    if (got == 0 || got == 0xFFFFFFFFUL)
    {
        m_bInputEnded = true;
        m_pBuffer->setRange(0, 0);
        return false;
    }
    if (got > ask)
        got = ask;
    // A short read marks the end of the input, but the bytes it did bring are still handed out;
    // only the next call returns false.
    if (got < ask)
        m_bInputEnded = true;
    // The buffer's fill count must match m_pEnd, because parse writes the final cursor position
    // back against it.
    m_pBuffer->setRange(0, static_cast<unsigned int>(got));
    m_pNext = m_pBuffer->data();
    m_pEnd = m_pNext + got;
    return true;
}

bool SectionParser::parse(ByteStream* In_pStream, ReadBuffer* In_pBuffer, Section& Out_document)
{
    m_pStream = In_pStream;
    m_pBuffer = In_pBuffer;
    if (m_pBuffer)
    {
        // Bytes already in the buffer but not yet consumed are parsed before the stream is read,
        // so documents that arrive in one block can be read one after another.
        m_pNext = m_pBuffer->data() + m_pBuffer->position();
        m_pEnd = m_pBuffer->data() + m_pBuffer->fillCount();
    }
    const bool ok = parseDocument(Out_document);
    // Stores how far parsing got, on failure as well as on success, so that the next reader of
    // this buffer starts right behind the last byte taken.
    if (m_pBuffer && m_pBuffer->data())
        m_pBuffer->setRange(static_cast<unsigned int>(m_pNext - m_pBuffer->data()), m_pBuffer->fillCount());
    return ok;
}

// With no stream set, refill returns false as soon as these bytes run out, so the block must hold
// the root element to its end.
bool SectionParser::parse(const unsigned char* In_pData, unsigned int In_nLength, Section& Out_document)
{
    m_pNext = In_pData;
    m_pEnd = In_pData + In_nLength;
    return parseDocument(Out_document);
}

// Out_document is assigned only on success; after a failure it keeps its former content.
bool SectionParser::parseDocument(Section& Out_document)
{
    next();
    if (m_c < 0)
    {
        LogModule::_LOG(LOG_TYPE_INFO, kSource, __LINE__, LOG_TRACE, "reading section: end of stream");
        return false;
    }
    if (m_c >= 128)
    {
        // Byte-order marks: the first four bytes as a little-endian number.
        uint32_t bytes = static_cast<uint32_t>(m_c);
        // The mark EF BB BF followed by "<" gives 0x3CBFBBEF. Input that ends early leaves the
        // upper bytes zero. The fourth byte is read too, because a mask may cover all 32 bits.
        for (int i = 1; i < 4; ++i)
        {
            next();
            if (m_c >= 0)
                bytes |= static_cast<uint32_t>(m_c) << (8 * i);
            else
                break;
        }
        const XmlTables::Bom* match = nullptr;
        for (const XmlTables::Bom& bom : XmlTables::s_boms)
        {
            if ((bytes & bom.mask) == bom.value)
            {
                match = &bom;
                break;
            }
        }
        if (!match)
        {
            LogModule::_LOG(LOG_TYPE_INFO, kSource, __LINE__, LOG_TRACE, "reading section: unknown bom");
            return false;
        }
        // The first entry that matches wins, so the order of s_boms matters, and entry 0 has to
        // stay the UTF-8 mark: it alone is accepted.
        if (match != &XmlTables::s_boms[0])
        {
            LogModule::_LOG(LOG_TYPE_INFO, kSource, __LINE__, LOG_TRACE,
                            "reading section: bom %s is not supported", match->name);
            return false;
        }
        // The current character is already the byte after the three of the mark.
        setInputCharset(String("UTF-8"));
    }

    std::vector<Frame> stack;
    stack.reserve(16);
    m_scratchSections.reserve(64);
    m_scratchValues.reserve(16);
    // The document itself is the bottom frame, so a stack of size 1 means "outside the root
    // element" throughout the parser.
    pushFrame(stack, Section(Section::Document));

    bool ok = parseContent(stack);
    if (ok)
    {
        Out_document = popFrame(stack);
        return true;
    }
    // Skipped when a more exact message was already logged, for nesting depth or an unknown
    // charset. Without a current byte, m_bAnyNode separates a cut-off document, which is an error,
    // from input that held no markup, which is only traced.
    if (!m_bReported)
    {
        if (m_c >= 0)
            LogModule::_LOG(
                LOG_TYPE_ERROR, kSource, __LINE__, LOG_INFO,
                "Error reading section in line : %d col : %d int(%d) char(%c) (tabs counted as 4 char)",
                m_nLine, m_nColumn, m_c, m_c);
        else if (m_bAnyNode)
            LogModule::_LOG(LOG_TYPE_ERROR, kSource, __LINE__, LOG_INFO,
                            "Error reading section: unexpected end of stream");
        else
            LogModule::_LOG(LOG_TYPE_INFO, kSource, __LINE__, LOG_TRACE, "reading section: end of stream");
    }
    return false;
}

// Reads content until the root element is complete. A document whose root element does not
// end (cut off input) fails: a truncated file must never read as a shorter valid one.
bool SectionParser::parseContent(std::vector<Frame>& In_stack)
{
    for (;;)
    {
        // Fetched anew on each turn, since pushing a frame may reallocate the stack and leave an
        // older reference dangling.
        Frame& top = In_stack.back();
        const bool documentLevel = In_stack.size() == 1;
        const bool inSubset = top.data->m_nType == Section::DocTypeSubset;
        // In this mode no text is read at all: whitespace between tags is dropped, and any other
        // character there fails the test for "<" below.
        if (m_nMode == Section::ElementsOnly)
        {
            skipWhitespace();
            if (m_c < 0)
                return false;
        }
        else
        {
            if (documentLevel)
                skipWhitespace();
            if (inSubset)
            {
                if (!readCharData(XmlTables::s_subsetTextEnd.data(),
                                  XmlTables::plain(XmlTables::SubsetText, m_nMode)))
                    return false;
            }
            else if (!readCharData(XmlTables::s_textEnd.data(), XmlTables::plain(XmlTables::Text, m_nMode)))
                return false;
            if (!charDataEmpty())
            {
                // Outside the root element only whitespace is allowed, and that was skipped above,
                // so text left over here makes the document invalid.
                if (documentLevel)
                    return false;
                String text;
                if (!makeCharData(text))
                    return false;
                appendNode(Section(Section::Text, text));
            }
        }

        if (m_c != '<')
        {
            // "]>" closes an internal DOCTYPE subset and nothing else.
            if (m_c != ']' || !inSubset)
                return false;
            next();
            if (m_c != '>')
                return false;
            next();
            // popFrame first cuts the scratch list back to where the subset began; the append then
            // places the subset among its parent's nodes.
            appendNode(popFrame(In_stack));
            continue;
        }
        next();
        if (!readMarkup(In_stack))
            return false;
        if (m_bRootDone)
            return true;
    }
}

// Entered with m_c on the byte after "<". Each handler that succeeds leaves m_c on the first byte
// behind the markup, where parseContent goes on with text; the end of the root element is the
// exception.
bool SectionParser::readMarkup(std::vector<Frame>& In_stack)
{
    switch (m_c)
    {
    case '!':
        next();
        if (m_c == '-')
        {
            next();
            if (m_c != '-')
                return false;
            next();
            return readComment();
        }
        return readDeclaration(In_stack);
    case '/':
        next();
        return readEndTag(In_stack);
    case '?':
        next();
        return readNode(In_stack, Section::ProcessingInstruction);
    case -1:
        return false;
    default:
        // The byte is not consumed here, since it is already the first one of the element name
        // that readNode collects.
        return readNode(In_stack, Section::Element);
    }
}

bool SectionParser::readEndTag(std::vector<Frame>& In_stack)
{
    collect(XmlTables::s_nameEnd.data(), m_sToken);
    Frame& top = In_stack.back();
    // The type test refuses an end tag inside a DOCTYPE subset, and the size test one that comes
    // before any element is open.
    if (m_sToken.empty() || top.data->m_nType != Section::Element || In_stack.size() < 2)
        return false;
    const String& name = top.data->m_sName;
    if (name.size() != m_sToken.size() || std::memcmp(name.c_str(), m_sToken.data(), m_sToken.size()) != 0)
        return false;
    skipWhitespace();
    if (m_c != '>')
        return false;
    // The frame is popped before the size is tested, so a size of 1 now means that the element
    // just closed was the root.
    Section done = popFrame(In_stack);
    // The root's closing ">" stays unread: a stream may carry the next document after it.
    if (In_stack.size() > 1)
        next();
    else
        m_bRootDone = true;
    appendNode(std::move(done));
    return true;
}

bool SectionParser::readNode(std::vector<Frame>& In_stack, Section::Types In_nType)
{
    collect(XmlTables::s_nameEnd.data(), m_sToken);
    // The document frame counts too, so an element at level n meets a stack of size n. With a
    // limit of 3, the root sees 1 and its grandchild 3, while a fourth level sees 4 and fails.
    if (In_nType == Section::Element && In_stack.size() > MaxDepth)
    {
        LogModule::_LOG(LOG_TYPE_ERROR, kSource, __LINE__, LOG_INFO,
                        "Error reading section in line : %d col : %d: elements nested deeper than %u levels",
                        m_nLine, m_nColumn, MaxDepth);
        m_bReported = true;
        return false;
    }
    m_bAnyNode = true;
    // The name is taken out of m_sToken before readAttributes runs, because that reuses m_sToken
    // for every attribute name.
    Section node(In_nType, pooled(m_sToken));
    SectionData* data = node.privateData();
    // Attributes end at "/", "?" or ">" alike; the checks below decide which of them suits this
    // kind of node.
    if (!readAttributes(data))
        return false;

    if (In_nType == Section::ProcessingInstruction)
    {
        if (m_c != '?')
            return false;
        next();
        if (m_c != '>')
            return false;
        // The value is read before it is overwritten below. In the other order the parser would
        // take the memory charset for the charset of the input.
        const unsigned int index = node.getValueIndex("encoding");
        if (index != 0xFFFFFFFFU)
            setInputCharset(data->m_values[index].getString());
        // Written again, the head names the charset of that write.
        node.getValue("encoding").setString(m_sMemoryCharset);
        next();
        appendNode(std::move(node));
        return true;
    }

    const bool documentLevel = In_stack.size() == 1;
    if (m_c == '/')
    {
        next();
        if (m_c != '>')
            return false;
        // For a self-closed root the cursor already stands behind ">", and reading on would
        // consume a byte of whatever follows.
        if (!documentLevel)
            next();
        else
            m_bRootDone = true;
        appendNode(std::move(node));
        return true;
    }
    if (m_c == '>')
    {
        next();
        pushFrame(In_stack, std::move(node));
        return true;
    }
    return false;
}

// A ">" ends the comment only when the collected text ends in "--". For "<!--a>b-->" the first
// pass collects "a", which does not qualify, so ">" is added and the next pass makes "a>b--", cut
// to "a>b". The dashes of the opening are not in m_sText, so "<!-->" does not close itself.
bool SectionParser::readComment()
{
    m_bAnyNode = true;
    m_sText.clear();
    collect(XmlTables::s_declarationEnd.data(), m_sText);
    for (;;)
    {
        if (m_c != '>')
            return false;
        next();
        const size_t n = m_sText.size();
        if (n >= 2 && m_sText[n - 2] == '-' && m_sText[n - 1] == '-')
        {
            // In other modes the comment is checked for its end but dropped without conversion, so
            // its bytes cannot fail the parse.
            if (m_nMode == Section::KeepAll)
            {
                m_sText.resize(n - 2);
                return appendTextNode(Section::Comment, m_sText);
            }
            return true;
        }
        m_sText += '>';
        collect(XmlTables::s_declarationEnd.data(), m_sText);
    }
}

bool SectionParser::readDeclaration(std::vector<Frame>& In_stack)
{
    m_bAnyNode = true;
    collect(XmlTables::s_nameEnd.data(), m_sToken);
    if (m_c < 0)
        return false;
    m_sText.clear();
    if (m_sToken != "DOCTYPE")
    {
        collect(XmlTables::s_declarationEnd.data(), m_sText);
        if (m_c != '>')
            return false;
        next();
        // The keyword is kept in front of the rest, as in "ELEMENT a (b)"; the space between them
        // survives because collecting resumes right at it.
        return appendTextNode(Section::Declaration, m_sToken + m_sText);
    }
    skipWhitespace();
    if (m_c < 0)
        return false;
    collect(XmlTables::s_docTypeEnd.data(), m_sText);
    if (m_c < 0 || m_sText.empty())
        return false;
    skipWhitespace();
    if (m_c != '>' && m_c != '[')
        return false;
    const bool subset = m_c == '[';
    next();
    String name;
    if (!makeText(m_sText, name))
        return false;
    // A subset is pushed as an open frame, so parseContent gathers the declarations that follow as
    // its children until "]>". A plain DOCTYPE is finished at once.
    Section node(subset ? Section::DocTypeSubset : Section::DocType, name);
    if (subset)
        pushFrame(In_stack, std::move(node));
    else
        appendNode(std::move(node));
    return true;
}

// Values are gathered in a scratch vector first, so that the node's own list can be reserved at
// its exact size. One vector is enough for the whole parse, since a tag's attributes are complete
// before any child is read.
bool SectionParser::readAttributes(SectionData* In_pNode)
{
    m_scratchValues.clear();
    for (;;)
    {
        skipWhitespace();
        if (m_c == '/' || m_c == '?' || m_c == '>')
        {
            In_pNode->m_values.reserve(m_scratchValues.size());
            for (Section::Value& value : m_scratchValues)
                In_pNode->m_values.push_back(std::move(value));
            m_scratchValues.clear();
            return true;
        }
        if (m_c < 0)
            return false;
        collect(XmlTables::s_nameEnd.data(), m_sToken);
        // An attribute without a value, as in "<a b>", is refused here.
        if (m_c < 0 || m_sToken.empty() || m_c == '/' || m_c == '>')
            return false;
        // A copy: reading the text may grow the pool and move its entries.
        const String key = pooled(m_sToken);
        skipWhitespace();
        if (m_c != '=')
            return false;
        next();
        skipWhitespace();
        const int quote = m_c;
        if (quote != '"' && quote != '\'')
            return false;
        next();
        const bool ok = quote == '"' ? readCharData(XmlTables::s_doubleQuoteEnd.data(),
                                                    XmlTables::plain(XmlTables::DoubleQuoted, m_nMode))
                                     : readCharData(XmlTables::s_singleQuoteEnd.data(),
                                                    XmlTables::plain(XmlTables::SingleQuoted, m_nMode));
        if (!ok)
            return false;
        next();
        String text;
        if (!makeCharData(text))
            return false;
        m_scratchValues.push_back(Section::Value(key, text));
        if (m_c < 0)
            return false;
    }
}

// Puts an unfinished reference back as plain text: in "x &y" without a ";" the "&y" is kept as
// written, and parsing goes on.
void SectionParser::warnIncompleteEntity()
{
    LogModule::_LOG(LOG_TYPE_WARNING, kSource, __LINE__, LOG_INFO,
                    "Incomplete entity in line : %d col : %d int(%d) char(%c) (tabs counted as 4 char)",
                    m_nLine, m_nColumn, m_c, m_c);
    m_sText += '&';
    m_sText += m_sEntity;
}

void SectionParser::resolveEntity()
{
    // Named replacements go into m_sText and are converted later with the text around them, unlike
    // numeric references.
    const char* replacement = XmlTables::entity(m_sEntity);
    if (replacement)
    {
        m_sText += replacement;
        return;
    }
    uint32_t code;
    if (referenceCode(m_sEntity, code))
    {
        // The character goes straight into memory-charset text: the bytes collected before it
        // are converted first, so it is never converted a second time.
        std::string& target = m_bSameCharset ? m_sText : m_sDone;
        if (!m_bSameCharset)
        {
            // This method returns nothing, so a failure is held in m_bConversionFailed until
            // makeCharData reports it.
            if (!convertAppend(m_sText, m_sDone))
                m_bConversionFailed = true;
            m_sText.clear();
        }
        if (m_bMemoryIsUtf8)
        {
            appendUtf8(target, code);
            return;
        }
        if (m_bReferenceConverterOpen)
        {
            // The code point is passed with its highest byte first. If the memory charset cannot
            // take it, control falls through to the end and the reference stays in the text as
            // written.
            const unsigned char in[4] = {
                static_cast<unsigned char>(code >> 24), static_cast<unsigned char>(code >> 16),
                static_cast<unsigned char>(code >> 8), static_cast<unsigned char>(code)};
            unsigned char out[8];
            unsigned int inUsed = 0;
            unsigned int outUsed = 0;
            if (m_referenceConverter.convert(in, inUsed, 4, out, outUsed, sizeof out) == CS_OK && inUsed == 4)
            {
                target.append(reinterpret_cast<const char*>(out), outUsed);
                return;
            }
        }
    }
    m_sText += '&';
    m_sText += m_sEntity;
    m_sText += ';';
}

// Character data up to a member of the end class, with entities resolved and whitespace
// treated by the mode. Fails at the end of input and at a NUL byte.
bool SectionParser::readCharData(const uint8_t* In_pEndClass, const uint8_t* In_pPlain)
{
    // Two buffers build the result: m_sDone holds text already in the memory charset, m_sText the
    // input bytes after it. Both start empty for every text or attribute value.
    m_sText.clear();
    m_sDone.clear();
    bool inEntity = false;
    bool pendingSpace = false;
    bool trimLeading = m_nMode == Section::TrimLeading;
    const bool normalizing = m_nMode == Section::TrimLeading || m_nMode == Section::WhitespaceToSpace ||
                             m_nMode == Section::CollapseWhitespace;
    for (;;)
    {
        int c = m_c;
        if (c <= 0)
            return false;
        // A pending space blocks the fast path, so that the first byte after it takes the slow
        // path, which writes the space first.
        if (!inEntity && !pendingSpace && In_pPlain[c])
        {
            // A run of ordinary bytes: taken in one piece.
            const uint8_t* start = m_pNext - 1;
            const uint8_t* end = m_pNext;
            while (end < m_pEnd && In_pPlain[*end])
                ++end;
            m_sText.append(reinterpret_cast<const char*>(start), static_cast<size_t>(end - start));
            // The first byte of the run was counted when next() loaded it. Only the column moves
            // here, so bytes that change the line must not be in the plain table.
            m_nColumn += static_cast<int>(end - m_pNext);
            m_pNext = end;
            trimLeading = false;
            next();
            continue;
        }
        if (c == '&')
        {
            if (inEntity)
                warnIncompleteEntity();
            inEntity = true;
            m_sEntity.clear();
            next();
            continue;
        }
        if (c == ';' && inEntity)
        {
            inEntity = false;
            resolveEntity();
            next();
            continue;
        }
        // Tested before whitespace handling, so a space still pending at this point is dropped;
        // that is how CollapseWhitespace trims the end.
        if (In_pEndClass[c])
        {
            if (inEntity)
                warnIncompleteEntity();
            return true;
        }
        if (normalizing && isWhitespace(c))
        {
            if (m_nMode == Section::TrimLeading)
            {
                if (trimLeading && charDataEmpty())
                {
                    next();
                    continue;
                }
            }
            else if (m_nMode == Section::CollapseWhitespace)
            {
                // A run of whitespace is only noted here and written as one space before the next
                // kept byte. Leading runs find no text and leave no trace: "  a  b " becomes "a
                // b".
                if (!charDataEmpty())
                    pendingSpace = true;
                next();
                continue;
            }
            else
                c = ' ';
        }
        // Also reached by the first byte of an entity name, so in "a &lt;" the space lands in the
        // text ahead of the replacement.
        if (pendingSpace)
        {
            m_sText += ' ';
            pendingSpace = false;
        }
        trimLeading = false;
        if (inEntity)
            m_sEntity += static_cast<char>(c);
        else
            m_sText += static_cast<char>(c);
        next();
    }
}

void SectionParser::skipWhitespace()
{
    while (isWhitespace(m_c))
        next();
}

// Collects bytes up to a member of the end class (the end of input and NUL always end).
void SectionParser::collect(const uint8_t* In_pEndClass, std::string& Out_sText)
{
    // Only m_sToken is cleared. Other targets are appended to, which readComment needs when it
    // continues past a ">".
    if (&Out_sText == &m_sToken)
        m_sToken.clear();
    while (m_c > 0 && !In_pEndClass[m_c])
    {
        const uint8_t* start = m_pNext - 1;
        const uint8_t* end = m_pNext;
        // A byte that needs position tracking is taken alone, so next() sees each one; other bytes
        // are taken as a run up to the end of the buffer, and next() then fetches more.
        if (!XmlTables::s_positionSpecial[m_c])
        {
            while (end < m_pEnd && !In_pEndClass[*end] && !XmlTables::s_positionSpecial[*end])
                ++end;
            m_nColumn += static_cast<int>(end - m_pNext);
            m_bPrevCR = false;
        }
        Out_sText.append(reinterpret_cast<const char*>(start), static_cast<size_t>(end - start));
        m_pNext = end;
        next();
    }
}

// A hash table with linear probing in which an empty String marks a free slot. The result refers
// into m_pool, so it is valid only until a later call grows the table; callers that keep it need a
// copy.
const String& SectionParser::pooled(const char* In_pBytes, size_t In_nLength)
{
    // Small at first: a message of a few elements is parsed with a fresh table each time; a large
    // document grows it by doubling.
    if (m_pool.empty())
        m_pool.resize(64);
    // FNV-1a over the bytes.
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < In_nLength; ++i)
        hash = (hash ^ static_cast<unsigned char>(In_pBytes[i])) * 16777619u;
    // Works as a modulus because the size is a power of two, 64 doubled as needed.
    size_t mask = m_pool.size() - 1;
    size_t slot = hash & mask;
    for (;; slot = (slot + 1) & mask)
    {
        const String& entry = m_pool[slot];
        if (entry.isEmpty())
            break;
        if (entry.size() == In_nLength && std::memcmp(entry.c_str(), In_pBytes, In_nLength) == 0)
            return entry;
    }
    // Empty text cannot be stored, since it would look like a free slot; the free slot itself
    // serves as the empty result.
    if (In_nLength == 0)
        return m_pool[slot];
    // With 64 slots the 32nd entry still fits (64 > 64 is false) and the 33rd doubles the table to
    // 128. Free slots therefore always remain, and without them the probing loops would not end.
    if (2 * (m_nPoolUsed + 1) > m_pool.size())
    {
        // Grow to keep the table at most half full, then look for the free slot again.
        std::vector<String> old;
        old.swap(m_pool);
        m_pool.resize(old.size() * 2);
        mask = m_pool.size() - 1;
        for (String& entry : old)
        {
            if (entry.isEmpty())
                continue;
            // Must stay the same hash as above, or names stored before the growth would no longer
            // be found.
            uint32_t h = 2166136261u;
            for (uint32_t i = 0; i < entry.size(); ++i)
                h = (h ^ static_cast<unsigned char>(entry.c_str()[i])) * 16777619u;
            size_t s = h & mask;
            while (!m_pool[s].isEmpty())
                s = (s + 1) & mask;
            m_pool[s].swap(entry);
        }
        slot = hash & mask;
        while (!m_pool[slot].isEmpty())
            slot = (slot + 1) & mask;
    }
    String made = makeString(In_pBytes, In_nLength);
    m_pool[slot].swap(made);
    ++m_nPoolUsed;
    return m_pool[slot];
}

// Short texts repeat (flags, kinds, indentation): they are shared like names.
String SectionParser::shortText(const char* In_pBytes, size_t In_nLength)
{
    if (In_nLength <= 16)
        return pooled(In_pBytes, In_nLength);
    return makeString(In_pBytes, In_nLength);
}

String SectionParser::makeString(const char* In_pBytes, size_t In_nLength)
{
    if (In_nLength == 0)
        return String();
    return StringData::make(In_pBytes, In_nLength);
}

// Converts text from the input charset to the memory charset. Text the input charset cannot
// decode keeps its bytes; a charset the converter does not know fails the parse, since every
// text would otherwise be lost.
bool SectionParser::makeText(const std::string& In_sBytes, String& Out_sText)
{
    if (In_sBytes.empty() || m_bSameCharset)
    {
        String text = shortText(In_sBytes.data(), In_sBytes.size());
        Out_sText.swap(text);
        return true;
    }
    m_sConverted.clear();
    if (!convertAppend(In_sBytes, m_sConverted))
        return false;
    String text = shortText(m_sConverted.data(), m_sConverted.size());
    Out_sText.swap(text);
    return true;
}

bool SectionParser::makeCharData(String& Out_sText)
{
    if (m_sDone.empty())
        return makeText(m_sText, Out_sText);
    // m_sDone is filled only when a numeric reference met differing charsets, and m_sText then
    // holds just the bytes after the last one. With ISO-8859-1 input and UTF-8 memory, E9
    // "&#8364;" E9 leaves C3 A9 E2 82 AC in m_sDone and E9 here, which is converted and joined on.
    if (m_bConversionFailed || !convertAppend(m_sText, m_sDone))
        return false;
    String text = shortText(m_sDone.data(), m_sDone.size());
    Out_sText.swap(text);
    return true;
}

// Converts text from the input charset to the memory charset. Text the input charset cannot
// decode keeps its bytes; a charset the converter does not know fails the parse, since every
// text would otherwise be lost.
bool SectionParser::convertAppend(const std::string& In_sBytes, std::string& Out_sText)
{
    if (In_sBytes.empty())
        return true;
    if (!m_bTextConverterOpen)
    {
        if (!m_bReported)
            LogModule::_LOG(
                LOG_TYPE_ERROR, kSource, __LINE__, LOG_INFO,
                "Error reading section in line : %d col : %d: charset '%s' cannot be converted to '%s'",
                m_nLine, m_nColumn, m_sInputCharset.c_str(), m_sMemoryCharset.c_str());
        m_bReported = true;
        return false;
    }
    // Marks where this call's output begins, so that a fallback removes that alone and keeps what
    // earlier calls appended.
    const size_t start = Out_sText.size();
    const unsigned char* in = reinterpret_cast<const unsigned char*>(In_sBytes.data());
    const unsigned int length = static_cast<unsigned int>(In_sBytes.size());
    unsigned int used = 0;
    unsigned char chunk[1024];
    while (used < length)
    {
        unsigned int produced = 0;
        const unsigned int before = used;
        const CSReturnCodes rc = m_textConverter.convert(in, used, length, chunk, produced, sizeof chunk);
        Out_sText.append(reinterpret_cast<const char*>(chunk), produced);
        // A full chunk is normal for long text and the loop goes on, but only if the call made
        // progress; otherwise it would spin forever. Any other result gives up the whole piece,
        // not just the bytes at fault.
        if (rc == CS_OK || (rc == CS_OUTPUT_FULL && (used > before || produced > 0)))
            continue;
        // Bytes the input charset does not know are kept as they are.
        Out_sText.resize(start);
        Out_sText += In_sBytes;
        return true;
    }
    // Converted text that contains a NUL is treated like undecodable text and replaced by the
    // original bytes.
    if (Out_sText.find('\0', start) != std::string::npos)
    {
        Out_sText.resize(start);
        Out_sText += In_sBytes;
    }
    return true;
}

bool SectionParser::appendTextNode(Section::Types In_nType, const std::string& In_sBytes)
{
    String text;
    if (!makeText(In_sBytes, text))
        return false;
    appendNode(Section(In_nType, text));
    return true;
}

void SectionParser::appendNode(Section&& In_node)
{
    m_bAnyNode = true;
    m_scratchSections.push_back(std::move(In_node));
}

void SectionParser::pushFrame(std::vector<Frame>& In_stack, Section&& In_node)
{
    // Taken before the move empties In_node. The frame relies on its moved node still owning this
    // same SectionData.
    SectionData* data = In_node.privateData();
    // The current length of the scratch list marks where this node's children will begin.
    In_stack.push_back(Frame{std::move(In_node), data, m_scratchSections.size()});
}

// Closes the innermost open node: its sub-sections move from the scratch stack into its list.
Section SectionParser::popFrame(std::vector<Frame>& In_stack)
{
    Frame& top = In_stack.back();
    // With A, B, C, D on the scratch list and childStart 2, C and D move into this node and the
    // list shrinks to A, B. A caller that appends the node then puts it right after B, in document
    // order.
    std::vector<Section>& list = top.data->m_sections;
    const size_t start = top.childStart;
    list.reserve(list.size() + (m_scratchSections.size() - start));
    for (size_t i = start; i < m_scratchSections.size(); ++i)
        list.push_back(std::move(m_scratchSections[i]));
    m_scratchSections.resize(start);
    // The node has to be moved out before pop_back, which destroys the frame that top refers to.
    Section node = std::move(top.node);
    In_stack.pop_back();
    return node;
}

} // namespace Zor
