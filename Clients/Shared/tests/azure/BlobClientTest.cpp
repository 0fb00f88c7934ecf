/*
 * Checks the connection string parser, the Shared Key text, the container name rules and the blob
 * client. The first three need no server; the BlobClientTest cases talk over HTTPS to one Azurite
 * that is started once for the suite. Containers made by one of these cases are therefore still
 * there for the next, while local files live in a folder of each test's own. What an upload or a
 * creation left behind is read back by a separate tool and not only by the client, so a mistake
 * the client makes both in writing and in reading still shows.
 */
#include "AzuritePeer.h"

#include <Zor/Vyr/Azure/AzureBlobClient.h>
#include <Zor/Vyr/Azure/AzureConnectionString.h>
#include <Zor/Vyr/Azure/AzureSharedKey.h>

#include <QCryptographicHash>
#include <QEventLoop>
#include <QFile>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <ostream>

// Texts in test failures as text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

using namespace Zor::Vyr::Azure;

namespace
{

// The well-formed key of the tests that need no server (64 bytes, Base64).
const char* const s_someKey =
    "c29tZSBrZXkgb2YgdGhlIHRlc3RzIHRoYXQgbmVlZCBubyBzZXJ2ZXIsIDY0IGJ5dGVzIGxvbmcgISEhISEhISE=";

// Each row is parsed once. An accepted row is compared by its endpoint and its decoded key, a
// refused one by the start of its error.
TEST(AzureConnectionString, ParsesThePartsAndRefusesWhatCannotWork)
{
    struct Case
    {
        QString text;
        // Also decides how the next field is read: true makes it the whole endpoint, false the
        // first words of the error.
        bool ok;
        QString endpoint; // or the start of the error
    };
    const QString key = QString::fromLatin1(s_someKey);
    // The accepted rows cover the default suffix, a given suffix, and part names in lower case
    // with blanks around them. In the third row BlobEndpoint replaces the address built from the
    // account name and loses its trailing slash.
    const Case cases[] = {
        {AzureAccount::connectionString(QStringLiteral("zorexport"), key), true,
         QStringLiteral("https://zorexport.blob.core.windows.net")},
        {QStringLiteral("AccountName=zorexport;AccountKey=%1;EndpointSuffix=core.chinacloudapi.cn").arg(key),
         true, QStringLiteral("https://zorexport.blob.core.chinacloudapi.cn")},
        {QStringLiteral("defaultendpointsprotocol=https; accountname=dev ;accountkey=%1;"
                        "BlobEndpoint=https://127.0.0.1:10000/dev/")
             .arg(key),
         true, QStringLiteral("https://127.0.0.1:10000/dev")},
        {QStringLiteral("AccountKey=%1").arg(key), false,
         QStringLiteral("The connection string has no AccountName")},
        {QStringLiteral("AccountName=zorexport"), false,
         QStringLiteral("The connection string has no AccountKey")},
        {QStringLiteral("AccountName=zorexport;AccountKey=not*base64!"), false,
         QStringLiteral("The account key is not valid Base64")},
        {QStringLiteral("DefaultEndpointsProtocol=http;AccountName=zorexport;AccountKey=%1").arg(key), false,
         QStringLiteral("The blob endpoint http://zorexport.blob.core.windows.net does not use https")},
        {QStringLiteral("AccountName=a/b;AccountKey=%1").arg(key), false,
         QStringLiteral("The account name 'a/b'")},
        {QStringLiteral("AccountName=x;AccountKey=%1;BlobEndpoint=not a url").arg(key), false,
         QStringLiteral("The BlobEndpoint 'not a url'")},
    };
    for (const Case& c : cases)
    {
        QString error;
        const std::optional<AzureAccount> account = AzureAccount::parse(c.text, &error);
        // An assertion that ends the test, because the branch below dereferences the account as
        // soon as c.ok is true.
        ASSERT_EQ(account.has_value(), c.ok) << c.text.toStdString() << " " << error.toStdString();
        if (c.ok)
        {
            EXPECT_EQ(account->blobEndpoint.toString(), c.endpoint);
            EXPECT_EQ(account->accountKey, QByteArray::fromBase64(s_someKey));
        }
        else
        {
            EXPECT_TRUE(error.startsWith(c.endpoint)) << error.toStdString();
            // The error may quote a part of the connection string, such as the account name a/b,
            // but must not carry the key.
            EXPECT_FALSE(error.contains(key));
        }
    }
}

// The request is given with its headers and query items out of order and in mixed case, so the
// expected text shows both the sorting and the lower-casing.
TEST(AzureSharedKey, SignsTheEncodedPathAsSentAndTheSortedDecodedQuery)
{
    SignedRequest request;
    request.method = "PUT";
    const QUrl endpoint(QStringLiteral("https://127.0.0.1:10000/dev"));
    const QByteArray path = encodedBlobPath(endpoint, QStringLiteral("calls"), QStringLiteral("a b/ä.wav"));
    EXPECT_EQ(path, QByteArray("/dev/calls/a%20b/%C3%A4.wav"));
    // The path goes into the signed text with its percent signs, the query without them:
    // YmxrLTAw%2B%3D is signed as YmxrLTAw+=. StrictMode takes the encoded text as it is and does
    // not repair it.
    request.url = QUrl::fromEncoded("https://127.0.0.1:10000" + path + "?comp=block&blockid=YmxrLTAw%2B%3D",
                                    QUrl::StrictMode);
    request.contentLength = 5;
    // The two x-ms- headers must change places and become lower case. Content-MD5 and Content-Type
    // have fixed lines of their own, so their order here does not matter.
    request.headers = {{"Content-MD5", "XUFAKrxLKna5cZ2REBfFkg=="},
                       {"X-MS-Version", "2020-10-02"},
                       {"x-ms-date", "Fri, 31 May 2024 10:00:00 GMT"},
                       {"Content-Type", "application/octet-stream"}};
    // The two empty lines after PUT stand for Content-Encoding and Content-Language, the six after
    // the content type for Date to Range. The account dev shows twice because its name is put
    // before a path that already starts with it.
    EXPECT_EQ(sharedKeyStringToSign(QStringLiteral("dev"), request),
              QByteArray("PUT\n\n\n5\nXUFAKrxLKna5cZ2REBfFkg==\napplication/octet-stream\n\n\n\n\n\n\n"
                         "x-ms-date:Fri, 31 May 2024 10:00:00 GMT\nx-ms-version:2020-10-02\n"
                         "/dev/dev/calls/a%20b/%C3%A4.wav\nblockid:YmxrLTAw+=\ncomp:block"));
    // The key signs; it never shows in the header.
    const QByteArray authorization =
        sharedKeyAuthorization(QStringLiteral("dev"), QByteArray::fromBase64(s_someKey), request);
    EXPECT_TRUE(authorization.startsWith("SharedKey dev:"));
    EXPECT_FALSE(authorization.contains(s_someKey));
}

// Each bad name breaks a rule: empty, too short, an upper-case letter, an underscore, a hyphen at
// the start or at the end, two hyphens in a row. The good names are checked without an error
// argument, so that argument has to stay optional.
TEST(AzureContainerName, FollowsTheServiceRules)
{
    for (const char* good : {"abc", "zor-export-2024", "a1b"})
        EXPECT_TRUE(BlobClient::isValidContainerName(QString::fromLatin1(good))) << good;
    for (const char* bad : {"", "ab", "Zor", "zor_export", "-zor", "zor-", "zor--x"})
    {
        QString error;
        EXPECT_FALSE(BlobClient::isValidContainerName(QString::fromLatin1(bad), &error)) << bad;
        EXPECT_FALSE(error.isEmpty());
    }
}

// Keeps one Azurite for the whole suite and gives each test an account, client options and files
// to work with. The static members outlive the single tests; m_dir does not.
class BlobClientTest : public testing::Test
{
protected:
    // A failed start is only recorded here, since the tests themselves have to report it; SetUp
    // does so with the stored text.
    static void SetUpTestSuite()
    {
        s_azurite = new ZorTest::AzuritePeer();
        s_started = s_azurite->start(&s_startError);
    }
    static void TearDownTestSuite()
    {
        delete s_azurite;
        s_azurite = nullptr;
    }
    void SetUp() override
    {
        // Ends the test before its body runs, with the reason of the failed start. Without a
        // running service the endpoint would have no usable port.
        ASSERT_TRUE(s_started) << s_startError.toStdString();
        ASSERT_TRUE(m_dir.isValid());
    }

