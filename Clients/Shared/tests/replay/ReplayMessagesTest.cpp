/*
 * Checks the replay messages in both directions, byte by byte where the layout matters. A frame is
 * a nine-byte prefix followed by JSON with a header and a message object. Outgoing messages are
 * filled in, turned into bytes and compared with the expected prefix or JSON text; incoming ones
 * are put together from a prefix and a JSON text and then parsed. The remaining tests cover the
 * error texts and the log helpers, of which the password mask works on the JSON without its
 * prefix.
 */
#include "Zor/Vyr/ReplayMessages.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace Zor::Vyr;

namespace
{

// Builds the prefix independently of the code under test: the letter d, then the id twice with its
// lowest byte first, 1 + 4 + 4 = 9 bytes. Id 258 is 0x0102 and gives 02 01 00 00 in both copies.
QByteArray prefix(uint32_t id)
{
    QByteArray bytes(1, 'd');
    for (int copy = 0; copy < 2; ++copy)
        for (int shift = 0; shift < 32; shift += 8)
            bytes.append(static_cast<char>((id >> shift) & 0xff));
    return bytes;
}

// Skips the nine prefix bytes. JSON that doesn't parse, or has no message object, gives an empty
// object, so checks for an absent member should be paired with a frame known to be well formed.
QJsonObject messageOf(const QByteArray& frame)
{
    return QJsonDocument::fromJson(frame.mid(9)).object().value("message").toObject();
}

// Makes an unparsed message; the caller still has to run parseReplayMessage(). The tests don't
// look at the id 7.
ReceivedMessage received(const QByteArray& json)
{
    ReceivedMessage m;
    m.frame = prefix(7) + json;
    return m;
}

} // namespace

TEST(ReplayFrame, VersionControlIsByteExact)
{
    VersionControlMessage m(0, "VersionControlCommand");
    m.versionHigh = 80;
    m.versionLow = 5;
    // The length 9 is needed because a QByteArray made from the bare literal would end at the
    // first zero byte. The members stand in alphabetical order, as QJsonObject keeps its keys
    // sorted. clientType isn't set here, so 100 is what the message brings along.
    const QByteArray expected =
        QByteArray("d\0\0\0\0\0\0\0\0", 9) +
        R"({"header":{"messageType":"VersionControlCommand"},"message":{"clientType":100,"versionHigh":80,"versionLow":5}})";
    EXPECT_EQ(m.toBytes(), expected);
}

TEST(ReplayFrame, MessageIdIsLittleEndianTwice)
{
    LogoutMessage m(258, "LogoutCommand");
    const QByteArray bytes = m.toBytes();
    EXPECT_EQ(bytes.left(9), QByteArray("d\x02\x01\0\0\x02\x01\0\0", 9));
    EXPECT_EQ(bytes.mid(9), QByteArray(R"({"header":{"messageType":"LogoutCommand"},"message":{}})"));

    // An id with its top bit set must keep all its bits: the bytes are FE FF FF FF, twice.
    LogoutMessage high(0xfffffffeu, "LogoutCommand");
    EXPECT_EQ(high.toBytes().left(9), prefix(0xfffffffeu));
}

TEST(ReplayFrame, HeaderTakesOnlyGivenMembers)
{
    BaseMessage m(1, QString());
    // A null text leaves its header member as it was, so the two calls add up: RC_OK from the
    // first survives the null result code of the second. Members never given would be left out of
    // the header.
    m.setHeader(QString(), "RC_OK", QString());
    m.setHeader("LoginCommandResultEvent", QString(), "30406");
    EXPECT_EQ(m.toBytes().mid(9),
              QByteArray(R"({"header":{"additionalMessage":"30406","messageType":"LoginCommandResultEvent",)"
                         R"("resultCode":"RC_OK"},"message":{}})"));
}

