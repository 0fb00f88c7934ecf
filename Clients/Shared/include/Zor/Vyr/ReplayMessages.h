#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QMetaType>
#include <QQueue>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace Zor::Vyr
{

// Replay-server wire format. Every websocket message is binary: the byte 'd', the sender's
// message id twice (unsigned 32-bit little-endian), then one compact UTF-8 JSON object
// {"header": {...}, "message": {...}}.
inline constexpr int ReplayFramePrefixSize = 9;
inline constexpr char ReplayFrameMarker = 0x64;
// The bound of one received message, and so of one frame. The largest message the replay server
// sends, a load result with its error texts, file name and the checksums of a conversation's
// recordings, stays within a few KiB (the exported data itself is downloaded, never sent here);
// a peer that sends more is cut off.
inline constexpr quint64 ReplayMaxMessageSize = 1024 * 1024;
// Log lines carry at most this many bytes of a message.
inline constexpr qsizetype ReplayLogExcerptSize = 4096;

// Base of every message the service sends. The constructor writes the frame prefix and puts
// the message type into the header; toBytes appends the JSON text once.
class BaseMessage
{
public:
    BaseMessage(uint32_t messageId, const QString& messageType);
    virtual ~BaseMessage();

    // The whole frame (prefix and JSON). Serialises once: a second call appends a second text.
    virtual QByteArray toBytes();
    // Sets each header member whose argument is not null.
    virtual void setHeader(const QString& messageType, const QString& resultCode,
                           const QString& additionalMessage);

    uint32_t messageId;
    QString messageType;
    QByteArray frame;
    QJsonObject header;
    QJsonObject message;
    QJsonObject root;
};

class VersionControlMessage : public BaseMessage
{
public:
    using BaseMessage::BaseMessage;
    QByteArray toBytes() override;

    int versionHigh = 0;
    int versionLow = 0;
};

class LoginMessage : public BaseMessage
{
public:
    using BaseMessage::BaseMessage;
    QByteArray toBytes() override;

    QString licenseId;
    QString primaryUser;
    QString primaryUserPassword;
    QString observerLogin;
    QString observerPassword;
    bool SSO = false;
    QString communicationURL;
    QString language;
};

class LogoutMessage : public BaseMessage
{
public:
    using BaseMessage::BaseMessage;
    QByteArray toBytes() override;
};

class LoadConversationMessage : public BaseMessage
{
public:
    using BaseMessage::BaseMessage;
    QByteArray toBytes() override;

    QStringList conversationIds;
    QStringList recordingWhitelist;
    QString audioFormat;
    QString replaySessionId;
    int conversationType = 0;
    int recordingReplayType = 0;
    bool forceMono = false;
    QDateTime start;
    QDateTime end;
};

// A received frame read into its fields (parseReplayMessage). Unknown or absent message type
// and result code read as -1: an unknown message, not RC_OK.
struct ReceivedMessage
{
    QByteArray frame;
    QString additionalMessage;
    QString filename;
    int resultCode = -1;
    int messageType = -1;
    bool retry = true;
    QString errorMessage = QStringLiteral("");
    int errorCode = 0;
    QString errorId = QStringLiteral("");
    QDateTime startTime;
    QDateTime endTime;

    // Reads frame; false when the JSON after the prefix cannot be read or has no "header".
    bool parseReplayMessage();
};

// "Error: <code>; Message: <text>" from the replay server's error table ("Undefined error
// occurred" for a code outside it).
QString replayErrorText(int code);

// The log copy of a message's JSON text: every member of "message" whose name contains
// "password" (any case) becomes "******". Not JSON: an empty array.
QByteArray maskPasswords(const QByteArray& json);

// A message's text for a log line: at most `limit` bytes of it, cut before a UTF-8 sequence that
// would not fit, then " ... (N more bytes)" when something was cut.
QByteArray replayLogExcerpt(const QByteArray& text, qsizetype limit = ReplayLogExcerptSize);

// One recording of the conversation to export: its id and the web service's recording type
// number (0 voice, 1 screen, 2 text, 3 e-mail, 4 chat, 5 video).
struct RSRecordings
{
    QString recordingId;
    int recordingType = 0;
};

// Registers "QQueue<RSRecordings>" for queued calls. Safe to call more than once.
void registerReplayMetaTypes();

} // namespace Zor::Vyr

Q_DECLARE_METATYPE(Zor::Vyr::RSRecordings)
Q_DECLARE_METATYPE(QQueue<Zor::Vyr::RSRecordings>)
