/*
 * Fetches the transcription of a conversation from the web service and adds it to the metadata
 * file that already exists for it. The reply is first built into a tree of sections; then the
 * whole file is read into a second tree, the new part is added under its root, and everything is
 * written out again. The metadata file must therefore be complete before the export is called. The
 * lower steps report failure by a false result and an error text, which the export passes on
 * through its error signal.
 */
#include "output/Transcription.h"

#include "soap/SoapSession.h"

#include <Zor/Vyr/ModelEnums.h>
#include <Zor/Vyr/WholeFile.h>

#include <QBuffer>
#include <QFile>
#include <QXmlStreamWriter>

#include <fcntl.h>
#include <unistd.h>

namespace Zor::Vyr
{

namespace
{

// The length is counted in UTF-8 bytes, not in characters: a single "ä" is one QChar but two
// bytes.
Zor::String toZor(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return Zor::String(bytes.constData(), static_cast<uint32_t>(bytes.size()));
}

QString fromZor(const Zor::String& text)
{
    return QString::fromUtf8(text.c_str(), static_cast<qsizetype>(text.size()));
}

// A text that the service sends as UTF-8, taken into the base library's charset (UTF-8) with
// "?" for byte sequences that are no UTF-8.
QString convertedText(const std::string* text)
{
    if (!text)
        return {};
    // Decoding marks bad sequences with U+FFFD; a U+FFFD that was sent as such stays one.
    static const std::string replacement = "\xEF\xBF\xBD";
    // The text is decoded in pieces between the U+FFFD that were really sent, so only decoding
    // errors become "?". For the bytes "x", FF, EF BF BD, "y" the search finds index 2, the first
    // piece gives "x?", U+FFFD is added, and the search goes on at 5 with "y". A text ending in
    // U+FFFD finishes with an empty piece.
    QString result;
    size_t start = 0;
    for (;;)
    {
        const size_t found = text->find(replacement, start);
        const size_t end = found == std::string::npos ? text->size() : found;
        result += QString::fromUtf8(text->data() + start, static_cast<qsizetype>(end - start))
                      .replace(QChar(QChar::ReplacementCharacter), QLatin1Char('?'));
        if (found == std::string::npos)
            return result;
        result += QChar(QChar::ReplacementCharacter);
        start = found + replacement.size();
    }
}

// A text taken over byte for byte.
QString plainText(const std::string& text)
{
    // Sequences that are no UTF-8 decode to U+FFFD here, where convertedText() gives "?".
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Each single value becomes an element with one attribute, such as Item with Value="hello", and no
// text content. A missing value is passed in as an empty text, so its element stays in the file.
Zor::Section leaf(const char* name, const QString& text, XmlTextGuard& guard)
{
    Zor::Section section(name);
    section.add(Zor::Section::Value(Zor::String("Value"), toZor(guard.clean(text))));
    return section;
}

// An empty text counts as blank too.
bool isBlank(const QString& text)
{
    for (const QChar c : text)
    {
        if (!c.isSpace())
            return false;
    }
    return true;
}

// Writes a node and everything below it, depth first. It handles both freshly built sections and
// those read back from a file, so a node type it skips disappears from a metadata file when that
// is rewritten.
void writeNode(QXmlStreamWriter& xml, const Zor::Section& node, XmlTextGuard& guard)
{
    switch (node.getSectionType())
    {
    // The document node has no tag of its own; only its children are written.
    case Zor::Section::Document:
        for (unsigned int i = 0; i < node.getSectionCount(); ++i)
            writeNode(xml, node.getSection(i), guard);
        return;
    case Zor::Section::Element:
    {
        xml.writeStartElement(fromZor(node.getSectionName()));
        // Attributes go before child nodes, because the stream writer accepts them only directly
        // after the start tag.
        for (unsigned int i = 0; i < node.getValueCount(); ++i)
        {
            const Zor::Section::Value& value = node.getValue(i);
            xml.writeAttribute(fromZor(value.getKey()), guard.clean(fromZor(value.getString())));
        }
        for (unsigned int i = 0; i < node.getSectionCount(); ++i)
            writeNode(xml, node.getSection(i), guard);
        xml.writeEndElement();
        return;
    }
    case Zor::Section::Text:
    {
        // Text and comment nodes carry their content in the section name. Blank text is dropped
        // because the writer indents the file anew, and the old line breaks would otherwise be
        // written in addition to the new ones.
        const QString text = fromZor(node.getSectionName());
        if (!isBlank(text))
            xml.writeCharacters(guard.clean(text));
        return;
    }
    case Zor::Section::Comment:
        xml.writeComment(guard.clean(fromZor(node.getSectionName())));
        return;
    default:
        // The declaration is the writer's own; processing instructions and document types
        // have no place in a metadata file.
        return;
    }
}

// Callers may pass null when they do not need the reason. On success the text is left untouched.
void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

} // namespace

// Builds the tree in memory and touches no file. The elements for the conversation are present
// even if the service sent no conversation data; they then have empty values. ParticipantResult is
// added only when the participant list has entries.
Zor::Section Transcription::buildTranscriptionDocument(const zor__zefTranscriptionResult& result,
                                                       const TranscriptionFormat& format, XmlTextGuard& guard)
{
    Zor::Section root("Transcription");
    root.add(leaf("CreationDate", plainText(result.creationDate), guard));

    Zor::Section conversation("Conversation");
    const zor__zefConversation* zef = result.zefConversation;
    conversation.add(leaf("ConversationId", zef ? plainText(zef->id) : QString(), guard));
    conversation.add(leaf("StartTime", zef ? plainText(zef->starttime) : QString(), guard));
    conversation.add(leaf("EndTime", zef ? plainText(zef->endtime) : QString(), guard));
    conversation.add(leaf("FullText", zef ? convertedText(zef->fullText) : QString(), guard));
    root.add(conversation);

    if (!result.participantTranscriptionResult.empty())
    {
        Zor::Section participants("ParticipantResult");
        // Participants get no wrapper of their own: an optional Transcription is followed by a
        // ParticipantData. With A transcribed and B not, the order is Transcription,
        // ParticipantData of A, ParticipantData of B. A reader pairs them by this order, so it
        // must be kept.
        for (const zor__participantTranscriptionResult* participant : result.participantTranscriptionResult)
        {
            if (!participant)
                continue;
            const zor__participantData* data = participant->participantData;
            const QString name = data ? plainText(data->participantName) : QString();
            if (!participant->transcription.empty())
            {
                Zor::Section transcription("Transcription");
                for (const zor__transcription* entry : participant->transcription)
                {
                    // Entries without content are skipped here, so they leave no empty Contents
                    // element behind.
                    if (!entry || entry->content.empty())
                        continue;
                    Zor::Section contents("Contents");
                    for (const zor__transcriptionContent* content : entry->content)
                    {
                        if (!content)
                            continue;
                        Zor::Section item("Content");
                        item.add(leaf("Item", plainText(content->__item), guard));
                        // StartTime and EndTime are offsets shown as clock times: with the pattern
                        // "hh:mm:ss.zzz", 61500 ms give 00:01:01.500. The absolute times below are
                        // instants in milliseconds since 1970 and also follow the time settings.
                        item.add(
                            leaf("StartTime",
                                 fromZor(FieldValues::clockTimeText(content->startTime, format.clockFormat)),
                                 guard));
                        item.add(
                            leaf("EndTime",
                                 fromZor(FieldValues::clockTimeText(content->endTime, format.clockFormat)),
                                 guard));
                        // A content without absolute times has nothing to show there.
                        auto absolute = [&](const LONG64* value)
                        {
                            return value ? fromZor(FieldValues::timeText(*value, format.structured,
                                                                         format.dateTimeFormat, format.time))
                                         : QString();
                        };
                        item.add(leaf("AbsoluteStartTime", absolute(content->absoluteStartTime), guard));
                        item.add(leaf("AbsoluteEndTime", absolute(content->absoluteEndTime), guard));
                        item.add(leaf("Type", convertedText(content->type), guard));
                        // A missing accuracy gives an empty value, which keeps it distinct from a
                        // real 0.
                        item.add(leaf("Accuracy",
                                      content->accuracy ? QString::number(*content->accuracy) : QString(),
                                      guard));
                        item.add(leaf("ph", convertedText(content->ph), guard));
                        // The name is repeated in each Content, so an item can be assigned to its
                        // speaker without looking at ParticipantData.
                        item.add(leaf("Name", name, guard));
                        contents.add(item);
                    }
                    transcription.add(contents);
                }
                participants.add(transcription);
            }
            Zor::Section participantData("ParticipantData");
            participantData.add(
                leaf("Extension", data ? convertedText(data->participantExtension) : QString(), guard));
            participantData.add(leaf("Name", name, guard));
            participants.add(participantData);
        }
        root.add(participants);
    }
    return root;
}

bool Transcription::writeXmlDocument(const QString& path, const Zor::Section& document, QString* error,
                                     XmlTextGuard* guard, const SharedPlace& place)
{
    // Without a guard from the caller a local one does the cleaning, and its count is lost when
    // the method returns.
    XmlTextGuard ownGuard;
    XmlTextGuard& textGuard = guard ? *guard : ownGuard;
    // The document is completed in memory first, so a failure of the XML writer leaves the file on
    // disk as it was. The inner block ends the writer and the buffer before the bytes are used.
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QXmlStreamWriter xml(&buffer);
        xml.setAutoFormatting(true);
        xml.writeStartDocument();
        writeNode(xml, document, textGuard);
        xml.writeEndDocument();
        if (xml.hasError())
        {
            setError(error,
                     QStringLiteral("Failed to write meta data file %1: the XML writer failed").arg(path));
            return false;
        }
    }
    QString reason;
    if (!writeWholeFile(path, bytes, &reason, WholeFileSync::ByCaller, place))
    {
        setError(error, QStringLiteral("Failed to open meta data file for writing %1: %2").arg(path, reason));
        return false;
    }
    return true;
}

// Reads, extends and rewrites the whole file. If reading, parsing or the root check fails, it
// returns before anything is written. It does not look for an earlier transcription, so a second
// call adds another one.
bool Transcription::appendToMetadataFile(const QString& metadataPath, bool structured,
                                         const Zor::Section& transcription, QString* error,
                                         XmlTextGuard* guard, const SharedPlace& place)
{
    Zor::Section document;
    QFile file;
    const int fd = place.openFile(metadataPath, O_RDONLY, nullptr);
    // Once open() succeeds, the QFile owns the descriptor and closes it. If it fails, ownership
    // stays here and the descriptor must be closed by hand.
    if (fd >= 0 && !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        ::close(fd);
    const QByteArray text = file.isOpen() ? file.readAll() : QByteArray();
    // Failures to open, read and parse share one message. The error state is checked because
    // readAll() can return only part of the data without any other sign, and a cut-off text must
    // not replace the file.
    if (!file.isOpen() || file.error() != QFileDevice::NoError ||
        !document.ReadFromString(Zor::String(text.constData(), static_cast<uint32_t>(text.size())), false,
                                 Zor::Section::s_defaultReadCharset, Zor::String::s_defaultCharset))
    {
        setError(error, QStringLiteral("Failed to read meta data file %1; the transcription was not added")
                            .arg(metadataPath));
        return false;
    }
    // These names must match the roots that MetadataXml writes. If `structured` does not fit the
    // file, the method stops here and the file stays unchanged.
    const char* rootName = structured ? "conversation" : "Metadata";
    // The cast selects the const lookup, so that the check itself leaves the document as it was
    // read.
    if (!static_cast<const Zor::Section&>(document).getSection(rootName).isValid())
    {
        setError(error,
                 QStringLiteral("Meta data file %1 has no element '%2'; the transcription was not added")
                     .arg(metadataPath, QString::fromLatin1(rootName)));
        return false;
    }
    document.getSection(rootName).add(transcription);
    return writeXmlDocument(metadataPath, document, error, guard, place);
}

// Returns nothing: the caller learns of a failure only through the error signal, and the metadata
// file then lacks the new transcription.
void Transcription::exportTranscriptions(SoapSession& session, const QString& conversationId,
                                         const QString& metadataPath, const TranscriptionFormat& format,
                                         const Signals& signalsOut, const OutputLog& log, XmlTextGuard& guard,
                                         const SharedPlace& place)
{
    auto signalError = [&](const QString& text)
    {
        // A signal without a handler is skipped, since an unset one must not be called.
        if (signalsOut.errorOccured)
            signalsOut.errorOccured(text);
    };
    log.line(Zor::LOG_TRACE, Zor::LOG_TYPE_A)
        << "Exporting transcriptions for conversation with id '" << conversationId << "'";
    zor__exportTranscriptionsResponse response{};
    const int status = session.exportTranscriptions(conversationId, response);
    if (status != SOAP_OK)
    {
        signalError(QStringLiteral("Failed to export transcriptions for conversation: '%1'")
                        .arg(session.soapErrorText(status)));
        return;
    }
    // Reported as soon as the call itself went through, even if the result code checked next turns
    // out to be a failure.
    if (signalsOut.connectionStatus)
        signalsOut.connectionStatus(true);
    const zor__zefTranscriptionWebServiceResult* result = response.return_;
    // A missing result and a missing result code both become -1, which the message below shows as
    // "no result" instead of an error name.
    const int code = result && result->resultCode ? static_cast<int>(*result->resultCode) : -1;
    if (code != static_cast<int>(zor__webServiceResultCode::OPERATION_USCORESUCCESSFUL))
    {
        signalError(QStringLiteral("Failed to export transcriptions for conversation: '%1:%2'")
                        .arg(code < 0 ? QStringLiteral("no result") : SoapSession::webServiceErrorName(code),
                             result && result->resultLog ? boundedText(*result->resultLog) : QString()));
        return;
    }
    // A successful reply without a transcription is no error; the metadata file is left as it is.
    if (!result->zefTranscriptionResult)
        return;
    const Zor::Section document = buildTranscriptionDocument(*result->zefTranscriptionResult, format, guard);
    QString error;
    if (!appendToMetadataFile(metadataPath, format.structured, document, &error, &guard, place))
        signalError(error);
}

} // namespace Zor::Vyr
