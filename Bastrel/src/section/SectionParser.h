#pragma once

#include <Zor/CharsetConverter.h>
#include <Zor/Section.h>
#include <Zor/String.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Zor
{

class ByteStream;
class ReadBuffer;
class SectionData;

// The state of one XML parse into a Section tree; lives for one call.
class SectionParser
{
public:
    // Element nesting deeper than this fails the parse (and the writer refuses to produce it).
    static constexpr unsigned int MaxDepth = 256;

    // A parser for one document.
    SectionParser(Section::NormalizeMode In_nMode, const String& In_sFileCharset,
                  const String& In_sMemoryCharset);

    // Parses the stream read through the buffer into the document node; false on failure.
    bool parse(ByteStream* In_pStream, ReadBuffer* In_pBuffer, Section& Out_document);
    // Parses bytes held in memory into the document node; false on failure.
    bool parse(const unsigned char* In_pData, unsigned int In_nLength, Section& Out_document);
    // A String holding exactly these bytes (shared empty for none).
    static String makeString(const char* In_pBytes, size_t In_nLength);

private:
    struct Frame
    {
        Section node;
        SectionData* data;
        // Where this node's sub-sections begin on the scratch stack.
        size_t childStart;
    };

    bool refill();
    void next()
    {
        if (m_pNext == m_pEnd && !refill())
        {
            m_c = -1;
            ++m_nColumn;
            m_bPrevCR = false;
            return;
        }
        m_c = *m_pNext++;
        track(m_c);
    }
    void track(int In_c)
    {
        switch (In_c)
        {
        case '\t':
            m_nColumn += 4;
            m_bPrevCR = false;
            break;
        case '\n':
            if (!m_bPrevCR)
            {
                ++m_nLine;
                m_nColumn = 0;
            }
            m_bPrevCR = false;
            break;
        case '\r':
            ++m_nLine;
            m_nColumn = 0;
            m_bPrevCR = true;
            break;
        default:
            ++m_nColumn;
            m_bPrevCR = false;
            break;
        }
    }

    bool parseDocument(Section& Out_document);
    bool parseContent(std::vector<Frame>& In_stack);
    bool readMarkup(std::vector<Frame>& In_stack);
    bool readEndTag(std::vector<Frame>& In_stack);
    bool readNode(std::vector<Frame>& In_stack, Section::Types In_nType);
    bool readComment();
    bool readDeclaration(std::vector<Frame>& In_stack);
    bool readAttributes(SectionData* In_pNode);
    bool readCharData(const uint8_t* In_pEndClass, const uint8_t* In_pPlain);
    void resolveEntity();
    void warnIncompleteEntity();
    void skipWhitespace();
    void collect(const uint8_t* In_pEndClass, std::string& Out_sText);
    const String& pooled(const char* In_pBytes, size_t In_nLength);
    const String& pooled(const std::string& In_sName) { return pooled(In_sName.data(), In_sName.size()); }
    String shortText(const char* In_pBytes, size_t In_nLength);
    bool makeText(const std::string& In_sBytes, String& Out_sText);
    bool makeCharData(String& Out_sText);
    bool convertAppend(const std::string& In_sBytes, std::string& Out_sText);
    bool charDataEmpty() const { return m_sText.empty() && m_sDone.empty(); }
    void setInputCharset(const String& In_sCharset);
    void appendNode(Section&& In_node);
    void pushFrame(std::vector<Frame>& In_stack, Section&& In_node);
    Section popFrame(std::vector<Frame>& In_stack);
    bool appendTextNode(Section::Types In_nType, const std::string& In_sBytes);

    const uint8_t* m_pNext;
    const uint8_t* m_pEnd;
    ByteStream* m_pStream;
    ReadBuffer* m_pBuffer;
    bool m_bInputEnded;

    int32_t m_c;
    int m_nLine;
    int m_nColumn;
    bool m_bPrevCR;

    std::string m_sToken;
    std::string m_sText;
    std::string m_sEntity;
    String m_sMemoryCharset;
    String m_sInputCharset;
    bool m_bSameCharset;
    CharsetConverter m_textConverter;
    bool m_bTextConverterOpen;
    std::string m_sConverted;
    std::string m_sDone;
    bool m_bConversionFailed;
    bool m_bMemoryIsUtf8;
    CharsetConverter m_referenceConverter;
    bool m_bReferenceConverterOpen;
    Section::NormalizeMode m_nMode;
    bool m_bAnyNode;
    bool m_bRootDone;
    // Sub-sections of the open nodes and the values of the node being read, collected here so
    // that each node's lists are allocated once, at their final size.
    std::vector<Section> m_scratchSections;
    std::vector<Section::Value> m_scratchValues;
    bool m_bReported;

    // Equal names, keys and short texts of one parse share one String: an open-addressing
    // table of Strings (empty slots hold the shared empty String).
    std::vector<String> m_pool;
    size_t m_nPoolUsed;
};

} // namespace Zor
