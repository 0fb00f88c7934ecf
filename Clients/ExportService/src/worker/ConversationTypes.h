#pragma once

#include <Zor/Uuid.h>

#include <QString>

#include <string>

class zor__conversation;

namespace Zor::Vyr
{

// A conversation or recording id of the web service as an identifier; null when it is none.
Zor::Uuid conversationUuid(const std::string* text);

// The audio check: type phone, or a recording of type voice. False for null.
bool isAudioConversation(const zor__conversation* conversation);
// The text check: type text. False for null.
bool isTextConversation(const zor__conversation* conversation);
// The chat check: type chat, or a recording of type chat. False for null.
bool isChatConversation(const zor__conversation* conversation);
// The valid-video check: true when a recording of type screen or video has an id that reads as
// a non-null identifier. `recordingId` is set to the id of the last such recording looked at
// (cleared first; empty when there is none).
bool hasVideoRecording(const zor__conversation* conversation, QString* recordingId);
// The export format (a ModelExportFormat key) is Wave or MP3.
bool isAudioExportFormat(const QString& exportFormat);

} // namespace Zor::Vyr
