/*
 * Decides from a conversation's own type and the types of its recordings whether it counts as
 * audio, text, chat or video. The checks are independent and may overlap: a chat conversation with
 * a voice recording is both chat and audio. Optional fields arrive as pointers, and an absent one
 * counts as no match. Video is the strictest check, since it also needs a recording id that
 * conversationUuid can read.
 */
#include "worker/ConversationTypes.h"

#include "soap/SoapSession.h"

#include <Zor/Vyr/ModelEnums.h>
#include <Zor/Vyr/StringConversion.h>

#include <algorithm>

namespace Zor::Vyr
{

namespace
{

bool hasRecordingOfType(const zor__conversation& conversation, zor__recordingType type)
{
    // Null entries and recordings without a type are passed over; an empty list gives false.
    return std::any_of(conversation.recordings.begin(), conversation.recordings.end(),
                       [type](const zor__recording* r)
                       { return r && r->recordingType && *r->recordingType == type; });
}

bool isOfType(const zor__conversation& conversation, zor__conversationType type)
{
    return conversation.conversationType && *conversation.conversationType == type;
}

} // namespace

Zor::Uuid conversationUuid(const std::string* text)
{
    if (!text || text->empty())
        return Zor::Uuid();
    // The full length is passed on, so an id with an embedded NUL isn't silently shortened to the
    // part before it.
    return Zor::Uuid(toZorString(QString::fromUtf8(text->data(), static_cast<qsizetype>(text->size()))));
}

bool isAudioConversation(const zor__conversation* conversation)
{
    return conversation && (isOfType(*conversation, zor__conversationType::CT_USCOREPHONE) ||
                            hasRecordingOfType(*conversation, zor__recordingType::RT_USCOREVOICE));
}

bool isTextConversation(const zor__conversation* conversation)
{
    // Unlike audio and chat, recordings play no part here.
    return conversation && isOfType(*conversation, zor__conversationType::CT_USCORETEXT);
}

bool isChatConversation(const zor__conversation* conversation)
{
    return conversation && (isOfType(*conversation, zor__conversationType::CT_USCORECHAT) ||
                            hasRecordingOfType(*conversation, zor__recordingType::RT_USCORECHAT));
}

bool hasVideoRecording(const zor__conversation* conversation, QString* recordingId)
{
    QString lastId;
    bool found = false;
    if (conversation)
    {
        for (const zor__recording* r : conversation->recordings)
        {
            if (!r || !r->recordingType)
                continue;
            if (*r->recordingType != zor__recordingType::RT_USCORESCREEN &&
                *r->recordingType != zor__recordingType::RT_USCOREVIDEO)
                continue;
            // Stored before the id is checked, so when no id is readable the caller still gets the
            // last candidate's text. With a screen recording "abc" followed by a video with a
            // valid id, the loop goes past "abc" and returns the video's id.
            lastId = r->recordingId ? QString::fromUtf8(r->recordingId->c_str()) : QString();
            if (!conversationUuid(r->recordingId).isNull())
            {
                found = true;
                break;
            }
        }
    }
    // Written on failure too, so a filled id alone doesn't mean success; the return value decides.
    // A caller may pass null if it doesn't need the id.
    if (recordingId)
        *recordingId = lastId;
    return found;
}

bool isAudioExportFormat(const QString& exportFormat)
{
    const int format = enumFromKey<ModelExportFormat::ExportFormats>(exportFormat);
    return format == ModelExportFormat::Wave || format == ModelExportFormat::MP3;
}

} // namespace Zor::Vyr
