/*
 * Builds the messages sent to a replay server, reads those received and supplies texts for its
 * error codes. An outgoing message starts as a binary prefix written by the BaseMessage
 * constructor; a subclass's toBytes fills the message object and then calls the base, which adds
 * the header and appends everything as compact JSON. parseReplayMessage goes the other way,
 * skipping the prefix and copying JSON fields into members. Two helpers prepare message text for
 * the log by hiding passwords and shortening it.
 */
#include "Zor/Vyr/ReplayMessages.h"

#include "Zor/Vyr/ModelEnums.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Zor::Vyr
{

namespace
{

// Fixes the byte order whatever the host uses: 300, which is 0x0000012C, is appended as 2C 01 00
// 00.
void appendLittleEndian(QByteArray& bytes, uint32_t value)
{
    char buffer[4];
    qToLittleEndian(value, buffer);
    bytes.append(buffer, 4);
}

// A null text travels as JSON null, an empty one as "".
QJsonValue textValue(const QString& text)
{
    return text.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

// Goes through QVariant, so a number and a numeric string are both read. Input that does not
// convert gives an invalid QDateTime.
QDateTime utcFromMilliseconds(const QJsonValue& value)
{
    bool ok = false;
    const qulonglong ms = value.toVariant().toULongLong(&ok);
    // A larger value would turn negative in the cast to qint64 and produce a date before 1970.
    if (!ok || ms > static_cast<qulonglong>(std::numeric_limits<qint64>::max()))
        return QDateTime();
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms), Qt::UTC);
}

// A JSON number that is a whole int; anything else (a fraction, too large) reads 0.
int wholeInt(double number)
{
    // The range is tested before the cast, because converting a double outside int's range is
    // undefined. 30400.0 gives 30400, while 1.5 and 3000000000 give 0.
    if (!std::isfinite(number) || number != std::floor(number) || number < std::numeric_limits<int>::min() ||
        number > std::numeric_limits<int>::max())
        return 0;
    return static_cast<int>(number);
}

const QHash<int, QString>& errorTable()
{
    // Built once, on first use (a function-local static is initialised thread-safely).
    static const QHash<int, QString> table = []
    {
        const QString more = QStringLiteral("; analyze replay server log for further information");
        QHash<int, QString> t;
        // Codes added with plain keep their text as it stands; those added with log get the hint
        // about the server log appended, so 30406 reads "Invalid request; analyze replay server
        // log for further information".
        auto plain = [&t](int code, const char* text) { t.insert(code, QString::fromLatin1(text)); };
        auto log = [&t, &more](int code, const char* text)
        { t.insert(code, QString::fromLatin1(text) + more); };
        plain(30100, "Cannot load data while client isn't logged in");
        plain(30101, "Data already be loaded");
        log(30199, "Unexpected error occurred");
        log(30400, "No entry found for search");
        log(30401, "Failed to get chunk span bounds");
        log(30402, "Load conversation message has unknown conversation type, should never occur");
        log(30403, "Unsupported media type(s) for saving, should never occur");
        log(30404, "No data loaded yet to save");
        log(30405, "No data loaded yet to switch active track");
        log(30406, "Invalid request");
        log(30407, "Cannot process load conversation message, because the view ids are already loaded");
        log(30408, "reating zip output file failed");
        log(30409, "Client session already has an active export");
        log(30410, "handleNextChunkSpan: no known active export session for client");
        plain(30411, "Load conversation message has not set any supported media type(s) that is compatible "
                     "with the set player mode");
        log(30499,
            "no load conversation registered to get a valid replay session id to request text data for");
        log(30500, "No entry found for data request");
        log(30501, "Handle loaded data exception while setting up chunks");
        log(30502, "Streaming did not return a valid dataInInterest");
        log(30503, "unsupported export media type(s)");
        log(30504, "Unsupported data only");
        log(30505, "No data packages with valid durations found");
        log(30506, "Invalid data");
        log(30507, "Data to load contains overlapping picture streams");
        log(30508, "Media types to save not included in current searches");
        log(30509, "Error during manifest building");
        log(30510, "HandleDataLoaded: no known active export session for client");
        log(30511,
            "HandleLoadCommand: data request handling failed; session is cancelled; cancel processing now");
        log(30512, "No known active export session for client");
        log(30513, "Received data does not contain any text/chat packages");
        log(30599, "Data request failed");
        log(30600, "No known active export session for chunk");
        log(30699, "Streaming did not return a valid dataInInterest/Failed to request init segment/Reading "
                   "chunk failed/Data request facade did not return a valid request");
        log(30700, "Chunk does not have valid output buffers");
        log(30701, "Chunk does not have valid data for saving");
        log(30702,
            "Chunk data is processed, but did not find a referred load conversation message to send data");
        log(30703, "Creating output failed for chunk number");
        log(30704, "Error in previous sendSaveConversationData");
        log(30705, "Creating csv failed");
        log(30706, "Creating zip failed");
        log(30707, "ReplayServer communication URL unknown");
        log(30708, "Unsupported transcoding settings for chunk number");
        log(30709, "no known active export session for chunk");
        log(30799, "Unexpected transcoding error");
        log(32000, "Error while loading RVP");
        // Inserted directly, because this text ends in a space after the hint, which neither
        // helper adds.
        t.insert(32001, QStringLiteral("RVP can only be executed for single view; current loaded view ids") +
                            more + QLatin1Char(' '));
        log(32002, "No RVP target phone number configured");
        log(32003, "Loading RVP data failed");
        log(32004, "Unknown RVP aktion");
        log(32005, "RVP activated for different session");
        log(32099, "RVP unexpected error");
        log(32400, "Unexpected export session; Cancel command");
        log(32499, "Unexpected cancel command error");
        log(33300, "Monitoring facade did not return a valid monitoring list");
        log(33301, "Client either needs to be logged in or param needs to be set");
        log(33302, "Client either needs to be logged in");
        log(33303, "API error while monitoring");
        log(33399, "Unexpected monitoring error");
        return t;
    }();
    return table;
}

} // namespace

