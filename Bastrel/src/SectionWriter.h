#pragma once

#include <Zor/CharsetConverter.h>
#include <Zor/Section.h>
#include <Zor/String.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace Zor
{

class ByteStream;

// The state of one write of a Section tree as XML; lives for one call.
class SectionWriter
{
public:
    // Where the bytes go.
    class Sink
    {
    public:
        // Destroys the sink.
        virtual ~Sink() = default;
        // Takes the bytes; false when they could not all be taken.
        virtual bool write(const char* In_pData, size_t In_nLength) = 0;
    };

    // A writer converting from the memory charset to the file charset into the sink.
    SectionWriter(Sink* In_pSink, const String& In_sFileCharset, const String& In_sMemoryCharset,
                  Section::WriterHook* In_pHook);
    // A writer that appends straight to a string in place of a sink.
    SectionWriter(std::string* In_pTarget, const String& In_sFileCharset, const String& In_sMemoryCharset,
                  Section::WriterHook* In_pHook);

    // Whether the converter between the two charsets could be opened.
    bool isOpen() const { return m_bOpen; }
    // Writes the document (a Section whose first sub-section is its head) and flushes; false
    // for a tree that would not be well-formed markup reading back the same (see writeNode).
    bool write(const Section& In_document, bool In_bPretty, bool In_bElementsOnly,
               bool In_bNoProcessingInstructions);

    // The document that a Section is written as: itself when it starts with a processing
    // instruction, else a new document of the XML head and the Section; the head's "encoding"
    // names the file charset (on private copies only).
    static Section documentFor(const Section& In_section, const String& In_sFileCharset);
    // The text with the escapes of the table applied.
    static String escape(const String& In_sText, bool In_bValue);

private:
    bool writeNode(const Section& In_node, unsigned int In_nIndent, unsigned int In_nDepth, bool In_bPretty,
                   bool In_bElementsOnly, bool In_bNoProcessingInstructions);
    bool isName(const String& In_sName);
    bool checkName(const String& In_sName);
    bool put(const char* In_pData, size_t In_nLength);
    bool put(const String& In_sText) { return put(In_sText.c_str(), In_sText.size()); }
    bool put(char In_c) { return put(&In_c, 1); }
    bool putIndent(unsigned int In_nIndent);
    bool putEscaped(const String& In_sText, const std::array<const char*, 256>& In_escapes);
    bool flush();

    CharsetConverter m_converter;
    Sink* m_pSink;
    std::string* m_pTarget;
    // Names already found valid in this write (by their bytes' address and length).
    std::array<std::pair<const char*, uint32_t>, 512> m_validNames;
    String m_sFileCharset;
    String m_sMemoryCharset;
    bool m_bOpen;
    bool m_bDirect;
    bool m_bMemoryIsUtf8;
    Section::WriterHook* m_pHook;
    CharsetConverter m_nameDecoder;
    bool m_bNameDecoderOpen;
    size_t m_nFill;
    char m_output[8192];
};

} // namespace Zor