    // An empty key means the peer's own. Another key gives the same endpoint, but signatures that
    // the service refuses. If the text does not parse, the failure is recorded and an empty
    // account comes back, so nothing throws here.
    static AzureAccount account(const QString& key = QString())
    {
        QString error;
        const std::optional<AzureAccount> parsed =
            AzureAccount::parse(s_azurite->connectionString(key), &error);
        EXPECT_TRUE(parsed.has_value()) << error.toStdString();
        return parsed.value_or(AzureAccount());
    }
    static BlobClientOptions options()
    {
        BlobClientOptions result;
        // Azurite's certificate is signed by an authority made for this run, which no system store
        // knows; the client has to be given its file.
        result.caFile = s_azurite->caFile();
        return result;
    }
    // A file of random bytes; its MD5 in hex.
    QByteArray makeFile(const QString& name, qint64 size)
    {
        // WriteOnly empties a file that is already there, so a name can be used again with a
        // smaller size. The file is closed, and its buffer written, when the method returns.
        QFile file(m_dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        QCryptographicHash md5(QCryptographicHash::Md5);
        // Data is made and written in pieces of 1 MiB, so a file of 100 MiB does not need that
        // much memory.
        QByteArray chunk(1024 * 1024, Qt::Uninitialized);
        // With size 0 the loop does not run: the file stays empty and the result is the MD5 of no
        // bytes. With 1500 there is one pass with n = 1500.
        for (qint64 left = size; left > 0;)
        {
            const qint64 n = qMin<qint64>(left, chunk.size());
            // fillRange counts 32-bit words, hence the division: 1048576 / 4 = 262144. The whole
            // chunk is filled even when less of it is written.
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(chunk.data()), chunk.size() / 4);
            file.write(chunk.constData(), n);
            // Hashes just the n bytes that were written, not the rest of the chunk.
            md5.addData(QByteArrayView(chunk.constData(), n));
            left -= n;
        }
        // Hex, as the peer's tool reports it, so the two can be compared as text.
        return md5.result().toHex();
    }
    QString path(const QString& name) const { return m_dir.filePath(name); }