// Writes the prefix of the frame: the marker, then the message id twice in little-endian order.
// For id 5 the bytes after the marker are 05 00 00 00 05 00 00 00. The null strings passed to
// setHeader keep resultCode and additionalMessage out of the header until someone sets them.
BaseMessage::BaseMessage(uint32_t messageId, const QString& messageType)
    : messageId(messageId), messageType(messageType)
{
    frame.reserve(256);
    frame.append(ReplayFrameMarker);
    appendLittleEndian(frame, messageId);
    appendLittleEndian(frame, messageId);
    setHeader(messageType, QString(), QString());
}

BaseMessage::~BaseMessage() = default;

// Appends to the frame that the constructor began, so it is meant to be called once per message: a
// second call would add the JSON again after the first. Header and message are copied into root
// here, hence changes to them must come before.
QByteArray BaseMessage::toBytes()
{
    root.insert(QStringLiteral("header"), header);
    root.insert(QStringLiteral("message"), message);
    frame.append(QJsonDocument(root).toJson(QJsonDocument::Compact));
    return frame;
}

// Null means "leave this field alone", whereas an empty string is written as "". A later call can
// thus add a resultCode without touching the messageType.
void BaseMessage::setHeader(const QString& type, const QString& resultCode, const QString& additionalMessage)
{
    if (!type.isNull())
        header.insert(QStringLiteral("messageType"), type);
    if (!resultCode.isNull())
        header.insert(QStringLiteral("resultCode"), resultCode);
    if (!additionalMessage.isNull())
        header.insert(QStringLiteral("additionalMessage"), additionalMessage);
}

// The fields go into message before the base call, since the base serialises whatever is there at
// that moment; the other subclasses keep the same order.
QByteArray VersionControlMessage::toBytes()
{
    message.insert(QStringLiteral("versionHigh"), versionHigh);
    message.insert(QStringLiteral("versionLow"), versionLow);
    message.insert(QStringLiteral("clientType"), 100);
    return BaseMessage::toBytes();
}

