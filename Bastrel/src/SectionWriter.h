#pragma once

#include <Zor/CharsetConverter.h>
#include <Zor/Section.h>
#include <Zor/String.h>

#include <array>
#include <cstddef>
#include <string>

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

    // Whether the converter between the two charsets could be opened.
    bool isOpen() const { return m_bOpen; }
    // Checks that the tree can be written as well-formed markup that reads back the same:
    // names and keys are XML names, comments and declarations cannot end early, no text holds
    // a NUL byte, processing instructions and comments hold no sub-sections, nesting is bounded.
    bool validate(const Section& In_document, bool In_bElementsOnly, bool In_bNoProcessingInstructions);
    // Writes the document (a Section whose first sub-section is its head) and flushes.
    bool write(const Section& In_document, bool In_bPretty, bool In_bElementsOnly,
               bool In_bNoProcessingInstructions);

    // The document that a Section is written as: itself when it starts with a processing
    // instruction, else a new document of the XML head and the Section; the head's "encoding"
    // names the file charset (on private copies only).
    static Section documentFor(const Section& In_section, const String& In_sFileCharset);
    // The text with the escapes of the table applied.
    static String escape(const String& In_sText, bool In_bValue);

private:
    bool writeNode(const Section& In_node, unsigned int In_nIndent, bool In_bPretty, bool In_bElementsOnly,
                   bool In_bNoProcessingInstructions);
    bool validateNode(const Section& In_node, unsigned int In_nDepth, bool In_bElementsOnly,
                      bool In_bNoProcessingInstructions);
    bool isName(const String& In_sName);
    bool put(const char* In_pData, size_t In_nLength);
    bool put(const String& In_sText) { return put(In_sText.c_str(), In_sText.size()); }
    bool put(char In_c) { return put(&In_c, 1); }
    bool putIndent(unsigned int In_nIndent);
    bool putEscaped(const String& In_sText, const std::array<const char*, 256>& In_escapes);
    bool flush();

    CharsetConverter m_converter;
    Sink* m_pSink;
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