    // Five minutes in milliseconds, for the calls that are not meant to run out of time.
    static constexpr int s_timeoutMs = 300000;
    static ZorTest::AzuritePeer* s_azurite;
    // Result of the one start, read by SetUp before each test.
    static bool s_started;
    static QString s_startError;
    // googletest makes a new fixture object for each test, so each gets an empty folder, which is
    // removed together with its files.
    QTemporaryDir m_dir;
};

ZorTest::AzuritePeer* BlobClientTest::s_azurite = nullptr;
bool BlobClientTest::s_started = false;
QString BlobClientTest::s_startError;

// Follows one container from missing to present. The first check needs calls-a to be absent, so no
// other test of the suite may create it.
TEST_F(BlobClientTest, ContainerExistsCreateAndAlreadyExists)
{
    BlobClient client(account(), options());
    BlobResult result = client.containerExists(QStringLiteral("calls-a"), s_timeoutMs);
    ASSERT_TRUE(result.ok) << result.error.text().toStdString();
    // ok says that the question could be answered, value is the answer: a missing container is a
    // success with the value false.
    EXPECT_FALSE(result.value);

    result = client.createContainerIfNotExists(QStringLiteral("calls-a"), s_timeoutMs);
    ASSERT_TRUE(result.ok) << result.error.text().toStdString();
    // For a creation, value tells whether this call made the container.
    EXPECT_TRUE(result.value);
    // The second creation meets 409 ContainerAlreadyExists: success, nothing created.
    result = client.createContainerIfNotExists(QStringLiteral("calls-a"), s_timeoutMs);
    ASSERT_TRUE(result.ok) << result.error.text().toStdString();
    EXPECT_FALSE(result.value);
    result = client.containerExists(QStringLiteral("calls-a"), s_timeoutMs);
    ASSERT_TRUE(result.ok);
    EXPECT_TRUE(result.value);

    QJsonObject info;
    QString error;
    ASSERT_TRUE(s_azurite->containerInfo(QStringLiteral("calls-a"), &info, &error)) << error.toStdString();
    EXPECT_TRUE(info.value(QStringLiteral("exists")).toBool());
    // isNull() is true for a JSON null but not for a field that is absent, so the tool has to
    // report publicAccess explicitly.
    EXPECT_TRUE(info.value(QStringLiteral("publicAccess")).isNull()) << "the container must stay private";

    // A name the service refuses gives its error, not success.
    result = client.createContainerIfNotExists(QStringLiteral("Not_Valid"), s_timeoutMs);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error.httpStatus, 400) << result.error.text().toStdString();
}

