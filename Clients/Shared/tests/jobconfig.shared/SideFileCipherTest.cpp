// The side-file cipher against the published Blowfish vectors and against OpenSSL's own Blowfish
// as an independent oracle; the side-file key and its key file; the whole-file writer.

#define OPENSSL_SUPPRESS_DEPRECATED
#include "TestFolder.h"

#include <Zor/Section.h>
#include <Zor/String.h>
#include <Zor/Vyr/SideFileCipher.h>
#include <Zor/Vyr/WholeFile.h>

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <gtest/gtest.h>
#include <openssl/blowfish.h>

#include <climits>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

using namespace Zor::Vyr;

namespace
{

// fromHex() skips characters that are no hexadecimal digits without an error, so a typing slip in
// a vector shows up as a wrong length or result.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

// OpenSSL's Blowfish in ECB with the same zero padding: the oracle for the file format.
QByteArray opensslEncipher(const QByteArray& key, QByteArray plaintext)
{
    // Pads up to the next multiple of 8 and adds nothing when the length already fits: 13 bytes
    // become 16, 16 stay 16 and an empty text stays empty.
    while (plaintext.size() % 8 != 0)
        plaintext.append('\0');
    BF_KEY schedule;
    // The cut at 56 bytes belongs to the file format. Without it OpenSSL would mix further bytes
    // of the 128-byte key into its schedule and the results would differ.
    BF_set_key(&schedule, static_cast<int>(std::min<qsizetype>(key.size(), 56)),
               reinterpret_cast<const unsigned char*>(key.constData()));
    QByteArray out(plaintext.size(), '\0');
    // Each block is enciphered by itself, without chaining or a start value, so the result depends
    // on the key and the text alone.
    for (qsizetype i = 0; i < plaintext.size(); i += 8)
        BF_ecb_encrypt(reinterpret_cast<const unsigned char*>(plaintext.constData() + i),
                       reinterpret_cast<unsigned char*>(out.data() + i), &schedule, BF_ENCRYPT);
    return out;
}

// Puts the built-in key back after a test that changed the process's key.
struct BuiltInKeyAfterwards
{
    // The destructor also runs when an ASSERT leaves the test early, so later tests in the same
    // process still find the built-in key. An empty file name is what selects that key.
    ~BuiltInKeyAfterwards() { SideFileKey::use(QString(), nullptr); }
};

} // namespace

