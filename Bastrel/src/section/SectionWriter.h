#pragma once

#include <Zor/CharsetConverter.h>
#include <Zor/Section.h>
#include <Zor/String.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace Zor
{

// The state of one write of a Section tree as XML; lives for one call. The text is made
// completely in memory (in a list of growing chunks, so it is never moved while it grows) and
// handed on only when the whole tree was written: a tree that cannot be written leaves nothing
// half written anywhere.
class SectionWriter
{
public:
    // A writer converting from the memory charset to the file charset.
    SectionWriter(const String& In_sFileCharset, const String& In_sMemoryCharset,
                  Section::WriterHook* In_pHook);

    // Whether the converter between the two charsets could be opened.
    bool isOpen() const { return m_bOpen; }
    // Writes the document (a Section whose first sub-section is its head); false for a tree
    // that would not be well-formed markup reading back the same (see writeNode).
    bool write(const Section& In_document, bool In_bPretty, bool In_bElementsOnly,
               bool In_bNoProcessingInstructions);
    // The number of bytes written.
    size_t size() const;
    // Hands each written piece, in order, to the function; false as soon as it answers false.
    template <class F>
    bool forEachPiece(F&& In_take) const
    {
        for (size_t i = 0; i < m_chunks.size(); ++i)
        {
            const size_t used =
                i + 1 == m_chunks.size() ? static_cast<size_t>(m_pCur - m_chunks[i].data) : m_chunks[i].used;
            if (used > 0 && !In_take(m_chunks[i].data, used))
                return false;
        }
        return true;
    }
    // Appends the written text to the string.
    void appendTo(std::string& Out_sText) const;
    // Why the last write was refused, empty when it was not (or the stream failed).
    const std::string& failure() const { return m_sFailure; }

    // The document that a Section is written as: itself when it starts with a processing
    // instruction, else a new document of the XML head and the Section; the head's "encoding"
    // names the file charset (on private copies only).
    static Section documentFor(const Section& In_section, const String& In_sFileCharset);
    // The text with the escapes of the table applied.
    static String escape(const String& In_sText, bool In_bValue);

    SectionWriter(const SectionWriter&) = delete;
    SectionWriter& operator=(const SectionWriter&) = delete;

private:
    struct Chunk
    {
        char* data;
        size_t capacity;
        size_t used;
    };

    bool writeNode(const Section& In_node, unsigned int In_nIndent, unsigned int In_nDepth, bool In_bPretty,
                   bool In_bElementsOnly, bool In_bNoProcessingInstructions);
    bool isName(const String& In_sName);
    bool checkName(const String& In_sName);
    bool isRepresentable(const String& In_sName);
    bool refuse(const char* In_pFormat, ...) __attribute__((format(printf, 2, 3)));
    bool put(const char* In_pData, size_t In_nLength)
    {
        if (m_bDirect && In_nLength <= static_cast<size_t>(m_pEnd - m_pCur))
        {
            std::memcpy(m_pCur, In_pData, In_nLength);
            m_pCur += In_nLength;
            return true;
        }
        return putSlow(In_pData, In_nLength);
    }
    bool put(const String& In_sText) { return put(In_sText.c_str(), In_sText.size()); }
    bool put(char In_c) { return put(&In_c, 1); }
    bool putSlow(const char* In_pData, size_t In_nLength);
    bool putIndent(unsigned int In_nIndent);
    bool putEscaped(const String& In_sText, const std::array<const char*, 256>& In_escapes);
    void newChunk(size_t In_nAtLeast);

    CharsetConverter m_converter;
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
    // Two converters to the file charset that differ only in their replacement character: a
    // name that comes out differently through them holds a character the charset lacks.
    CharsetConverter m_nameEncoders[2];
    int m_nNameEncodersState; // 0 not opened yet, 1 open, -1 cannot be opened
    std::string m_sFailure;
    // The element being written, for the reason of a refusal.
    const String* m_pElement;
    std::vector<Chunk> m_chunks;
    char* m_pCur;
    char* m_pEnd;

public:
    // Frees the chunks.
    ~SectionWriter();
};

} // namespace Zor