// Each file goes up through the client and is read back by the peer's tool, whose size and MD5
// must equal those of the local file.
TEST_F(BlobClientTest, SmallAndLargeUploadsArriveWithTheirMd5)
{
    BlobClient client(account(), options());
    ASSERT_TRUE(client.createContainerIfNotExists(QStringLiteral("uploads"), s_timeoutMs).ok);
    struct Case
    {
        QString blob;
        qint64 size;
    };
    // The sizes are 1500 bytes, none at all and 104857600 bytes. The last name holds blanks,
    // umlauts, a dash, a plus, a percent sign and a slash, which all have to survive the encoding
    // in the URL and in the signature.
    const Case cases[] = {
        {QStringLiteral("small.xml"), 1500},
        {QStringLiteral("empty.csv"), 0},
        {QStringLiteral("Anruf vom 31. Mai – Müller/ä ö ü ß + 100%.wav"), 100ll * 1024 * 1024},
    };
    for (const Case& c : cases)
    {
        const QByteArray md5 = makeFile(QStringLiteral("upload.bin"), c.size);
        const BlobResult result = client.uploadFile(QStringLiteral("uploads"), c.blob,
                                                    path(QStringLiteral("upload.bin")), s_timeoutMs);
        ASSERT_TRUE(result.ok) << c.blob.toStdString() << ": " << result.error.text().toStdString();
        QJsonObject info;
        QString error;
        ASSERT_TRUE(s_azurite->blobInfo(QStringLiteral("uploads"), c.blob, &info, &error))
            << error.toStdString();
        EXPECT_TRUE(info.value(QStringLiteral("exists")).toBool()) << c.blob.toStdString();
        // JSON numbers are read as doubles, which hold sizes of this order exactly.
        EXPECT_EQ(info.value(QStringLiteral("size")).toDouble(), double(c.size));
        EXPECT_EQ(info.value(QStringLiteral("md5")).toString().toLatin1(), md5) << c.blob.toStdString();
        // Checked besides the MD5 of the content, because a blob can arrive whole and still carry
        // no stored MD5 or a wrong one.
        EXPECT_EQ(info.value(QStringLiteral("contentMD5")).toString().toLatin1(), md5)
            << c.blob.toStdString();
        // The local file stays: deleting it is the caller's decision.
        EXPECT_TRUE(QFile::exists(path(QStringLiteral("upload.bin"))));
    }

    // Uploading again replaces the blob.
    const QByteArray md5 = makeFile(QStringLiteral("again.bin"), 10);
    // small.xml held 1500 bytes after the loop above. The MD5 of the 10 new bytes can match only
    // if nothing of the old content is left.
    ASSERT_TRUE(client
                    .uploadFile(QStringLiteral("uploads"), QStringLiteral("small.xml"),
                                path(QStringLiteral("again.bin")), s_timeoutMs)
                    .ok);
    QJsonObject info;
    QString error;
    ASSERT_TRUE(s_azurite->blobInfo(QStringLiteral("uploads"), QStringLiteral("small.xml"), &info, &error));
    EXPECT_EQ(info.value(QStringLiteral("md5")).toString().toLatin1(), md5);
}

