/*
 * Checks that Zor::Uuid works as a Qt meta type: by name, inside QVariant, through QDataStream, as
 * an argument of queued signals, and as text in a settings file. Each test first constructs a
 * TestApplication, because that registers the types the other steps rely on. UuidSender serves the
 * thread test, where it emits from a worker and the results are compared in the main thread.
 */
#include "TestApplication.h"
#include "WaitLimit.h"

#include <Zor/Vyr/UuidMetaType.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QList>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QVariant>

#include <gtest/gtest.h>

namespace
{

// Emits identifiers from whatever thread it lives in.
class UuidSender : public QObject
{
    Q_OBJECT
public:
    Q_INVOKABLE void send(int count)
    {
        // Filled by the thread that runs send(). With a count of 0 the list stays empty, and
        // value(0) then yields a null identifier where an index access would be out of range.
        QList<Zor::Uuid> ids;
        for (int i = 0; i < count; ++i)
            ids.append(Zor::Uuid::createUuid());
        sentFrom = QThread::currentThread();
        emit sent(ids, ids.value(0));
    }
    // Written by the worker and read by the test only after the worker has ended, so it needs no
    // lock.
    QThread* sentFrom = nullptr;
signals:
    void sent(QList<Zor::Uuid> ids, Zor::Uuid first);
};

TEST(UuidMetaType, NamesAndValueOperations)
{
    TestApplication app; // registers the identifier types
    const QMetaType type = QMetaType::fromType<Zor::Uuid>();
    EXPECT_STREQ(type.name(), "Zor::Uuid");
    // The short name is an alias of the same type, not a second registration; the pointer type has
    // one too.
    EXPECT_EQ(QMetaType::fromName("Uuid"), type);
    EXPECT_EQ(QMetaType::fromName("Uuid*"), QMetaType::fromType<Zor::Uuid*>());

    const Zor::Uuid a("00000000-0000-0000-0000-000000000001");
    const Zor::Uuid b("00000000-0000-0000-0000-000000000002");
    const QVariant va = QVariant::fromValue(a);
    EXPECT_TRUE(va.value<Zor::Uuid>() == a);
    EXPECT_EQ(va, QVariant::fromValue(Zor::Uuid("00000000-0000-0000-0000-000000000001")));
    EXPECT_NE(va, QVariant::fromValue(b));
    EXPECT_EQ(QVariant::compare(va, QVariant::fromValue(b)), QPartialOrdering::Less);
    EXPECT_TRUE(QVariant::fromValue(Zor::Uuid()).value<Zor::Uuid>().isNull());
    // A default-constructed meta-type value is the null identifier.
    QVariant made(type);
    EXPECT_TRUE(made.value<Zor::Uuid>().isNull());
    // Held in a variant, the identifier converts to its lower-case text.
    const Zor::Uuid upper("ABCDEF01-2345-6789-ABCD-EF0123456789");
    EXPECT_EQ(QVariant::fromValue(upper).toString(), QLatin1String("abcdef01-2345-6789-abcd-ef0123456789"));
}

TEST(UuidMetaType, DataStreamRoundTrip)
{
    TestApplication app;
    // A random, a null and a fixed identifier, so the null one has to survive the round trip as
    // well.
    QList<Zor::Uuid> ids{Zor::Uuid::createUuid(), Zor::Uuid(),
                         Zor::Uuid("ABCDEF01-2345-6789-ABCD-EF0123456789")};
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << ids << QVariant::fromValue(ids[0]);
    }
    QList<Zor::Uuid> back;
    QVariant variant;
    QDataStream in(bytes);
    in >> back >> variant;
    EXPECT_EQ(in.status(), QDataStream::Ok);
    ASSERT_EQ(back.size(), ids.size());
    for (qsizetype i = 0; i < ids.size(); ++i)
        EXPECT_TRUE(back[i] == ids[i]) << i;
    EXPECT_TRUE(variant.value<Zor::Uuid>() == ids[0]);

