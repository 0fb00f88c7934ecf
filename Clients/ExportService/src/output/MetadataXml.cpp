/*
 * Turns one conversation record into the bytes of its metadata file, either as a flat list of
 * labelled fields or as a structured tree. Both layouts run through a DocumentWriter, which
 * collects the text in memory, passes each value through the caller's guard and hands back UTF-8
 * bytes once the root has been closed. Times, durations and field texts are formatted by
 * FieldValues, so both layouts follow the time settings. The order of the writing calls is the
 * order of the elements in the file, so moving one changes the format.
 */
#include "output/MetadataXml.h"

#include <Zor/Vyr/ModelEnums.h>

#include <QXmlStreamWriter>

namespace Zor::Vyr
{

namespace
{

// A stream writer set up as every metadata file is written. It writes into a string (Qt's
// writer is much quicker there than on a device) and the document becomes UTF-8 at the end;
// on a string the writer leaves the encoding out of the declaration, so it is put back.
class DocumentWriter
{
public:
    // Keep m_text declared before m_writer: the writer holds a pointer to it, and members are
    // destroyed in reverse order, so the string outlives the writer. The guard is held by
    // reference and must outlive this object.
    explicit DocumentWriter(XmlTextGuard& guard) : m_guard(guard), m_writer(&m_text)
    {
        m_writer.setAutoFormatting(true);
        m_writer.writeStartDocument();
    }

    // For opening and closing elements. A value written directly through it would bypass the
    // guard, so values go through text() and attribute().
    QXmlStreamWriter& xml() { return m_writer; }

    void text(const QString& name, const QString& value)
    {
        m_writer.writeTextElement(name, m_guard.clean(value));
    }
    void text(const char* name, const QString& value) { text(QString::fromLatin1(name), value); }
    void attribute(const QString& name, const QString& value)
    {
        // Must directly follow a start or empty element, because the stream writer takes
        // attributes only while that tag is still open.
        m_writer.writeAttribute(name, m_guard.clean(value));
    }

