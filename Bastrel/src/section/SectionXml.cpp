/*
 * Reads Section trees from XML text and writes them back, for files, streams and strings. The
 * reads end in one of two ways: a SectionParser fills a separate document, and finishRead then
 * moves the result, or an empty Section, into the target. The writes go through writeDocument,
 * which has a SectionWriter build the complete text in memory; only after that succeeds is the
 * text passed piece by piece to a file or stream, or joined into one string. A refused tree is
 * therefore noticed before the destination is touched.
 */
#include <Zor/AutoPointer.h>
#include <Zor/ByteStream.h>
#include <Zor/File.h>
#include <Zor/LogModule.h>
#include <Zor/ReadBuffer.h>
#include <Zor/Section.h>
#include <Zor/SectionData.h>
#include <Zor/StringData.h>
#include <Zor/SyncObject.h>

#include "PosixFile.h"
#include "ReplacingFile.h"
#include "section/SectionParser.h"
#include "section/SectionWriter.h"

#include <cerrno>
#include <string>
#include <unistd.h>

namespace Zor
{

namespace
{
// Translates the flag of the bool overloads: true gives ElementsOnly, false gives KeepAll.
Section::NormalizeMode modeOf(bool In_bElementsOnly)
{
    return In_bElementsOnly ? Section::ElementsOnly : Section::KeepAll;
}

// Puts the parsed document (or, with ElementsOnly, its root element) into the Section.
bool finishRead(Section& Out_section, bool In_bOk, const Section& In_document,
                Section::NormalizeMode In_nMode)
{
    // A failed parse may have filled part of the document, so the target is emptied and callers
    // don't see a half-read tree.
    if (!In_bOk)
    {
        Out_section = Section();
        return false;
    }
    if (In_nMode == Section::ElementsOnly)
    {
        // Asks for an element by type alone, with no name given. If the answer is 1, sub-section 1
        // becomes the whole result and its siblings, such as a head at 0, are dropped.
        const unsigned int index = In_document.getSectionIndex(nullptr, 0, Section::Element);
        // This index means that there is no element. The read then reports false, yet the target
        // still receives the parsed document, unlike after a failed parse, which leaves it empty.
        if (index == 0xFFFFFFFFU)
        {
            Out_section = In_document;
            return false;
        }
        Out_section = In_document.getSection(index);
        return true;
    }
    Out_section = In_document;
    return true;
}

// Passes pieces to a ByteStream, which it doesn't own. A null stream or a short write counts as
// failure, and the remainder of a short write is not retried.
class StreamSink
{
public:
    explicit StreamSink(ByteStream* In_pStream) : m_pStream(In_pStream) {}
    bool write(const char* In_pData, size_t In_nLength)
    {
        return m_pStream &&
               m_pStream->writeData(In_pData, static_cast<unsigned long>(In_nLength), 2) == In_nLength;
    }

private:
    ByteStream* m_pStream;
};

// Writes pieces to a file descriptor that stays owned by the caller; the sink never closes it.
class FileSink
{
public:
    explicit FileSink(int In_nFd) : m_nFd(In_nFd) {}
    bool write(const char* In_pData, size_t In_nLength)
    {
        // One call may accept fewer bytes than offered, so the loop goes on with the rest. With 10
        // bytes of which 4 are taken, the pointer moves on by 4 and 6 remain. A length of zero
        // succeeds without a system call.
        while (In_nLength > 0)
        {
            const ssize_t n = ::write(m_nFd, In_pData, In_nLength);
            if (n < 0)
            {
                // A signal interrupted the call before anything was written, so the same bytes are
                // offered again.
                if (errno == EINTR)
                    continue;
                return false;
            }
            // No progress and no error: giving up here keeps the loop from spinning forever.
            if (n == 0)
                return false;
            In_pData += n;
            In_nLength -= static_cast<size_t>(n);
        }
        return true;
    }

private:
    int m_nFd;
};

// Makes In_Writer's whole text for In_Tree; false when the writer could not open or the tree
// cannot be written (the reason is logged; In_pTarget names the file, null for other targets).
bool writeDocument(SectionWriter& In_Writer, const Section& In_Tree, bool In_bPretty, bool In_bElementsOnly,
                   bool In_bNoProcessingInstructions, const String& In_sFileCharset,
                   const char* In_pTarget = nullptr)
{
    if (!In_Writer.isOpen())
        return false;
    const Section document = SectionWriter::documentFor(In_Tree, In_sFileCharset);
    if (In_Writer.write(document, In_bPretty, In_bElementsOnly, In_bNoProcessingInstructions))
        return true;
    // The three leading arguments form one optional part: for the target a.xml the message starts
    // "XML file 'a.xml' not written:", without a target "XML not written:". An empty reason logs
    // nothing, and the caller just gets false.
    if (!In_Writer.failure().empty())
        LogModule::_LOG(LOG_TYPE_ERROR, "Section", __LINE__, LOG_INFO, "XML %s%s%snot written: %s",
                        In_pTarget ? "file '" : "", In_pTarget ? In_pTarget : "", In_pTarget ? "' " : "",
                        In_Writer.failure().c_str());
    return false;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Reading

bool Section::ReadFile(const char* In_pPath, NormalizeMode In_nMode, const String& In_sFileCharset,
                       const String& In_sMemoryCharset)
{
    // An invalid Section throws a String here, before the path is looked at, whereas
    // ReadTextFromStream answers the same state with false.
    if (!isValid())
        throw String::getFormatted("section not valid in Section::ReadFile(\"%s\")",
                                   In_pPath ? In_pPath : "");
    // A missing path, like a file that can't be opened below, returns before the Section is reset,
    // so its old content survives. Once parsing starts, the old content is gone whatever the
    // outcome.
    if (!In_pPath || !*In_pPath)
        return false;
    // Read as raw bytes, shared with other readers and writers.
    AutoPointer<File> file(new File(In_pPath, ShareStream::ModeRead, ShareStream::ShareDenyNone, 0));
    if (!file->isOpen())
        return false;
    ReadBuffer buffer(1024);
    return ReadTextFromStream(file.ptr(), &buffer, In_nMode, In_sFileCharset, In_sMemoryCharset);
}

bool Section::ReadFile(const char* In_pPath, bool In_bElementsOnly, const String& In_sFileCharset,
                       const String& In_sMemoryCharset)
{
    return ReadFile(In_pPath, modeOf(In_bElementsOnly), In_sFileCharset, In_sMemoryCharset);
}

bool Section::ReadFromString(const String& In_sText, NormalizeMode In_nMode, const String& In_sFileCharset,
                             const String& In_sMemoryCharset)
{
    // The message quotes at most the first 15 bytes of the text: a text of 40 bytes is cut to 15,
    // one of 6 is quoted whole.
    if (!isValid())
        throw String::getFormatted(
            "section not valid in Section::ReadFromString(\"%s\"...)",
            std::string(In_sText.c_str(), In_sText.size() < 15 ? In_sText.size() : 15).c_str());
    // The text is held for the parse: this Section may be the one that shares its bytes.
    const String text(In_sText);
    *this = Section();
    // Parsing goes into a separate document, so this Section stays empty until finishRead decides
    // what it gets.
    Section document;
    SectionParser parser(In_nMode, In_sFileCharset, In_sMemoryCharset);
    const bool ok = parser.parse(reinterpret_cast<const unsigned char*>(text.c_str()), text.size(), document);
    return finishRead(*this, ok, document, In_nMode);
}

bool Section::ReadFromString(const String& In_sText, bool In_bElementsOnly, const String& In_sFileCharset,
                             const String& In_sMemoryCharset)
{
    return ReadFromString(In_sText, modeOf(In_bElementsOnly), In_sFileCharset, In_sMemoryCharset);
}

bool Section::ReadTextFromStream(ByteStream* In_pStream, ReadBuffer* In_pBuffer, NormalizeMode In_nMode,
                                 const String& In_sFileCharset, const String& In_sMemoryCharset)
{
    // Replaces the invalid Section with a fresh one but reads nothing from the stream; the caller
    // has to call again to read.
    if (!isValid())
    {
        *this = Section();
        return false;
    }
    *this = Section();
    Section document;
    SectionParser parser(In_nMode, In_sFileCharset, In_sMemoryCharset);
    const bool ok = parser.parse(In_pStream, In_pBuffer, document);
    return finishRead(*this, ok, document, In_nMode);
}

bool Section::ReadTextFromStream(ByteStream* In_pStream, ReadBuffer* In_pBuffer, bool In_bElementsOnly,
                                 const String& In_sFileCharset, const String& In_sMemoryCharset)
{
    return ReadTextFromStream(In_pStream, In_pBuffer, modeOf(In_bElementsOnly), In_sFileCharset,
                              In_sMemoryCharset);
}

// ---------------------------------------------------------------------------------------------
// Writing

bool Section::WriteFile(const char* In_pPath, bool In_bPretty, bool In_bElementsOnly,
                        bool In_bNoProcessingInstructions, const String& In_sFileCharset,
                        const String& In_sMemoryCharset) const
{
    if (!In_pPath || !*In_pPath)
        return false;
    // The whole text is made before the file system is touched; the old file is replaced only
    // by a complete new one.
    SectionWriter writer(In_sFileCharset, In_sMemoryCharset, nullptr);
    if (!writeDocument(writer, *this, In_bPretty, In_bElementsOnly, In_bNoProcessingInstructions,
                       In_sFileCharset, In_pPath))
        return false;
    // Each return before commit leaves the new file uncommitted, so the steps must stay in this
    // order: create, write all pieces, commit.
    ReplacingFile file;
    if (file.create(In_pPath) != 0)
        return false;
    FileSink sink(file.fd());
    if (!writer.forEachPiece([&sink](const char* In_pData, size_t In_nLength)
                             { return sink.write(In_pData, In_nLength); }))
        return false;
    return file.commit() == 0;
}

bool Section::WriteTextToStream(ByteStream* In_pStream, bool In_bPretty, bool In_bElementsOnly,
                                bool In_bNoProcessingInstructions, const String& In_sFileCharset,
                                const String& In_sMemoryCharset, WriterHook* In_pHook) const
{
    if (!In_pStream)
        return false;
    // The text is complete before the first byte goes out: a tree that cannot be written
    // leaves nothing half written on the stream.
    SectionWriter writer(In_sFileCharset, In_sMemoryCharset, In_pHook);
    if (!writeDocument(writer, *this, In_bPretty, In_bElementsOnly, In_bNoProcessingInstructions,
                       In_sFileCharset))
        return false;
    StreamSink sink(In_pStream);
    // The first piece the stream doesn't take in full ends the loop with false. Pieces sent before
    // it are already on the stream and are not taken back.
    return writer.forEachPiece([&sink](const char* In_pData, size_t In_nLength)
                               { return sink.write(In_pData, In_nLength); });
}

// Out_sText is assigned only on success; after a refused write it keeps its former value.
bool Section::WriteToString(String& Out_sText, bool In_bPretty, bool In_bElementsOnly,
                            bool In_bNoProcessingInstructions, const String& In_sFileCharset,
                            const String& In_sMemoryCharset, WriterHook* In_pHook) const
{
    SectionWriter writer(In_sFileCharset, In_sMemoryCharset, In_pHook);
    if (!writeDocument(writer, *this, In_bPretty, In_bElementsOnly, In_bNoProcessingInstructions,
                       In_sFileCharset))
        return false;
    std::string bytes;
    writer.appendTo(bytes);
    size_t length = bytes.size();
    // Only zero bytes at the end are cut, those inside the text stay. Six bytes that end in two
    // zeros shrink to 4; a text of nothing but zeros becomes empty and still counts as success.
    while (length > 0 && bytes[length - 1] == '\0')
        --length;
    bytes.resize(length);
    if (bytes.empty())
    {
        Out_sText = String();
        return true;
    }
    // The bytes move into the String's data without a copy.
    Out_sText = StringData::take(bytes);
    return true;
}

// The result of the write is not passed on: a refused tree gives an empty string, just as an empty
// text would.
String Section::WriteString(bool In_bPretty, bool In_bElementsOnly, bool In_bNoProcessingInstructions,
                            const String& In_sFileCharset, const String& In_sMemoryCharset) const
{
    String text;
    WriteToString(text, In_bPretty, In_bElementsOnly, In_bNoProcessingInstructions, In_sFileCharset,
                  In_sMemoryCharset, nullptr);
    return text;
}

String Section::WriteLogString(bool In_bPretty, bool In_bElementsOnly, bool In_bNoProcessingInstructions,
                               const String& In_sFileCharset, const String& In_sMemoryCharset,
                               WriterHook* In_pHook) const
{
    String text;
    WriteToString(text, In_bPretty, In_bElementsOnly, In_bNoProcessingInstructions, In_sFileCharset,
                  In_sMemoryCharset, In_pHook);
    return text;
}

// Escapes text that stands between tags; replaceValueToEntities selects the value variant of the
// same routine.
String Section::replaceTextToEntities(const String& In_sText)
{
    return SectionWriter::escape(In_sText, false);
}

String Section::replaceValueToEntities(const String& In_sText)
{
    return SectionWriter::escape(In_sText, true);
}

// Logs the tree through the owner, or through LogModule when the owner is null. The same choice is
// made for the check and for the output, so both ask the same logger. Without a hook of its own
// the call uses s_pDebugWriterHook.
void Section::DebugLog(SyncObject* In_pOwner, bool In_bPretty, LogSeverity In_nSeverity,
                       WriterHook* In_pHook) const
{
    // Ask first: writing the tree costs more than the check.
    const bool wouldLog = In_pOwner ? In_pOwner->WouldLog(LOG_TYPE_INFO, In_nSeverity)
                                    : LogModule::WouldLog(LOG_TYPE_INFO, In_nSeverity);
    if (!wouldLog)
        return;
    String text;
    WriteToString(text, true, In_bPretty, true, s_defaultWriteCharset, String::s_defaultCharset,
                  In_pHook ? In_pHook : s_pDebugWriterHook);
    // The XML is passed as an argument to "%s", not as the format, because percent signs in the
    // tree would otherwise be read as conversions.
    if (In_pOwner)
        In_pOwner->Log(LOG_TYPE_INFO, "Section", __LINE__, In_nSeverity, "%s", text.c_str());
    else
        LogModule::_LOG(LOG_TYPE_INFO, "Section", __LINE__, In_nSeverity, "%s", text.c_str());
}

} // namespace Zor