TEST(ReplayFrame, LoginWritesNullAndEmptyTexts)
{
    LoginMessage m(1, "LoginCommand");
    m.licenseId = "L1";
    m.primaryUser = m.observerLogin = "user";
    m.primaryUserPassword = m.observerPassword = "secret";
    m.communicationURL = "wss://h:4040/ws";
    EXPECT_EQ(m.toBytes().mid(9),
              QByteArray(R"({"header":{"messageType":"LoginCommand"},"message":{"SSO":false,)"
                         R"("communicationURL":"wss://h:4040/ws","language":null,"licenseId":"L1",)"
                         R"("observerLogin":"user","observerPassword":"secret","primaryUser":"user",)"
                         R"("primaryUserPassword":"secret"}})"));

    LoginMessage empty(2, "LoginCommand");
    // Empty but not null, and the difference reaches the wire: an unset language is written as
    // null, this one as "".
    empty.language = QStringLiteral("");
    const QJsonObject body = messageOf(empty.toBytes());
    EXPECT_TRUE(body.value("language").isString());
    EXPECT_EQ(body.value("language").toString(), "");
    // isNull() is false for an absent member, so this also proves that the unset licenseId is
    // written out as an explicit null.
    EXPECT_TRUE(body.value("licenseId").isNull());
}

TEST(ReplayFrame, LoadConversationMembers)
{
    // Five members are set; the other values in the expected text are the message's defaults. The
    // empty whitelist and the unset time range don't appear at all, rather than as null or an
    // empty list.
    LoadConversationMessage m(3, "LoadConversationCommand");
    m.conversationIds = {"c1"};
    m.audioFormat = "pcm";
    m.replaySessionId = "s";
    m.conversationType = 1;
    m.recordingReplayType = 1;
    EXPECT_EQ(
        m.toBytes().mid(9),
        QByteArray(R"({"header":{"messageType":"LoadConversationCommand"},"message":{"audioFormat":"pcm",)"
                   R"("compressData":false,"conversationIds":["c1"],"conversationType":1,)"
                   R"("dateTimeFormat":"yyyy-MM-dd'T'HH:mm:ss.zzzZ",)"
                   R"("fieldLocalizations":["conversationID=Konversations-ID"],"forceMono":false,)"
                   R"("loadType":2,"mode":"simple","recordingReplayType":1,"replaySessionId":"s",)"
                   R"("saveToSingleFile":true,"sendSaveData":false,"sendSaveProgressEvents":true,)"
                   R"("writeMetaData":false}})"));

    LoadConversationMessage full(4, "LoadConversationCommand");
    full.recordingWhitelist = {"V", "A"};
    full.start = QDateTime::fromMSecsSinceEpoch(1000, Qt::UTC);
    full.end = QDateTime::fromMSecsSinceEpoch(2500, Qt::UTC);
    const QJsonObject body = messageOf(full.toBytes());
    EXPECT_EQ(body.value("recordingWhitelist").toVariant().toStringList(), QStringList({"V", "A"}));
    EXPECT_EQ(body.value("fragment").toObject().value("start").toInteger(), 1000);
    EXPECT_EQ(body.value("fragment").toObject().value("end").toInteger(), 2500);

    // The fragment needs both ends. With only a start, the whole object is left out instead of
    // being sent half filled.
    LoadConversationMessage half(5, "LoadConversationCommand");
    half.start = full.start;
    EXPECT_FALSE(messageOf(half.toBytes()).contains("fragment"));
}