// Checks the bare block cipher in both directions with known answers, independent of the side-file
// key and of OpenSSL.
TEST(SideFileCipher, PublishedBlowfishVectors)
{
    // The key is held as bytes because two of the keys are plain text; the two blocks stay in
    // hexadecimal to be readable in the table.
    struct Vector
    {
        QByteArray key;
        const char* plain;
        const char* cipher;
    };
    // Its first 1, 3, 8 and all 24 bytes serve as keys below, which covers keys shorter than a
    // cipher word and lengths that are no multiple of 4.
    const QByteArray variableKey = hex("F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677");
    const Vector vectors[] = {
        {hex("0000000000000000"), "0000000000000000", "4EF997456198DD78"},
        {hex("FFFFFFFFFFFFFFFF"), "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
        {hex("3000000000000000"), "1000000000000001", "7D856F9A613063F2"},
        {hex("1111111111111111"), "1111111111111111", "2466DD878B963C9D"},
        {hex("0123456789ABCDEF"), "1111111111111111", "61F9C3802281B096"},
        {hex("FEDCBA9876543210"), "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
        {QByteArray("abcdefghijklmnopqrstuvwxyz"), "424C4F5746495348", "324ED0FEF413A203"},
        {QByteArray("Who is John Galt?"), "FEDCBA9876543210", "CC91732B8022F684"},
        {variableKey.left(1), "FEDCBA9876543210", "F9AD597C49DB005E"},
        {variableKey.left(3), "FEDCBA9876543210", "E9C2B70A1BC65CF3"},
        {variableKey.left(8), "FEDCBA9876543210", "E87A244E2CC85E82"},
        {variableKey, "FEDCBA9876543210", "05044B62FA52D080"},
    };
    for (const Vector& v : vectors)
    {
        SCOPED_TRACE(v.key.toHex().constData());
        SideFileCipher cipher(v.key);
        // Eight bytes in must give exactly eight out, so an extra padding block would fail here
        // too. The result is raised to capitals because the table is written that way.
        EXPECT_EQ(cipher.encipher(hex(v.plain)).toHex().toUpper(), QByteArray(v.cipher));
        // The same object deciphers after having enciphered, so neither call may leave a state
        // behind that changes the next one.
        EXPECT_EQ(cipher.decipher(hex(v.cipher)), hex(v.plain));
    }
}

// Compares whole texts with the oracle above, then pins two properties that files on disk depend
// on: independent blocks and the 56-byte limit of the key.
TEST(SideFileCipher, PaddingAndBlocksMatchOpenSSL)
{
    const QByteArray key = SideFileKey::builtIn();
    SideFileCipher cipher(key);
    // The lengths lie on and beside the block borders, where padding goes wrong first: nothing,
    // one byte, one short of a block, a full block and one over.
    for (int length : {0, 1, 7, 8, 9, 13, 16, 17, 100})
    {
        QByteArray plain;
        for (int i = 0; i < length; ++i)
            plain.append(static_cast<char>('a' + i % 26));
        const QByteArray ours = cipher.encipher(plain);
        // Integer division rounds up to whole blocks: 9 gives 16 / 8 * 8 = 16, 8 gives 15 / 8 * 8
        // = 8, and 0 gives 0.
        EXPECT_EQ(ours.size(), (length + 7) / 8 * 8) << length;
        EXPECT_EQ(ours, opensslEncipher(key, plain)) << length;
    }
    // ECB: equal plaintext blocks give equal ciphertext blocks.
    const QByteArray twice = cipher.encipher("ABCDEFGHABCDEFGH");
    EXPECT_EQ(twice.left(8), twice.mid(8));
    // Only the first 56 key bytes count.
    QByteArray otherTail = key;
    // Inverts every byte from index 56 to the end, so each of them really differs from the
    // built-in key.
    for (int i = 56; i < otherTail.size(); ++i)
        otherTail[i] = static_cast<char>(~otherTail[i]);
    EXPECT_EQ(SideFileCipher(otherTail).encipher("some text"), cipher.encipher("some text"));
    QByteArray otherHead = key;
    // Index 55 is the last byte that counts. Together with the check above, this fixes the limit
    // at exactly 56.
    otherHead[55] = static_cast<char>(~otherHead[55]);
    EXPECT_NE(SideFileCipher(otherHead).encipher("some text"), cipher.encipher("some text"));
}

// Compares fixed bytes of the key, since a round trip would still succeed if the key had changed.
TEST(SideFileCipher, BuiltInKeyIsStable)
{
    const QByteArray key = SideFileKey::builtIn();
    EXPECT_EQ(key.size(), 128);
    QByteArray current;
    // Expects that no key file is in force, which is why the tests that set one restore the
    // built-in key at their end.
    ASSERT_TRUE(SideFileKey::current(&current));
    EXPECT_EQ(current, key);
    // Files written by an earlier build must stay readable: the key's value never changes.
    EXPECT_EQ(key.left(16).toHex(), QByteArray("f8c85c76c3599fbfb9987736cb6f44f7"));
    EXPECT_EQ(key.right(16).toHex(), QByteArray("fa5a8dc979a054118ecce33bedb358e5"));
}

// Follows the whole reading path, from the file through deciphering and cutting the padding to the
// parsed tree. The file comes from OpenSSL and not from encryptToFile(), so an error shared by
// both directions of our cipher cannot hide.
TEST(SideFileCipher, FileEncipheredByOpenSSLReadsAsTree)
{
    ZorTest::TestFolder folder;
    ASSERT_TRUE(folder.isValid());
    const QByteArray text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<Configuration>\n"
        "\t<Connection Password=\"p&amp;ss\" ProxyPassword=\"pr\xc3\xb6xy\">\n"
        "\t\t<Jobs>\n"
        "\t\t\t<Job SharePassword=\"s3cret\" JobID=\"0f8fad5b-d9cb-469f-a165-70867728950e\"/>\n"
        "\t\t</Jobs>\n"
        "\t</Connection>\n"
        "</Configuration>\n";
    ASSERT_TRUE(folder.write("Config.xml.password", opensslEncipher(SideFileKey::builtIn(), text)));

    const QByteArray deciphered = decryptFromFile(folder.path("Config.xml.password"));
    // decryptFromFile() leaves the zero padding in place, so the size is that of the file;
    // sideFileText() is the step that removes it.
    EXPECT_EQ(deciphered.size(), (text.size() + 7) / 8 * 8);
    EXPECT_EQ(sideFileText(deciphered), text);

    Zor::Section root;
    // The text has to go through sideFileText() first, as the parser should get the document
    // without the zero bytes behind it.
    ASSERT_TRUE(root.ReadFromString(Zor::String(sideFileText(deciphered).constData()), true,
                                    Zor::Section::s_defaultReadCharset, Zor::String::s_defaultCharset));
    // Reading through a const reference keeps the lookups below from altering the tree that was
    // just parsed.
    const Zor::Section& constRoot = root;
    EXPECT_STREQ(constRoot.getSectionName().c_str(), "Configuration");
    const Zor::Section& connection = constRoot["Connection"];
    // Square brackets step into a child section and round ones read an attribute. The stored
    // "&amp;" comes back as "&", and the two UTF-8 bytes of the next value come back unchanged.
    EXPECT_STREQ(connection("Password").getString().c_str(), "p&ss");
    EXPECT_STREQ(connection("ProxyPassword").getString().c_str(), "pr\xc3\xb6xy");
    EXPECT_STREQ(connection["Jobs"]["Job"]("SharePassword").getString().c_str(), "s3cret");
}

// Reuses one path for several writes, so the later steps also show that a write replaces what was
// there before.
TEST(SideFileCipher, FileRoundTripAndOddFiles)
{
    ZorTest::TestFolder folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.path("Config.xml.oauth");

    // 13 bytes: 16 on disk, the last three deciphered as zero; the text comes back whole.
    ASSERT_TRUE(encryptToFile(path, "thirteen byte"));
    // Compares the bytes on disk with the oracle, because reading back alone would not prove the
    // format.
    EXPECT_EQ(folder.read("Config.xml.oauth"), opensslEncipher(SideFileKey::builtIn(), "thirteen byte"));
    const QByteArray back = decryptFromFile(path);
    // The length is given because the text holds zero bytes; without it the array would end at the
    // first one.
    EXPECT_EQ(back, QByteArray("thirteen byte\0\0\0", 16));
    EXPECT_EQ(sideFileText(back), QByteArray("thirteen byte"));
    // Written whole and for the group only.
    struct stat info;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    // Masks out the bits for all others: reading, writing and executing must each be off.
    EXPECT_EQ(info.st_mode & 0007, 0u);

    // A zero byte inside the text ends it.
    ASSERT_TRUE(encryptToFile(path, QByteArray("before\0after", 12)));
    EXPECT_EQ(sideFileText(decryptFromFile(path)), QByteArray("before"));

    // An empty plaintext writes an empty file and reports false; an empty file reads as nothing.
    EXPECT_FALSE(encryptToFile(path, QByteArray()));
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(QFileInfo(path).size(), 0);
    EXPECT_TRUE(decryptFromFile(path).isEmpty());
    // A missing file and an empty one give the same empty result, so a caller cannot tell them
    // apart by it.
    EXPECT_TRUE(decryptFromFile(folder.path("missing.oauth")).isEmpty());

    // A truncated file deciphers as if completed with zero bytes.
    const QByteArray full = opensslEncipher(SideFileKey::builtIn(), "0123456789abcdef");
    // 13 of 16 bytes leave the first block whole and 5 bytes of the second.
    ASSERT_TRUE(folder.write("cut", full.left(13)));
    QByteArray completed = full.left(13);
    completed.append(3, '\0');
    const QByteArray cut = decryptFromFile(folder.path("cut"));
    EXPECT_EQ(cut.size(), 16);
    // Blocks do not depend on each other, so the damage stays in the second one, which is compared
    // with the deciphered completed bytes and not with the original text.
    EXPECT_EQ(cut.left(8), QByteArray("01234567"));
    EXPECT_EQ(cut, SideFileCipher(SideFileKey::builtIn()).decipher(completed));
}

// Goes through accepted and refused files in one process, then shows that the side files are
// enciphered under whichever key is in force.
TEST(SideFileKey, KeyFileReplacesBuiltInKey)
{
    // Declared before the folder and so destroyed after it: the key files are removed first, then
    // the built-in key returns.
    BuiltInKeyAfterwards restore;
    ZorTest::TestFolder folder;
    ASSERT_TRUE(folder.isValid());
    // The bytes run 3, 10, 17 and so on, wrapping at 256. As 7 is odd all 128 differ, so a swapped
    // or lost byte would change the key.
    QByteArray raw;
    for (int i = 0; i < 128; ++i)
        raw.append(static_cast<char>(i * 7 + 3));

    struct Case
    {
        const char* name;
        QByteArray content;
        mode_t mode;
        bool accepted;
        // A part of the expected message; empty for accepted files, where it is not looked at.
        const char* reason;
    };
    // The accepted files come first, so the refusals show that a bad file also ends the use of a
    // good key. "short" is refused although 56 bytes would fill the cipher, and "long" has 256
    // bytes like the hexadecimal form but is not made of digits.
    const Case cases[] = {
        {"raw", raw, 0640, true, ""},
        {"hex", raw.toHex() + "\n", 0600, true, ""},
        {"HEX", "  " + raw.toHex().toUpper() + "\r\n", 0640, true, ""},
        {"world-readable", raw, 0644, false, "others may read or write it (mode 0644)"},
        {"world-writable", raw, 0662, false, "others may read or write it"},
        {"short", raw.left(56), 0640, false, "exactly 128 bytes or 256 hexadecimal digits"},
        {"long", raw + raw, 0640, false, "exactly 128 bytes"},
        {"bad-hex", raw.toHex().replace(0, 1, "g"), 0640, false, "hexadecimal"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(folder.write(c.name, c.content, c.mode));
        QString error;
        EXPECT_EQ(SideFileKey::use(folder.path(c.name), &error), c.accepted) << error.toStdString();
        QByteArray current;
        // A refused file leaves no current key at all, neither the one accepted before it nor the
        // built-in one.
        EXPECT_EQ(SideFileKey::current(&current), c.accepted);
        if (c.accepted)
        {
            EXPECT_EQ(current, raw);
            EXPECT_EQ(SideFileKey::keyFile(), folder.path(c.name));
        }
        else
        {
            EXPECT_TRUE(error.contains(folder.path(c.name))) << error.toStdString();
            EXPECT_TRUE(error.contains(QString::fromLatin1(c.reason))) << error.toStdString();
            // The error never shows the key.
            EXPECT_FALSE(error.contains(QString::fromLatin1(raw.toHex().left(16)), Qt::CaseInsensitive));
        }
    }
    QString error;
    EXPECT_FALSE(SideFileKey::use(folder.path("missing"), &error));
    EXPECT_FALSE(SideFileKey::use(folder.path(QString()), &error)) << "a folder is no key file";

    // Side files follow the key: enciphered under the file's key, unreadable with the built-in one.
    ASSERT_TRUE(SideFileKey::use(folder.path("raw"), &error));
    ASSERT_TRUE(encryptToFile(folder.path("side"), "keyed text"));
    EXPECT_EQ(folder.read("side"), opensslEncipher(raw, "keyed text"));
    ASSERT_TRUE(SideFileKey::use(QString(), &error));
    EXPECT_NE(sideFileText(decryptFromFile(folder.path("side"))), QByteArray("keyed text"));
}

// Guards against side files being written under a key other than the configured one after its file
// was refused.
TEST(SideFileKey, RefusedKeyFileStopsSideFiles)
{
    BuiltInKeyAfterwards restore;
    ZorTest::TestFolder folder;
    ASSERT_TRUE(folder.isValid());
    // Written while the built-in key is in force, so the empty result further down can only come
    // from the refusal and not from a wrong key.
    ASSERT_TRUE(encryptToFile(folder.path("side"), "readable"));
    // 128 bytes are a valid length, so the mode is the one thing wrong with this file.
    ASSERT_TRUE(folder.write("open-key", QByteArray(128, 'k'), 0644));
    QString error;
    ASSERT_FALSE(SideFileKey::use(folder.path("open-key"), &error));
    // No silent fall-back to the built-in key: nothing is read, nothing is written.
    EXPECT_TRUE(decryptFromFile(folder.path("side")).isEmpty());
    const QByteArray before = folder.read("side");
    QString writeError;
    EXPECT_FALSE(encryptToFile(folder.path("side"), "other", &writeError));
    EXPECT_FALSE(writeError.isEmpty());
    // The refusal must come before the file is touched, or the old content would be lost without a
    // replacement.
    EXPECT_EQ(folder.read("side"), before);
}

// Either the old content or the new one stands under the name, with nothing left beside it, both
// after a failed write and after a good one.
TEST(WholeFile, FailedWriteLeavesOldFileAndNoTemporary)
{
    ZorTest::TestFolder folder;
    ASSERT_TRUE(folder.isValid());
    const QByteArray old = "<Configuration/>\n";
    ASSERT_TRUE(folder.write("Config.xml", old, 0640));

    // A file-size limit makes the write fail part-way, for root as for anybody.
    struct rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // SIGXFSZ ends the process by default. Ignored, it lets the write return an error instead,
    // which is the path to be tested.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Lowers the soft limit alone, which any user may raise again up to the unchanged hard limit.
    // 4096 lies well below the 100000 bytes written next.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    QString error;
    // The limit holds for the whole process, so the result is only stored here; limit and handler
    // are put back before anything is reported.
    const bool written = writeWholeFile(folder.path("Config.xml"), QByteArray(100000, 'x'), &error);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(written);
    EXPECT_TRUE(error.contains(folder.path("Config.xml"))) << error.toStdString();
    EXPECT_EQ(folder.read("Config.xml"), old);
    // Hidden files have to be listed, because the temporary's name starts with a dot and would
    // otherwise go unnoticed.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Config.xml"});

    // A good write replaces the content and keeps the group's bits, never others'.
    ASSERT_EQ(::chmod(QFile::encodeName(folder.path("Config.xml")).constData(), 0664), 0);
    ASSERT_TRUE(writeWholeFile(folder.path("Config.xml"), "new", &error)) << error.toStdString();
    EXPECT_EQ(folder.read("Config.xml"), QByteArray("new"));
    struct stat info;
    ASSERT_EQ(::stat(QFile::encodeName(folder.path("Config.xml")).constData(), &info), 0);
    // 0664 becomes 0660: owner and group keep their bits from the replaced file, the others lose
    // theirs.
    EXPECT_EQ(info.st_mode & 0777, 0660u);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Config.xml"});
}

namespace
{
// The names made in the folder while `write` runs.
QStringList namesCreatedDuring(const QString& folder, const std::function<void()>& write)
{
    // Without IN_NONBLOCK the last read below would wait for ever; with it the read fails once the
    // queue is empty and so ends the loop.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(watch, 0);
    // The watch has to stand before write() runs. A rename is reported as a move and not as
    // IN_CREATE, so a finished file moved into place does not appear in the list.
    EXPECT_GE(::inotify_add_watch(watch, QFile::encodeName(folder).constData(), IN_CREATE), 0);
    write();
    QStringList names;
    // Aligned because the events are read in place, and large enough for 64 of them with the
    // longest name.
    alignas(struct inotify_event) char buffer[64 * (sizeof(struct inotify_event) + NAME_MAX + 1)];
    for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;)
        for (char* p = buffer; p < buffer + n;)
        {
            const auto* event = reinterpret_cast<const struct inotify_event*>(p);
            names.append(QFile::decodeName(event->name));
            // The name is padded with zero bytes and len counts them, so the step uses len and not
            // the length of the text.
            p += sizeof(struct inotify_event) + event->len;
        }
    ::close(watch);
    return names;
}

// Sets access and modification time alike, so many seconds before now; 0 means just written.
bool setAge(const QString& path, int seconds)
{
    const time_t then = ::time(nullptr) - seconds;
    const struct utimbuf times = {then, then};
    return ::utime(QFile::encodeName(path).constData(), &times) == 0;
}
} // namespace

// Looks at the temporary while it exists, through the folder's events, since nothing of it is left
// to see after the write.
TEST(WholeFile, TemporaryIsNamedOursAndFitsBesideALongName)
{
    ZorTest::TestFolder folder;
    ASSERT_TRUE(folder.isValid());
    // 255 bytes, two-byte characters across the place where the temporary name is cut.
    const QString longName = QString(120, QChar(0x00E9)) + QStringLiteral("-1234567890.xml");
    ASSERT_EQ(QFile::encodeName(longName).size(), 255);
    for (const QString& name : {QStringLiteral("Config.xml"), longName})
    {
        QString error;
        const QStringList created = namesCreatedDuring(
            folder.path(),
            [&] { EXPECT_TRUE(writeWholeFile(folder.path(name), "data", &error)) << error.toStdString(); });
        // Exactly one name is made, the temporary. Writing straight to the final name would list
        // that name instead and fail the next check.
        ASSERT_EQ(created.size(), 1) << created.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(isWholeFileTemporaryName(created.first())) << created.first().toStdString();
        // left(20) takes "Config.xml" whole, as it is shorter, and 20 whole characters of the long
        // name.
        EXPECT_TRUE(created.first().startsWith(QLatin1Char('.') + name.left(20)));
        EXPECT_EQ(folder.read(name), QByteArray("data"));
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
        // Empties the folder, so that the listing in the next round holds one file again.
        ASSERT_TRUE(QFile::remove(folder.path(name)));
    }
}

// What decides is the exact form of the name, a regular file and the lock; age does not, in either
// direction.
TEST(WholeFile, SweepTakesOnlyOurTemporariesThatNoWriterHolds)
{
    ZorTest::TestFolder folder;
    ASSERT_TRUE(folder.isValid());
    struct Case
    {
        const char* name;
        int ageSeconds;
        bool held;
        bool removed;
    };
    // The suffix after ".zor-write-" has exactly six characters and ends the name, so five
    // characters or a further extension make it somebody else's file, as does a missing leading
    // dot.
    const Case cases[] = {
        {".Config.xml.zor-write-Ab12Cd", 3600, false, true},
        // Killed a moment ago: the sweep after a quick restart takes it too.
        {".Config.xml.password.zor-write-000000", 0, false, true},
        // Writers at work, a long one and one that has just begun.
        {".Global.xml.zor-write-Held00", 3600, true, false},
        {".Global.xml.zor-write-Fresh0", 0, true, false},
        // Names of others.
        {"Config.xml.Ab12Cd", 3600, false, false},
        {".Config.xml.zor-write-Ab12C", 3600, false, false},
        {".Config.xml.zor-write-Ab12Cd.bak", 3600, false, false},
        {"Config.xml.zor-write-Ab12Cd", 3600, false, false},
        {".zor-download-0123456789abcdef.part", 3600, false, false},
    };
    // The descriptors must stay open, because closing one gives up its lock.
    std::vector<int> holders;
    for (const Case& c : cases)
    {
        ASSERT_TRUE(folder.write(QLatin1String(c.name), "partial", 0660));
        ASSERT_TRUE(setAge(folder.path(QLatin1String(c.name)), c.ageSeconds));
        if (c.held)
        {
            // flock() locks belong to the opened file and not to the process, so the sweep, which
            // opens the file anew, meets this lock although both run in one process.
            const int fd = ::open(QFile::encodeName(folder.path(QLatin1String(c.name))).constData(), O_RDWR);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
            holders.push_back(fd);
        }
    }
    // A folder and a link of our name are no files of ours.
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral(".dir.zor-write-Ab12Cd")));
    // The link points to a file that exists in this folder, so a sweep that followed it would find
    // a regular file.
    ASSERT_EQ(::symlink("Config.xml.Ab12Cd",
                        QFile::encodeName(folder.path(QStringLiteral(".link.zor-write-Ab12Cd"))).constData()),
              0);

    // The two are the first rows of the table, one an hour old and one new.
    EXPECT_EQ(removeWholeFileLeftovers(folder.path()), 2);
    for (const Case& c : cases)
        EXPECT_EQ(QFileInfo::exists(folder.path(QLatin1String(c.name))), !c.removed) << c.name;
    EXPECT_TRUE(QFileInfo(folder.path(QStringLiteral(".dir.zor-write-Ab12Cd"))).isDir());
    // isSymLink() looks at the link itself, so this shows that the link is still there and not
    // just its target.
    EXPECT_TRUE(QFileInfo(folder.path(QStringLiteral(".link.zor-write-Ab12Cd"))).isSymLink());
    for (const int fd : holders)
        ::close(fd);
    // Once their writers are gone, the held ones are leftovers too.
    EXPECT_EQ(removeWholeFileLeftovers(folder.path()), 2);
    EXPECT_FALSE(QFileInfo::exists(folder.path(QStringLiteral(".Global.xml.zor-write-Held00"))));
}