// Unset texts are sent as JSON null through textValue, so the keys are present in each login. Both
// password keys contain "password", which is what maskPasswords looks for; a new secret field
// needs such a name to be hidden by it.
QByteArray LoginMessage::toBytes()
{
    message.insert(QStringLiteral("licenseId"), textValue(licenseId));
    message.insert(QStringLiteral("communicationURL"), textValue(communicationURL));
    message.insert(QStringLiteral("primaryUser"), textValue(primaryUser));
    message.insert(QStringLiteral("primaryUserPassword"), textValue(primaryUserPassword));
    message.insert(QStringLiteral("observerLogin"), textValue(observerLogin));
    message.insert(QStringLiteral("observerPassword"), textValue(observerPassword));
    message.insert(QStringLiteral("language"), textValue(language));
    message.insert(QStringLiteral("SSO"), SSO);
    return BaseMessage::toBytes();
}

// Adds no fields of its own; the message type in the header says it all.
QByteArray LogoutMessage::toBytes()
{
    return BaseMessage::toBytes();
}

// Requests a conversation for saving: the load type is fixed to Save, and the result goes to a
// single file with progress events on and the data itself not sent. Only the session,
// conversations, media choices and time range come from members.
QByteArray LoadConversationMessage::toBytes()
{
    message.insert(QStringLiteral("replaySessionId"), replaySessionId);
    message.insert(QStringLiteral("conversationIds"), QJsonArray::fromStringList(conversationIds));
    // An empty whitelist is left out altogether, so that it is not sent as a list that allows
    // nothing.
    if (!recordingWhitelist.isEmpty())
        message.insert(QStringLiteral("recordingWhitelist"), QJsonArray::fromStringList(recordingWhitelist));
    message.insert(QStringLiteral("recordingReplayType"), recordingReplayType);
    message.insert(QStringLiteral("loadType"), static_cast<int>(ModelRSLoadType::Save));
    message.insert(QStringLiteral("mode"), QStringLiteral("simple"));
    message.insert(QStringLiteral("fieldLocalizations"),
                   QJsonArray{QStringLiteral("conversationID=Konversations-ID")});
    message.insert(QStringLiteral("forceMono"), forceMono);
    message.insert(QStringLiteral("audioFormat"), audioFormat);
    message.insert(QStringLiteral("conversationType"), conversationType);
    message.insert(QStringLiteral("compressData"), false);
    message.insert(QStringLiteral("saveToSingleFile"), true);
    message.insert(QStringLiteral("sendSaveProgressEvents"), true);
    message.insert(QStringLiteral("sendSaveData"), false);
    message.insert(QStringLiteral("writeMetaData"), false);
    // This pattern is only passed on as text; the fragment times below are sent as milliseconds
    // and do not follow it.
    message.insert(QStringLiteral("dateTimeFormat"), QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzzZ"));
    // Both ends are needed, so a lone start or end sends no fragment. The times are milliseconds
    // since 1970 in UTC whatever zone the QDateTime has: one second past the epoch becomes 1000.
    if (start.isValid() && end.isValid())
        message.insert(QStringLiteral("fragment"),
                       QJsonObject{{QStringLiteral("start"), start.toMSecsSinceEpoch()},
                                   {QStringLiteral("end"), end.toMSecsSinceEpoch()}});
    return BaseMessage::toBytes();
}

// Returns false for invalid JSON and for an object without a header. The message part is read
// before the header is checked, so export and error fields may be filled even when the result is
// false. Only the four error members are reset at the start; the others keep their value when
// their key is absent.
bool ReceivedMessage::parseReplayMessage()
{
    // Retrying is the default and is turned off only by a JSON boolean false; a string "false"
    // does not count.
    retry = true;
    errorCode = 0;
    errorMessage = QStringLiteral("");
    errorId = QStringLiteral("");

    QJsonParseError error;
    // A frame no longer than its prefix leaves nothing to parse, which is a JSON error and so
    // returns false.
    const QJsonDocument document = QJsonDocument::fromJson(frame.mid(ReplayFramePrefixSize), &error);
    if (error.error != QJsonParseError::NoError)
        return false;
    const QJsonObject object = document.object();

    if (object.contains(QLatin1String("message")))
    {
        const QJsonObject body = object.value(QLatin1String("message")).toObject();
        if (body.contains(QLatin1String("export")))
        {
            const QJsonObject exported = body.value(QLatin1String("export")).toObject();
            // Converted through QVariant, so a file name sent as a number is still taken as text.
            if (exported.contains(QLatin1String("filename")))
                filename = exported.value(QLatin1String("filename")).toVariant().toString();
            if (exported.contains(QLatin1String("startTime")))
                startTime = utcFromMilliseconds(exported.value(QLatin1String("startTime")));
            if (exported.contains(QLatin1String("endTime")))
                endTime = utcFromMilliseconds(exported.value(QLatin1String("endTime")));
        }
        if (body.contains(QLatin1String("error")))
        {
            const QJsonObject failure = body.value(QLatin1String("error")).toObject();
            const QJsonValue retryValue = failure.value(QLatin1String("retry"));
            if (retryValue.isBool())
                retry = retryValue.toBool();
            const QJsonValue code = failure.value(QLatin1String("errorCode"));
            // Only a JSON number is accepted: 30400 is stored, while the string "30400" leaves the
            // code at 0.
            if (code.isDouble())
                errorCode = wholeInt(code.toDouble());
            const QJsonValue text = failure.value(QLatin1String("errorMessage"));
            if (text.isString())
                errorMessage = text.toString();
            const QJsonValue id = failure.value(QLatin1String("errorId"));
            if (id.isString())
                errorId = id.toString();
        }
    }

    if (!object.contains(QLatin1String("header")))
        return false;
    const QJsonObject head = object.value(QLatin1String("header")).toObject();
    const QJsonValue result = head.value(QLatin1String("resultCode"));
    // The key text is mapped to the enum by name. If the value is not a string, the member is not
    // touched.
    if (result.isString())
        resultCode = enumFromKey<ModelRSResultCode::ResultCode>(result.toString());
    const QJsonValue type = head.value(QLatin1String("messageType"));
    if (type.isString())
        messageType = enumFromKey<ModelRSMessageType::MessageType>(type.toString());
    const QJsonValue additional = head.value(QLatin1String("additionalMessage"));
    if (additional.isString())
        additionalMessage = additional.toString();
    return true;
}

// Code 30100 gives "Error: 30100; Message: Cannot load data while client isn't logged in"; a code
// missing from the table keeps its number and gets the general text.
QString replayErrorText(int code)
{
    const QHash<int, QString>& table = errorTable();
    const auto found = table.constFind(code);
    // The code is filled in first and the table text last, so a percent sign in that text could
    // not be taken for a placeholder.
    return QStringLiteral("Error: %1; Message: %2")
        .arg(code)
        .arg(found != table.cend() ? *found : QStringLiteral("Undefined error occurred"));
}

// Expects the JSON alone, without the frame's binary prefix; anything that does not parse comes
// back as an empty array, so no unmasked text is returned. Only keys directly inside "message" are
// examined, not those of nested objects.
QByteArray maskPasswords(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        return QByteArray();
    QJsonObject root = document.object();
    QJsonObject body = root.value(QLatin1String("message")).toObject();
    for (auto it = body.begin(); it != body.end(); ++it)
    {
        // The lower-case comparison matches "primaryUserPassword" as well as "password". The
        // replacement has a fixed length and so does not show how long the value was.
        if (it.key().toLower().contains(QLatin1String("password")))
            it.value() = QStringLiteral("******");
    }
    root.insert(QStringLiteral("message"), body);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

// Shortens UTF-8 text to at most limit bytes plus a note, without splitting a character. For the
// bytes 61 C3 A9 and a limit of 2, the cut would fall on A9, a continuation byte, so it moves back
// to 1 and the result is "a ... (2 more bytes)".
QByteArray replayLogExcerpt(const QByteArray& text, qsizetype limit)
{
    if (text.size() <= limit)
        return text;
    // A negative limit counts as 0. For other limits the check above ensures that the text is
    // longer than the cut, which keeps text.at(cut) in range.
    qsizetype cut = std::max<qsizetype>(limit, 0);
    // Back to the first byte of the sequence that would be split.
    while (cut > 0 && (static_cast<unsigned char>(text.at(cut)) & 0xC0) == 0x80)
        --cut;
    return text.left(cut) + " ... (" + QByteArray::number(text.size() - cut) + " more bytes)";
}

// Qt needs these types registered by name to carry them through queued signal connections, so this
// has to run before such a signal is emitted.
void registerReplayMetaTypes()
{
    qRegisterMetaType<RSRecordings>("RSRecordings");
    qRegisterMetaType<QQueue<RSRecordings>>("QQueue<RSRecordings>");
}

} // namespace Zor::Vyr