    // The document after the root's end tag; empty when the writer failed.
    QByteArray finish()
    {
        static const QString plainDeclaration = QStringLiteral("<?xml version=\"1.0\"?>");
        static const QByteArray declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
        // The declaration is swapped by length, so the text must begin with exactly these 21
        // characters; otherwise the cut would eat into the document. writeEndDocument() is not
        // called, so the caller must have closed each element already.
        if (m_writer.hasError() || !m_text.startsWith(plainDeclaration))
            return {};
        return declaration + QStringView(m_text).mid(plainDeclaration.size()).toUtf8();
    }

private:
    XmlTextGuard& m_guard;
    QString m_text;
    QXmlStreamWriter m_writer;
};

template <typename E>
QString upperKey(int value)
{
    return enumKey<E>(value).toUpper();
}

// A null time gives an empty text, so the caller's element is still written but has no content.
// The format is ISO 8601 here, whatever format the flat layout uses.
QString structuredTime(const time_t* value, const TimeSettings& time)
{
    return value ? FieldValues::recordTimeText(static_cast<int64_t>(*value), FieldValues::IsoFormat, time)
                 : QString();
}

} // namespace

// "CallerPhone" asks for "labelFRWConfigurationCallerPhone", and "CustomCP1" for
// "labelAppCustParam_CUSTOMCP1". The test finds "customcp" anywhere in the key. Without a lookup
// the label is empty, since calling an empty std::function throws.
QString MetadataXml::fieldLabel(const QString& key, const LabelTextLookup& labelText)
{
    if (!labelText)
        return {};
    if (key.contains(QLatin1String("customcp"), Qt::CaseInsensitive))
        return labelText(QStringLiteral("labelAppCustParam_") + key.toUpper());
    return labelText(QStringLiteral("labelFRWConfiguration") + key);
}

QByteArray MetadataXml::flatDocument(const FieldValues& values, const QString& metadataFields,
                                     const LabelTextLookup& labelText, XmlTextGuard& guard,
                                     const OutputLog& log)
{
    DocumentWriter doc(guard);
    doc.xml().writeStartElement(QStringLiteral("Metadata"));
    QStringList skipped;
    // Elements keep the order of the setting, and a key listed twice gives two elements. The
    // pieces are not trimmed, so a blank after a comma stays part of the key.
    for (const QString& key : metadataFields.split(QLatin1Char(','), Qt::SkipEmptyParts))
    {
        // The stream writer puts out names as given, so a bad one would spoil the whole document.
        // Such keys are collected to give one warning after the loop.
        if (!isXmlName(key))
        {
            skipped.append(key);
            continue;
        }
        // An empty element needs no end tag of its own. A key that is a valid XML name but no
        // known field still gets its element, with an empty Value.
        doc.xml().writeEmptyElement(key);
        doc.attribute(QStringLiteral("Label"), fieldLabel(key, labelText));
        doc.attribute(QStringLiteral("Value"), values.fieldValueText(key));
    }
    doc.xml().writeEndElement();
    if (!skipped.isEmpty())
        log.line(Zor::LOG_ALWAYS, Zor::LOG_TYPE_WARNING)
            << "Metadata fields that are no XML names were left out: '"
            << skipped.join(QStringLiteral("', '")) << "'";
    return doc.finish();
}

QByteArray MetadataXml::structuredDocument(const zor__conversation& c, const TimeSettings& time,
                                           const StructuredExtras& extras, XmlTextGuard& guard)
{
    DocumentWriter doc(guard);
    QXmlStreamWriter& xml = doc.xml();
    xml.writeStartElement(QStringLiteral("conversation"));

    doc.text("id", recordText(c.conversationId));
    doc.text("direction", upperKey<ModelConversationDirection::ConversationDirections>(
                              c.conversationDirection ? int(*c.conversationDirection)
                                                      : int(ModelConversationDirection::Unknown)));
    doc.text("starttime", structuredTime(c.startTime, time));
    doc.text("endtime", structuredTime(c.endTime, time));
    doc.text("deletetime", structuredTime(c.deleteTime, time));
    doc.text("duration", FieldValues::durationText(c.duration, time));
    doc.text("conversationFileName", extras.conversationFileName);
    doc.text("hasWaveOutput", extras.hasWaveOutput ? QStringLiteral("true") : QStringLiteral("false"));

    // Both ids must be present to match, so two missing ids do not count as equal.
    auto sameId = [](const zor__participant* p, const std::string* id)
    { return id && p->participantId && *p->participantId == *id; };
    // The three tests are independent, so one participant can supply several numbers. The elements
    // follow participant order: if the called party comes first in the record, calledNumber
    // precedes callerNumber. A role that matches nobody leaves its element out.
    for (const zor__participant* p : c.participants)
    {
        if (!p)
            continue;
        if (sameId(p, c.initiatorId))
            doc.text("callerNumber", recordText(p->phoneNumber));
        if (sameId(p, c.calledId))
            doc.text("calledNumber", recordText(p->phoneNumber));
        if (sameId(p, c.firstConnectedId))
            doc.text("firstConnectedNumber", recordText(p->phoneNumber));
    }

    for (const zor__participant* p : c.participants)
    {
        if (!p)
            continue;
        xml.writeStartElement(QStringLiteral("participants"));
        doc.text("id", recordText(p->participantId));
        doc.text("participantName", recordLocalText(p->participantName));
        doc.text("participantTyp",
                 upperKey<ModelParticipantType::ParticipantTypes>(
                     p->participantType ? int(*p->participantType) : int(ModelParticipantType::Unknown)));
        doc.text("phonenumber", recordText(p->phoneNumber));
        if (const zor__pbxInfo* pbx = p->pbxInfo)
        {
            xml.writeStartElement(QStringLiteral("extension"));
            doc.text("id", recordText(pbx->phoneId));
            doc.text("number", recordText(pbx->extension));
            doc.text("pbxId", recordText(pbx->pbxId));
            doc.text("pbxName", recordText(pbx->pbxName));
            doc.text("pbxAgentId", recordText(pbx->pbxAgentId));
            xml.writeEndElement();
        }
        xml.writeEndElement();
    }

    for (const zor__conversationParticipantView* view : c.participantViews)
    {
        if (!view)
            continue;
        xml.writeStartElement(QStringLiteral("conversationParticipantView"));
        doc.text("participantViewId", recordText(view->participantViewId));
        doc.text("conversationParticipantId", recordText(view->conversationParticipantId));
        doc.text("comment", recordLocalText(view->comment));
        doc.text("duration", FieldValues::durationText(view->duration, time));
        // Unlike the conversation's own times, a missing view time drops the element instead of
        // leaving it empty.
        if (view->startTime)
            doc.text("starttime", structuredTime(view->startTime, time));
        if (view->endTime)
            doc.text("endtime", structuredTime(view->endTime, time));
        xml.writeEndElement();
    }

    for (const zor__conversationParameter* parameter : c.conversationParameters)
    {
        if (!parameter)
            continue;
        xml.writeStartElement(QStringLiteral("conversationParameters"));
        doc.text("name", recordText(parameter->name));
        doc.text("parameterValue", recordText(parameter->value));
        xml.writeEndElement();
    }

    // This wrapper is written even when there are no recordings.
    xml.writeStartElement(QStringLiteral("recordings"));
    for (const zor__recording* recording : c.recordings)
    {
        if (!recording)
            continue;
        xml.writeStartElement(QStringLiteral("recording"));
        doc.text("id", recordText(recording->recordingId));
        // A missing type is looked up as 0, so the file does not tell it apart from a type sent as
        // 0.
        doc.text("type", upperKey<ModelRecordingType::RecordingType>(
                             recording->recordingType ? int(*recording->recordingType) : 0));
        doc.text("starttime", structuredTime(recording->startTime, time));
        doc.text("endtime", structuredTime(recording->endTime, time));
        doc.text("deletetime", structuredTime(recording->deleteTime, time));
        xml.writeEndElement();
    }
    xml.writeEndElement();

    // A null pointer and an empty list both leave the wrapper out. A list that holds only null
    // entries still gives an empty wrapper.
    if (extras.checksumComparisons && !extras.checksumComparisons->empty())
    {
        xml.writeStartElement(QStringLiteral("checksumComparisons"));
        for (const zor__checksumComparison* comparison : *extras.checksumComparisons)
        {
            if (!comparison)
                continue;
            xml.writeStartElement(QStringLiteral("checksumComparison"));
            doc.text("calculatedChecksum", recordText(comparison->calculatedChecksum));
            doc.text("checksumAlgorithm", recordText(comparison->checksumAlgorithm));
            doc.text("comparisonResult",
                     upperKey<ModelCheckSumResult::CheckSumResult>(
                         comparison->comparisonResult ? int(*comparison->comparisonResult) : 0));
            doc.text("originalChecksum", recordText(comparison->originalChecksum));
            doc.text("packageID", recordText(comparison->packageID));
            xml.writeEndElement();
        }
        xml.writeEndElement();
    }

    // Closes the root, which has to happen before finish() because that closes nothing itself.
    xml.writeEndElement();
    return doc.finish();
}

} // namespace Zor::Vyr