// Each block makes a client of its own with one thing wrong: the key, the trusted authority, the
// CA file or the local file.
TEST_F(BlobClientTest, FailuresComeBackAsTextsWithoutTheKey)
{
    // A wrong key: 403 with the service's code and message.
    QByteArray wrong(64, 'k');
    // Valid Base64 of 64 bytes, the length of the peer's key, so the parser accepts it and the
    // service is the one to refuse it.
    const QString wrongKey = QString::fromLatin1(wrong.toBase64());
    {
        BlobClient client(account(wrongKey), options());
        const BlobResult result = client.createContainerIfNotExists(QStringLiteral("forbidden"), s_timeoutMs);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error.httpStatus, 403);
        // Azure says AuthenticationFailed, Azurite AuthorizationFailure; both with this message.
        EXPECT_TRUE(result.error.code.startsWith(QStringLiteral("Auth"))) << result.error.code.toStdString();
        EXPECT_TRUE(
            result.error.text().startsWith(QStringLiteral("403 ") + result.error.code +
                                           QStringLiteral(": Server failed to authenticate the request")))
            << result.error.text().toStdString();
        EXPECT_FALSE(result.error.text().contains(wrongKey));
        EXPECT_FALSE(result.error.text().contains(s_azurite->key()));
        EXPECT_EQ(result.retries, 0) << "403 is final";
        // HEAD has no body: the code comes from x-ms-error-code.
        const BlobResult head = client.containerExists(QStringLiteral("forbidden"), s_timeoutMs);
        EXPECT_FALSE(head.ok);
        EXPECT_EQ(head.error.httpStatus, 403);
        // The HEAD must give the same code as the creation above, so a caller can compare codes
        // whatever the kind of request.
        EXPECT_EQ(head.error.code, result.error.code);
    }
    // A certificate nobody vouches for: no request goes through.
    {
        // Default options do not name the peer's authority, so its certificate cannot be verified.
        BlobClient client(account(), BlobClientOptions());
        const BlobResult result = client.containerExists(QStringLiteral("calls-a"), s_timeoutMs);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error.code, QStringLiteral("TlsError")) << result.error.text().toStdString();
    }
    // A CA file that cannot be read is an error, not a silent fall-back.
    {
        BlobClientOptions bad = options();
        // The folder is new for this test, so the file does not exist. The message has to name it.
        bad.caFile = path(QStringLiteral("missing.pem"));
        BlobClient client(account(), bad);
        const BlobResult result = client.containerExists(QStringLiteral("calls-a"), s_timeoutMs);
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(result.error.message.contains(QStringLiteral("missing.pem")))
            << result.error.text().toStdString();
    }
    // A missing local file.
    {
        BlobClient client(account(), options());
        const BlobResult result = client.uploadFile(QStringLiteral("uploads"), QStringLiteral("x"),
                                                    path(QStringLiteral("nothing.wav")), s_timeoutMs);
        EXPECT_FALSE(result.ok);
        // The code tells a local fault from an answer of the service.
        EXPECT_EQ(result.error.code, QStringLiteral("FileError"));
        EXPECT_TRUE(result.error.message.contains(QStringLiteral("nothing.wav")));
    }
}

// A proxy in front of Azurite answers the first requests with errors and passes on the later ones.
// Its last argument is the number of errors: 3 in the first half, 5 in the second.
TEST_F(BlobClientTest, BusyAnswersAreTriedAgain)
{
    QProcess proxy;
    // The proxy's errors show in the test's output, while its standard output stays readable for
    // the PORT line.
    proxy.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QString d = s_azurite->folder();
    proxy.start(QStringLiteral("node"),
                {ZorTest::AzuritePeer::peersFolder() + QStringLiteral("/azurite/flaky-proxy.js"),
                 d + QStringLiteral("/server.pem"), d + QStringLiteral("/server.key"), s_azurite->caFile(),
                 QString::number(s_azurite->port()), QStringLiteral("3")});
    ASSERT_TRUE(proxy.waitForStarted(30000));
    // The port is known only once the proxy prints it, so the account cannot be built earlier.
    const QString port = ZorTest::awaitLine(proxy, "PORT ", 60000, nullptr);
    ASSERT_FALSE(port.isEmpty());

    QString error;
    // Account and key are Azurite's own, only the port differs. The certificate is made for the
    // address and not for a port, so the same CA file serves for the proxy.
    std::optional<AzureAccount> viaProxy = AzureAccount::parse(
        QStringLiteral("AccountName=%1;AccountKey=%2;BlobEndpoint=https://127.0.0.1:%3/%1")
            .arg(s_azurite->account(), s_azurite->key(), port),
        &error);
    ASSERT_TRUE(viaProxy.has_value()) << error.toStdString();
    BlobClientOptions fast = options();
    // In milliseconds; keeps the waits between the tries short.
    fast.retryDelayMs = 10;
    {
        BlobClient client(*viaProxy, fast);
        // 503, 500 and 429 first; the fourth try reaches Azurite.
        const BlobResult result = client.createContainerIfNotExists(QStringLiteral("retried"), s_timeoutMs);
        EXPECT_TRUE(result.ok) << result.error.text().toStdString();
        // Four tries are three retries, as the first try does not count as one.
        EXPECT_EQ(result.retries, 3);
    }
    // A QProcess cannot be started again while it runs, and the next start below uses the same
    // object.
    ZorTest::stopProcess(proxy);

    // With fewer tries allowed than failures, the last answer's text comes back.
    proxy.start(QStringLiteral("node"),
                {ZorTest::AzuritePeer::peersFolder() + QStringLiteral("/azurite/flaky-proxy.js"),
                 d + QStringLiteral("/server.pem"), d + QStringLiteral("/server.key"), s_azurite->caFile(),
                 QString::number(s_azurite->port()), QStringLiteral("5")});
    ASSERT_TRUE(proxy.waitForStarted(30000));
    const QString port2 = ZorTest::awaitLine(proxy, "PORT ", 60000, nullptr);
    viaProxy = AzureAccount::parse(
        QStringLiteral("AccountName=%1;AccountKey=%2;BlobEndpoint=https://127.0.0.1:%3/%1")
            .arg(s_azurite->account(), s_azurite->key(), port2));
    // One retry allows two tries. The HEAD below meets 503 and then 500, so the 500 is the answer
    // that comes back.
    fast.maxRetries = 1;
    {
        BlobClient client(*viaProxy, fast);
        const BlobResult result = client.containerExists(QStringLiteral("retried"), s_timeoutMs);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error.httpStatus, 500);
        EXPECT_EQ(result.error.code, QStringLiteral("InternalError"));
        // The answer to a HEAD has no body to take a message from, so the text ends with the
        // reason phrase of the status.
        EXPECT_EQ(result.error.text(), QStringLiteral("500 InternalError: Internal Server Error"));
        // With a body, the first line of its message.
        const BlobResult put = client.createContainerIfNotExists(QStringLiteral("retried"), s_timeoutMs);
        // This call uses up the third and fourth of the five errors, 429 and then 503, and again
        // returns the last one.
        EXPECT_EQ(put.error.text(), QStringLiteral("503 ServerBusy: Try again later."));
    }
    ZorTest::stopProcess(proxy);
}