TEST(ReplayParse, Table)
{
    struct Case
    {
        const char* name;
        QByteArray json;
        bool ok;
        int messageType;
        int resultCode;
        bool retry;
        int errorCode;
        QString errorMessage;
    };
    // Parsing fails only where there is no JSON object with a header; a missing message is fine,
    // as in "data changed". Unknown or wrongly typed values don't fail it but leave the defaults:
    // -1 for type and result, retry true, error code 0. The error code must be a whole number that
    // fits an int, so 30406.5 and 3000000000 (above 2147483647) both give 0, as does the text
    // "30406".
    const Case cases[] = {
        {"not json", "hello", false, -1, -1, true, 0, ""},
        {"empty", "", false, -1, -1, true, 0, ""},
        {"no header", R"({"message":{}})", false, -1, -1, true, 0, ""},
        {"array", "[1,2]", false, -1, -1, true, 0, ""},
        {"ok", R"({"header":{"messageType":"LoginCommandResultEvent","resultCode":"RC_OK"},"message":{}})",
         true, 1, 0, true, 0, ""},
        {"data changed",
         R"({"header":{"messageType":"LoadConversationCommandResultEvent","resultCode":"RC_OK_DATA_CHANGED"}})",
         true, 5, 1, true, 0, ""},
        {"unknown keys", R"({"header":{"messageType":"Hello","resultCode":"OK"}})", true, -1, -1, true, 0,
         ""},
        {"wrong header types", R"({"header":{"messageType":5,"resultCode":0}})", true, -1, -1, true, 0, ""},
        {"error number",
         R"({"header":{},"message":{"error":{"errorCode":30406,"retry":false,"errorMessage":"x"}}})", true,
         -1, -1, false, 30406, "x"},
        {"error as text",
         R"({"header":{},"message":{"error":{"errorCode":"30406","retry":"false","errorMessage":5}}})", true,
         -1, -1, true, 0, ""},
        {"error fraction", R"({"header":{},"message":{"error":{"errorCode":30406.5}}})", true, -1, -1, true,
         0, ""},
        {"error too large", R"({"header":{},"message":{"error":{"errorCode":3000000000}}})", true, -1, -1,
         true, 0, ""},
        {"checksums",
         R"({"header":{"messageType":"DigitalSignatureChecksumUpdateEvent"},"message":{"checksums":[1]}})",
         true, 7, -1, true, 0, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ReceivedMessage m = received(c.json);
        EXPECT_EQ(m.parseReplayMessage(), c.ok);
        EXPECT_EQ(m.messageType, c.messageType);
        EXPECT_EQ(m.resultCode, c.resultCode);
        EXPECT_EQ(m.retry, c.retry);
        EXPECT_EQ(m.errorCode, c.errorCode);
        EXPECT_EQ(m.errorMessage, c.errorMessage);
        // Comparing with "" above would also accept a null string, so this pins that both error
        // texts are non-null even after a failed parse.
        EXPECT_FALSE(m.errorMessage.isNull());
        EXPECT_FALSE(m.errorId.isNull());
    }
}

TEST(ReplayParse, ShortFramesFail)
{
    // Runs from no bytes up to 9, the complete prefix without any JSON after it. None of these may
    // be read as a message.
    for (int size = 0; size < 10; ++size)
    {
        ReceivedMessage m;
        m.frame = prefix(1).left(size);
        EXPECT_FALSE(m.parseReplayMessage()) << size;
    }
}

TEST(ReplayParse, ExportMembersTakeNumbersOrTexts)
{
    // The start time comes as a number and the end time as text, and both are taken as
    // milliseconds since the epoch in UTC. This is looser than the error code, where a text is
    // ignored.
    ReceivedMessage m = received(
        R"({"header":{"messageType":"LoadConversationCommandResultEvent","resultCode":"RC_OK","additionalMessage":"a"},)"
        R"("message":{"export":{"filename":"/exports/5d2c/rec1.zip","startTime":1000,"endTime":"2000"},)"
        R"("error":{"errorId":"E1"}}})");
    ASSERT_TRUE(m.parseReplayMessage());
    EXPECT_EQ(m.filename, "/exports/5d2c/rec1.zip");
    EXPECT_EQ(m.startTime, QDateTime::fromMSecsSinceEpoch(1000, Qt::UTC));
    EXPECT_EQ(m.endTime, QDateTime::fromMSecsSinceEpoch(2000, Qt::UTC));
    EXPECT_EQ(m.additionalMessage, "a");
    EXPECT_EQ(m.errorId, "E1");

    ReceivedMessage bare = received(R"({"header":{}})");
    ASSERT_TRUE(bare.parseReplayMessage());
    // Without an export object the file name stays null and the times invalid, so a caller can
    // tell that nothing was exported. The error texts differ here: they are empty but never null.
    EXPECT_TRUE(bare.filename.isNull());
    EXPECT_TRUE(bare.additionalMessage.isNull());
    EXPECT_FALSE(bare.startTime.isValid());
}

TEST(ReplayErrorText, KnownAndUnknownCodes)
{
    EXPECT_EQ(replayErrorText(30406),
              "Error: 30406; Message: Invalid request; analyze replay server log for further information");
    EXPECT_EQ(replayErrorText(30100), "Error: 30100; Message: Cannot load data while client isn't logged in");
    // The whole text is compared, including the space at its end.
    EXPECT_EQ(replayErrorText(32001),
              "Error: 32001; Message: RVP can only be executed for single view; current "
              "loaded view ids; analyze replay server log for further information ");
    EXPECT_EQ(replayErrorText(12345), "Error: 12345; Message: Undefined error occurred");
    EXPECT_EQ(replayErrorText(0), "Error: 0; Message: Undefined error occurred");
}

TEST(ReplayMask, PasswordsOnlyAtMessageLevel)
{
    // Masking covers the direct members of message whose name contains "password" in any case, so
    // PassWordHint is masked too. The header and nested objects keep their values. The result is
    // written anew from the parsed JSON, which is why its members come out sorted, capitals first.
    const QByteArray json =
        R"({"header":{"password":"h"},"message":{"primaryUser":"u","primaryUserPassword":"p1","observerPassword":"p2",)"
        R"("PassWordHint":"hint","nested":{"password":"deep"}}})";
    EXPECT_EQ(
        maskPasswords(json),
        QByteArray(
            R"({"header":{"password":"h"},"message":{"PassWordHint":"******","nested":{"password":"deep"},)"
            R"("observerPassword":"******","primaryUser":"u","primaryUserPassword":"******"}})"));
    // A missing message object is added as an empty one. Text that isn't JSON gives empty bytes
    // instead of being passed through unmasked.
    EXPECT_EQ(maskPasswords(R"({"header":{}})"), QByteArray(R"({"header":{},"message":{}})"));
    EXPECT_EQ(maskPasswords("not json"), QByteArray());
    EXPECT_EQ(maskPasswords(""), QByteArray());
}

TEST(ReplayMask, LoginFrameLogCopyHidesPasswords)
{
    LoginMessage m(1, "LoginCommand");
    m.primaryUserPassword = m.observerPassword = "topsecret";
    // The prefix has to be cut off first, because with it the bytes aren't JSON and the result
    // would be empty. The second check below guards against that: an empty copy contains no
    // password either.
    const QByteArray copy = maskPasswords(m.toBytes().mid(9));
    EXPECT_FALSE(copy.contains("topsecret"));
    EXPECT_TRUE(copy.contains(R"("primaryUserPassword":"******")"));
}

TEST(ReplayMask, LogExcerptCutsBetweenCharacters)
{
    // The limit counts bytes, and a text of exactly that length stays whole, without a note.
    EXPECT_EQ(replayLogExcerpt("abc", 3), QByteArray("abc"));
    EXPECT_EQ(replayLogExcerpt("abcdef", 3), QByteArray("abc ... (3 more bytes)"));
    // "é" takes two bytes: it goes whole to the cut-off part.
    EXPECT_EQ(replayLogExcerpt("ab\xC3\xA9z", 3), QByteArray("ab ... (3 more bytes)"));
    // Without a second argument the cut is at ReplayLogExcerptSize. Each x is one byte, so exactly
    // that many are kept, and the note counts the rest of the largest message, 1044480 bytes. Only
    // the total length is compared.
    EXPECT_EQ(replayLogExcerpt(QByteArray(ReplayMaxMessageSize, 'x')).size(),
              ReplayLogExcerptSize + qstrlen(" ... (1044480 more bytes)"));
}
