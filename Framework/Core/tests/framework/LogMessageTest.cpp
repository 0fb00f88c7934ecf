/*
 * Checks log records from the streamed value to the written line. A table compares the text a
 * record gathers for many value types; other tests look at the captured lines, the severity
 * filter, the logger named after the thread and the bridge that turns Qt's own messages into log
 * lines. A record writes its line when it is destroyed, so the tests use temporaries or a closed
 * block before they look at the capture. The severity, the thread's name and the Qt message
 * handler are shared by the whole process or thread, which is why tests set or reset them.
 */
#include "LogLineCapture.h"

#include <Zor/LogObject.h>
#include <Zor/String.h>
#include <Zor/Uuid.h>
#include <Zor/Vyr/LogMessage.h>
#include <Zor/Vyr/Logging.h>
#include <Zor/Vyr/UuidMetaType.h>

#include <QDateTime>
#include <QThread>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <climits>
#include <functional>

namespace
{

using Zor::Vyr::LogMessage;

// A record that always passes the filters (entry type error), for looking at its text.
LogMessage record()
{
    return LogMessage(nullptr, Zor::String(), Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR);
}

TEST(LogMessage, RenderingTable)
{
    // Has to come before the "variant date and uuid" case, which streams a Uuid wrapped in a
    // QVariant.
    Zor::Vyr::registerUuidMetaType();
    const QDateTime time(QDate(2024, 3, 5), QTime(14, 7, 9, 42));
    // A map holding a list, which on its own renders as ((in, (1, two))).
    QVariantMap nested{{QStringLiteral("in"), QVariantList{1, QStringLiteral("two")}}};
    struct Case
    {
        const char* name;
        // A std::function rather than a function pointer, since some of the cases capture the
        // local date or map.
        std::function<void(LogMessage&)> feed;
        QString text;
    };
    // Rules the table fixes: true is 1 and false is 0, a null C string adds nothing, a C string is
    // read as UTF-8 but a single char as Latin-1, and a floating-point value has six significant
    // digits, so 1234567.0 becomes 1.23457e+06.
    const Case cases[] = {
        {"text int bool", [](LogMessage& m) { m << "a" << 5 << true; }, QStringLiteral("a51")},
        {"utf8 bytes", [](LogMessage& m) { m << "\xc3\xa4" << QByteArray("\xc3\xb6"); },
         QStringLiteral("\u00e4\u00f6")},
        {"zor string", [](LogMessage& m) { m << Zor::String("\xc3\xbc"); }, QStringLiteral("\u00fc")},
        {"latin1", [](LogMessage& m) { m << QLatin1String("\xe9") << char('\xe9'); },
         QStringLiteral("\u00e9\u00e9")},
        {"view and char", [](LogMessage& m) { m << QStringView(u"v") << QChar(u'\u20ac'); },
         QStringLiteral("v\u20ac")},
        {"false and null text", [](LogMessage& m) { m << false << static_cast<const char*>(nullptr); },
         QStringLiteral("0")},
        {"integers",
         [](LogMessage& m)
         {
             // The expected text gives long the same limits as long long, so this case holds only
             // where long has 64 bits.
             m << short(-3) << ' ' << static_cast<unsigned short>(65535) << ' ' << INT_MIN << ' ' << UINT_MAX
               << ' ' << LONG_MIN << ' ' << ULONG_MAX << ' ' << LLONG_MIN << ' ' << ULLONG_MAX;
         },
         QStringLiteral("-3 65535 -2147483648 4294967295 -9223372036854775808 18446744073709551615 "
                        "-9223372036854775808 18446744073709551615")},
        {"doubles", [](LogMessage& m) { m << 0.1 << ' ' << 1234567.0 << ' ' << 2.5f << ' ' << -0.0001234; },
         QStringLiteral("0.1 1.23457e+06 2.5 -0.0001234")},
        {"date", [&](LogMessage& m) { m << time; }, QStringLiteral("2024/03/05 14:07:09,042")},
        {"uuid lower case", [](LogMessage& m) { m << Zor::Uuid("ABCDEF01-2345-6789-ABCD-EF0123456789"); },
         QStringLiteral("abcdef01-2345-6789-abcd-ef0123456789")},
        {"object debug text", [](LogMessage& m) { m << static_cast<const Zor::Object&>(Zor::String("x")); },
         QString::fromUtf8(Zor::String("x").toDebugString().c_str())},
        {"map",
         [](LogMessage& m) {
             // Given as b, a but expected as a, b, because a QVariantMap keeps its keys sorted.
             m << QVariant(QVariantMap{{QStringLiteral("b"), QStringLiteral("x")}, {QStringLiteral("a"), 1}});
         },
         QStringLiteral("((a, 1)(b, x))")},
        {"list",
         [](LogMessage& m) {
             m << QVariant(QVariantList{1, 2});
         },
         QStringLiteral("(1, 2)")},
        {"empty list", [](LogMessage& m) { m << QVariant(QVariantList{}); }, QStringLiteral("()")},
        {"hash",
         [](LogMessage& m) {
             // A single entry, because a hash has no fixed order to compare against.
             m << QVariant(QVariantHash{{QStringLiteral("k"), 2.5}});
         },
         QStringLiteral("((k, 2.5))")},
        {"nested",
         [&](LogMessage& m) {
             // The inner map keeps its own brackets, and the invalid QVariant adds no text but
             // still gets its separator, hence the ", )" at the end.
             m << QVariant(QVariantList{QVariant(nested), QVariant()});
         },
         QStringLiteral("(((in, (1, two))), )")},
        {"variant date and uuid",
         [&](LogMessage& m)
         {
             // A bare date in a QVariant comes out with hyphens, unlike the slashes of a streamed
             // QDateTime.
             m << QVariant(time.date()) << ' '
               << QVariant::fromValue(Zor::Uuid("ABCDEF01-2345-6789-ABCD-EF0123456789"));
         },
         QStringLiteral("2024-03-05 abcdef01-2345-6789-abcd-ef0123456789")},
        {"format characters", [](LogMessage& m) { m << "%s%n" << QStringLiteral("%d"); },
         QStringLiteral("%s%n%d")},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogMessage message = record();
        c.feed(message);
        EXPECT_EQ(message.getText(), c.text) << message.getText().toStdString();
    }
}

TEST(LogMessage, WritesOneLineThroughItsLogger)
{
    LogCapture log;
    // The temporary dies at the end of this statement, so its line is in the capture for the next
    // one.
    LogMessage(nullptr, Zor::String(), Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO) << "a" << 5 << true;
    ASSERT_EQ(log.lines().size(), 1);
    // A null logger writes under the name GLOBAL.
    EXPECT_TRUE(log.lines()[0].contains(QStringLiteral("GLOBAL")));
    EXPECT_TRUE(log.lines()[0].endsWith(QStringLiteral("a51")));

    log.clear();
    Zor::LogObject* logger = Zor::LogObject::getLogObject(Zor::String("RecordTest"));
    LogMessage(logger, Zor::String(), Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO) << "plain";
    LogMessage(logger, Zor::String("Job/42"), Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO) << "with header";
    ASSERT_EQ(log.lines().size(), 2);
    EXPECT_TRUE(log.lines()[0].contains(QStringLiteral("RecordTest")));
    EXPECT_TRUE(log.lines()[1].contains(QStringLiteral("Job/42")));
    EXPECT_TRUE(log.lines()[1].endsWith(QStringLiteral("with header")));

    // Outside text is never a format, and a line break cannot start a line of its own.
    log.clear();
    LogMessage(nullptr, Zor::String(), Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO) << "%s%n%x"
                                                                            << "\r\nE forged";
    // Here the constructor does take a format: "%d%%|%s" with 7 and "%n" gives "7%|%n". The "%n"
    // arrives as an argument and so stays plain text.
    LogMessage(nullptr, Zor::String(), Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO, "%d%%|%s", 7, "%n");
    ASSERT_EQ(log.lines().size(), 2);
    EXPECT_TRUE(log.lines()[0].contains(QStringLiteral("%s%n%x")));
    EXPECT_FALSE(log.lines()[0].contains(QLatin1Char('\n')));
    EXPECT_FALSE(log.lines()[0].contains(QLatin1Char('\r')));
    EXPECT_TRUE(log.lines()[1].endsWith(QStringLiteral("7%|%n")));
}

TEST(LogMessage, DisabledRecordFormatsAndWritesNothing)
{
    LogCapture log;
    Zor::LogModule::SetGlobalInfoSeverity(Zor::LOG_INFO);
    {
        // Trace lies below the INFO limit just set, so neither the formatted argument nor the
        // streamed values may be gathered.
        LogMessage message(nullptr, Zor::String(), Zor::LOG_TRACE, Zor::LOG_TYPE_INFO, "%s", "formatted");
        message << "streamed" << 1 << QVariant(QVariantList{1});
        EXPECT_TRUE(message.getText().isEmpty());
        // A copy keeps the decision made at construction.
        LogMessage copy(message);
        // Trace records would pass from here on, so the copy stays empty only if it does not ask
        // the filter again.
        Zor::LogModule::SetGlobalInfoSeverity(Zor::LOG_TRACE);
        copy << "later";
        EXPECT_TRUE(copy.getText().isEmpty());
    }
    // Checked after the block, since a line would be written only when the two records are
    // destroyed.
    EXPECT_TRUE(log.lines().isEmpty());
    // Warnings and errors are not filtered by the severity.
    Zor::LogModule::SetGlobalInfoSeverity(Zor::LOG_DISABLED);
    LogMessage(nullptr, Zor::String(), Zor::LOG_TRACE, Zor::LOG_TYPE_WARNING) << "warned";
    EXPECT_EQ(log.linesWith(QStringLiteral("warned")).size(), 1);
}

TEST(LogMessage, ThreadLoggerIsNamedAfterTheThread)
{
    // A thread without an object name has no logger of its own, and null is returned.
    QThread::currentThread()->setObjectName(QString());
    EXPECT_EQ(LogMessage::threadLogger(), nullptr);
    QThread::currentThread()->setObjectName(QStringLiteral("Main\u00c4"));
    Zor::LogObject* logger = LogMessage::threadLogger();
    ASSERT_NE(logger, nullptr);
    EXPECT_STREQ(logger->getName().c_str(), "Main\xc3\x84");
    // Asking for the same UTF-8 name must give the same object, not a second logger.
    EXPECT_EQ(logger, Zor::LogObject::getLogObject(Zor::String("Main\xc3\x84")));
    // Cleared again so that later tests on this thread do not log under this name.
    QThread::currentThread()->setObjectName(QString());
}

TEST(QtMessageBridge, RoutesEveryMessageType)
{
    LogCapture log;
    Zor::Vyr::Logging::Install();
    qDebug("debug %d", 1);
    qInfo("info %s", "2");
    qWarning() << "warning" << 3;
    qCritical("critical %s", "%n");
    // The message after this call must not reach the capture, so the count below is four and not
    // five.
    Zor::Vyr::Logging::Uninstall();
    qDebug("not bridged");

    const QStringList lines = log.lines();
    // An assertion that ends the test, because the lines are then read by index.
    ASSERT_EQ(lines.size(), 4) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("qDebug")) && lines[0].endsWith(QStringLiteral("debug 1")));
    EXPECT_TRUE(lines[1].contains(QStringLiteral("qInfo")) && lines[1].endsWith(QStringLiteral("info 2")));
    EXPECT_TRUE(lines[2].contains(QStringLiteral("qWarning")) &&
                lines[2].endsWith(QStringLiteral("warning 3")));
    EXPECT_TRUE(lines[3].contains(QStringLiteral("qCritical")) &&
                lines[3].endsWith(QStringLiteral("critical %n")));
}

TEST(QtMessageBridgeDeathTest, FatalWritesItsLineAndAborts)
{
    // In this style the child process starts the test program afresh instead of going on from a
    // plain fork, which matters once other threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The block runs in the child, so the capture and the installed bridge do not touch the
    // parent. The pattern is matched against what the child wrote to stderr.
    EXPECT_DEATH(
        {
            LogCapture log;
            Zor::Vyr::Logging::Install();
            // The sink's lines go to stderr so that the parent can see them.
            struct Echo : Zor::LogModule
            {
                Echo() { m_nThreshold = Zor::LOG_TRACE; }
                // Unregistered in this destructor already, because once it has finished the
                // override of Output no longer exists for the base class to call.
                ~Echo() override { unregisterSink(); }
                void Output(Zor::LogEntryType, Zor::LogSeverity, const char*, int) override
                {
                    // The length is given explicitly: s_Offset characters ahead of the message
                    // plus the s_StrLen of the message itself.
                    fprintf(stderr, "%.*s\n", s_Offset + s_StrLen, s_pBuffer);
                }
            } echo;
            qFatal("fatal %s", "end");
        },
        "qFatal.*fatal end");
}

} // namespace