// Starts an upload of 40 MiB and turns an event loop until the handler is called, then checks on
// which thread that was.
TEST_F(BlobClientTest, AsynchronousResultsReachTheCallersThread)
{
    BlobClient client(account(), options());
    ASSERT_TRUE(client.createContainerIfNotExists(QStringLiteral("uploads"), s_timeoutMs).ok);
    makeFile(QStringLiteral("async.bin"), 40ll * 1024 * 1024);
    QObject context;
    QEventLoop loop;
    BlobResult outcome;
    // Stays null if the handler is not called, so the thread check at the end fails as well in
    // that case.
    QThread* handlerThread = nullptr;
    client.uploadFileAsync(QStringLiteral("uploads"), QStringLiteral("async.bin"),
                           path(QStringLiteral("async.bin")), &context,
                           [&](const BlobResult& result)
                           {
                               outcome = result;
                               handlerThread = QThread::currentThread();
                               // quit() acts only on a running loop. A handler called before
                               // exec() would have no effect on it, and the loop would then run
                               // until the timer fires.
                               loop.quit();
                           });
    // Ends the wait if no result comes, so a lost result fails the test instead of hanging it.
    QTimer::singleShot(s_timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_TRUE(outcome.ok) << outcome.error.text().toStdString();
    EXPECT_EQ(handlerThread, QThread::currentThread());
}

// 64 MiB cannot be sent within the 1 ms given, so the upload has to return with Timeout while its
// work may still be under way.
TEST_F(BlobClientTest, ABlockingCallGivesUpAtItsTimeAndTheClientGoesOn)
{
    BlobClient client(account(), options());
    ASSERT_TRUE(client.createContainerIfNotExists(QStringLiteral("uploads"), s_timeoutMs).ok);
    makeFile(QStringLiteral("big.bin"), 64ll * 1024 * 1024);
    const BlobResult late = client.uploadFile(QStringLiteral("uploads"), QStringLiteral("late.bin"),
                                              path(QStringLiteral("big.bin")), 1);
    EXPECT_FALSE(late.ok);
    EXPECT_EQ(late.error.code, QStringLiteral("Timeout"));
    // Uses the same client on purpose: the abandoned upload must neither block this call nor hand
    // it its own outcome.
    const BlobResult next = client.containerExists(QStringLiteral("uploads"), s_timeoutMs);
    EXPECT_TRUE(next.ok && next.value) << next.error.text().toStdString();
}

} // namespace