    // A truncated stream gives the null identifier and a failed stream, not a crash.
    QByteArray single;
    {
        QDataStream out(&single, QIODevice::WriteOnly);
        out << ids[0];
    }
    // Four bytes of length, then 36 characters of text and a terminating zero.
    ASSERT_EQ(single.size(), 4 + 37);
    // Ten bytes hold the length and just 6 of the 37 bytes it announces.
    QDataStream cut(single.left(10));
    // Starts with a real value, so a null result shows that the failed read reset it.
    Zor::Uuid partial("ABCDEF01-2345-6789-ABCD-EF0123456789");
    cut >> partial;
    EXPECT_NE(cut.status(), QDataStream::Ok);
    EXPECT_TRUE(partial.isNull());
}

TEST(UuidMetaType, ListCrossesQueuedSignalBetweenThreads)
{
    TestApplication app;
    QThread worker;
    worker.start();
    UuidSender sender;
    sender.moveToThread(&worker);
    QList<Zor::Uuid> received;
    Zor::Uuid first;
    QObject receiver;
    // The receiver lives in the main thread, so the queued lambda runs there while qWaitFor()
    // handles events, and the captured variables are touched by one thread only.
    QObject::connect(
        &sender, &UuidSender::sent, &receiver,
        [&](QList<Zor::Uuid> ids, Zor::Uuid one)
        {
            received = ids;
            first = one;
        },
        Qt::QueuedConnection);
    QSignalSpy spy(&sender, &UuidSender::sent);
    // Queued, so send() runs in the worker's event loop and not in the calling thread.
    ASSERT_TRUE(QMetaObject::invokeMethod(&sender, "send", Qt::QueuedConnection, Q_ARG(int, 5)));
    // The worker may emit before a spy's wait begins, which would then wait for a second signal:
    // wait for the queued delivery to this thread instead.
    ASSERT_TRUE(QTest::qWaitFor([&received] { return !received.isEmpty(); }, ZorTest::s_nWaitLimitMs));
    worker.quit();
    // The spy is read only after the thread has ended, when no further signal can be recorded.
    ASSERT_TRUE(worker.wait(ZorTest::s_nWaitLimitMs));
    ASSERT_EQ(spy.count(), 1);

    EXPECT_EQ(sender.sentFrom, &worker);
    const QList<Zor::Uuid> spied = spy.at(0).at(0).value<QList<Zor::Uuid>>();
    ASSERT_EQ(received.size(), 5);
    ASSERT_EQ(spied.size(), 5);
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_FALSE(received[i].isNull());
        EXPECT_TRUE(received[i] == spied[i]);
    }
    EXPECT_TRUE(first == received[0]);
}

TEST(UuidMetaType, SettingsHoldIdentifiersAsText)
{
    QTemporaryDir dir;
    const QString saved = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    {
        TestApplication app;
        app.setSettingsFileName(QStringLiteral("Ids.ini"));
        const Zor::Uuid id("ABCDEF01-2345-6789-ABCD-EF0123456789");
        // The key does not exist yet: the given default is returned and also stored, as the INI
        // file shows next.
        EXPECT_TRUE(app.setting(QStringLiteral("G/id"), id) == id);
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(QSettings(QStringLiteral("Ids.ini"), QSettings::IniFormat)
                      .value(QStringLiteral("G/id"))
                      .toString(),
                  QLatin1String("abcdef01-2345-6789-abcd-ef0123456789"));
        const Zor::Uuid other = Zor::Uuid::createUuid();
        EXPECT_TRUE(app.changeSetting(QStringLiteral("G/id"), other));
        EXPECT_TRUE(app.setting(QStringLiteral("G/id"), Zor::Uuid()) == other);
        EXPECT_TRUE(app.changeSetting(QStringLiteral("G/bad"), QVariant(QStringLiteral("no identifier"))));
        // Storing accepts any text. Reading text that is no identifier gives the null one and not
        // the default passed in, since the key exists.
        EXPECT_TRUE(app.setting(QStringLiteral("G/bad"), other).isNull());
    }
    // Leaves the temporary folder before it is deleted.
    QDir::setCurrent(saved);
}

} // namespace

#include "UuidMetaTypeTest.moc"
