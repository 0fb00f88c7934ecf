#include "output/ExportFileNames.h"
#include "OutputFixtures.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Zor::Vyr;
using FerrowTest::RecordArena;

namespace
{

const QString Id = QStringLiteral("5f0c2a7e-1b2c-4d3e-8f90-a1b2c3d4e5f6");

// A conversation with the fields the file-name cases use.
zor__conversation* conversation(RecordArena& arena, time_t start = FerrowTest::SummerStart)
{
    auto* c = arena.make<zor__conversation>();
    c->conversationId = arena.text(Id.toStdString());
    c->startTime = arena.time(start);
    c->initiatorId = arena.text("p1");
    auto* p = arena.make<zor__participant>();
    p->participantId = arena.text("p1");
    p->phoneNumber = arena.text("+49 30:111");
    p->participantName = arena.text("Miller, Anna");
    c->participants = {p};
    c->customerID = arena.text("");
    return c;
}

TimeSettings utc()
{
    return TimeSettings{};
}

QString name(const zor__conversation& c, const QString& fields, const QString& folder,
             const FileNameRules& rules = FileNameRules(), const OutputLog& log = {})
{
    ExportFileNames names(ExportLocation{folder, QString(), fields, false}, log);
    const FieldValues values(c, utc(), QStringLiteral("yyyy-MM-ddTHH:mm:ss"), FerrowTest::testLabel);
    return names.exportFileName(values, Id, rules);
}

} // namespace

TEST(ExportFileName, IsBuiltFromTheFieldsWithTheConversationIdLast)
{
    QTemporaryDir dir;
    RecordArena arena;
    const zor__conversation& c = *conversation(arena);
    struct Case
    {
        const char* fields;
        QString expected;
    };
    const Case cases[] = {
        {"", Id},
        {"ConversationID", Id},
        // Blanks and colons become "-"; the start time's colons too.
        {"CallerPhone,StartTime", QStringLiteral("+49-30-111_2024-05-31T16-00-00_") + Id},
        // The id where the list puts it, not a second time.
        {"ConversationID,CallerLastName", Id + QStringLiteral("_Miller")},
        // Empty values (an empty customer id, an unknown key, an empty piece) add no "_".
        {"CustomerID,NoSuchKey,,CallerFirstName", QStringLiteral("Anna_") + Id},
    };
    for (const Case& test : cases)
        EXPECT_EQ(name(c, QString::fromLatin1(test.fields), dir.path()), test.expected) << test.fields;
}

TEST(ExportFileName, ReplacesForbiddenAndControlCharacters)
{
    QTemporaryDir dir;
    RecordArena arena;
    zor__conversation& c = *conversation(arena);
    c.transactionID =
        arena.text(std::string("a:b*c?d\"e<f>g|h%i'j\\k/l m\x01n\x7Fo\tp\x00q", 33) + "\xC2\x85r");
    FileNameRules rules;
    rules.invalidCharReplacement = QStringLiteral("~");
    rules.emptyReplacement = QStringLiteral("+");
    EXPECT_EQ(name(c, QStringLiteral("TransactionID"), dir.path(), rules),
              QStringLiteral("a~b~c~d~e~f~g~h~i~j~k~l+m~n~o~p~q~r_") + Id);
}

TEST(ExportFileName, WhenNoFieldGivesAValueTheCurrentIdIsTheName)
{
    QTemporaryDir dir;
    RecordArena arena;
    zor__conversation& c = *conversation(arena);
    c.conversationId = nullptr;
    EXPECT_EQ(name(c, QStringLiteral("CustomerID"), dir.path()), Id);
}

TEST(ExportFileName, ReplacementsThatHoldAPathSeparatorOrNulAreRefused)
{
    FerrowTest::LogCapture log;
    for (const QString& refused : {QStringLiteral("/"), QStringLiteral("a/b"), QStringLiteral("\\"),
                                   QString(QChar(0)), QStringLiteral("x") + QChar(0)})
    {
        log.clear();
        const OutputSettingLookup ini = [&](const QString& key, const QString& fallback)
        { return key.startsWith(QLatin1String("FileExport/")) ? refused : fallback; };
        const FileNameRules rules = FileNameRules::read(ini, OutputLog{});
        EXPECT_EQ(rules.invalidCharReplacement, QStringLiteral("-"));
        EXPECT_EQ(rules.emptyReplacement, QStringLiteral("-"));
        EXPECT_EQ(log.linesWith(QStringLiteral("FileExport/InvalidCharReplacement")).size(), 1);
        EXPECT_EQ(log.linesWith(QStringLiteral("FileExport/EmptyReplacement")).size(), 1);
    }
    const OutputSettingLookup ini = [](const QString& key, const QString& fallback)
    {
        if (key == QLatin1String("FileExport/InvalidCharReplacement"))
            return QStringLiteral("..");
        if (key == QLatin1String("ExportOptions/MaxFileSize"))
            return QStringLiteral("120");
        return fallback;
    };
    const FileNameRules rules = FileNameRules::read(ini, OutputLog{});
    EXPECT_EQ(rules.invalidCharReplacement, QStringLiteral(".."));
    EXPECT_EQ(rules.maxFileSize, 120);
    EXPECT_EQ(ExportFileNames::csvInvalidCharReplacement(
                  [](const QString&, const QString&) { return QStringLiteral("/"); }, OutputLog{}),
              QStringLiteral("_"));
}

TEST(ExportFileName, ALongNameStaysOneComponentWithRoomForItsExtension)
{
    QTemporaryDir dir;
    RecordArena arena;
    zor__conversation& c = *conversation(arena);
    constexpr int limit = ExportFileNames::MaxNameComponentBytes - ExportFileNames::ReservedNameBytes;
    FileNameRules rules;
    rules.maxFileSize = 100000; // only the component limit applies here
    struct Case
    {
        std::string value;
        const char* what;
    };
    const Case cases[] = {
        {std::string(400, 'a'), "ASCII"},
        {[]
         {
             std::string s;
             for (int i = 0; i < 200; ++i)
                 s += "\xC3\xA9"; // é, two bytes
             return s;
         }(),
         "two-byte characters"},
        {[]
         {
             std::string s = "a";
             for (int i = 0; i < 100; ++i)
                 s += "\xF0\x9F\x98\x80"; // an emoji, a surrogate pair in UTF-16
             return s;
         }(),
         "four-byte characters"},
    };
    for (const Case& test : cases)
    {
        c.transactionID = arena.text(test.value);
        const QString result = name(c, QStringLiteral("TransactionID"), dir.path(), rules);
        const QByteArray bytes = result.toUtf8();
        EXPECT_LE(bytes.size(), limit) << test.what;
        EXPECT_GT(bytes.size(), limit - 4) << test.what;
        EXPECT_TRUE(QString::fromUtf8(bytes).toUtf8() == bytes) << test.what;
        EXPECT_FALSE(result.back().isHighSurrogate()) << test.what;
        // The longest extension and a temporary file's suffix still fit one component.
        QFile file(QDir(dir.path()).filePath(result + QStringLiteral(".chat.xml.XXXXXX")));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << test.what << ": " << file.errorString().toStdString();
        QFile package(QDir(dir.path())
                          .filePath(result + QLatin1Char('.') +
                                    QString(ExportFileNames::MaxPackageSuffixLength, QLatin1Char('x')) +
                                    QStringLiteral(".XXXXXX")));
        EXPECT_TRUE(package.open(QIODevice::WriteOnly))
            << test.what << ": " << package.errorString().toStdString();
    }
}

TEST(ExportFileName, APathLongerThanMaxFileSizeLosesTheEndOfItsNameOnce)
{
    QTemporaryDir dir;
    RecordArena arena;
    zor__conversation& c = *conversation(arena);
    c.transactionID = arena.text(std::string(100, 'x'));
    FileNameRules rules;
    const QString folder = QFileInfo(dir.path()).absoluteFilePath();
    rules.maxFileSize = static_cast<int>(folder.size()) + 1 + 50;

    int folderCalls = 0;
    FerrowTest::LogCapture log;
    ExportFileNames names(
        ExportLocation{dir.path(), QStringLiteral("YMD"), QStringLiteral("TransactionID"), false},
        OutputLog{},
        [&](const QString& path)
        {
            ++folderCalls;
            return makeSharedFolders(path);
        });
    rules.maxFileSize += 11; // the date folders "/2024/05/31"
    const FieldValues values(c, utc(), QStringLiteral("yyyy-MM-ddTHH:mm:ss"), FerrowTest::testLabel);
    const QString result = names.exportFileName(values, Id, rules);
    EXPECT_EQ(result, QString(50, QLatin1Char('x')));
    EXPECT_EQ(names.exportSubDirectory(c, result).size(), rules.maxFileSize);
    // The folders were made once, not once per character taken away.
    EXPECT_EQ(folderCalls, 1);
    const QStringList lines = log.linesWith(QStringLiteral("is too long and was shortened to"));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().contains(
        QStringLiteral("Original file name '") + folder + QStringLiteral("/2024/05/31/") +
        QString(100, QLatin1Char('x')) + QLatin1Char('_') + Id +
        QStringLiteral("' is too long and was shortened to '") + result + QLatin1Char('\'')))
        << lines.first().toStdString();
}

TEST(ExportFileName, AFolderLongerThanTheLimitKeepsTheWholeName)
{
    QTemporaryDir dir;
    RecordArena arena;
    const zor__conversation& c = *conversation(arena);
    FileNameRules rules;
    rules.maxFileSize = 5;
    FerrowTest::LogCapture log;
    EXPECT_EQ(name(c, QString(), dir.path(), rules), Id);
    EXPECT_EQ(log.linesWith(QStringLiteral("leaves no room for a file name")).size(), 1);
}

TEST(ExportSubDirectory, DateFoldersFollowTheLetters)
{
    FerrowTest::ScopedTimeZone berlin("Europe/Berlin");
    QTemporaryDir dir;
    const QString root = QFileInfo(dir.path()).absoluteFilePath();
    RecordArena arena;
    // 2023-12-31T23:30:00Z is already 2024 in Berlin.
    const time_t newYear = 1704065400;
    struct Case
    {
        const char* letters;
        time_t start;
        const char* folders;
    };
    const Case cases[] = {
        {"YMD", FerrowTest::SummerStart, "/2024/05/31"},
        {"DMY", FerrowTest::SummerStart, "/2024/05/31"}, // always year, month, day, hour
        {"YMDI", FerrowTest::SummerStart, "/YEAR_2024/MONTH_05/DAY_31"},
        {"H", FerrowTest::SummerStart, "/16"},
        {"HL", FerrowTest::SummerStart, "/18"},
        {"IH", FerrowTest::WinterStart, "/HOUR_08"},
        {"Y", newYear, "/2023"},
        {"YL", newYear, "/2024"},
        {"ymd", FerrowTest::SummerStart, ""}, // upper case letters only
        {"", FerrowTest::SummerStart, ""},
        {"YMD", 0, ""},
        {"YMD", -5, ""},
    };
    for (const Case& test : cases)
    {
        zor__conversation* c = conversation(arena, test.start);
        ExportFileNames names(
            ExportLocation{dir.path(), QString::fromLatin1(test.letters), QString(), false});
        const QString expected = root + QString::fromLatin1(test.folders);
        EXPECT_EQ(names.exportFolder(*c), expected) << test.letters;
        EXPECT_EQ(names.exportSubDirectory(*c, QStringLiteral("n")), expected + QStringLiteral("/n"))
            << test.letters;
        EXPECT_TRUE(QFileInfo(expected).isDir()) << test.letters;
    }
    zor__conversation* without = conversation(arena);
    without->startTime = nullptr;
    EXPECT_EQ(ExportFileNames(ExportLocation{dir.path(), QStringLiteral("YMD"), QString(), false})
                  .exportFolder(*without),
              root);
}

TEST(ExportSubDirectory, NewFoldersAreGroupSharedAndAFailureFallsBackToTheExportFolder)
{
    const mode_t oldMask = ::umask(077);
    QTemporaryDir dir;
    RecordArena arena;
    const zor__conversation& c = *conversation(arena);
    ExportFileNames names(ExportLocation{dir.path(), QStringLiteral("YM"), QString(), false});
    const QString folder = names.exportFolder(c);
    ::umask(oldMask);
    for (const QString& path : {folder, QFileInfo(folder).absolutePath()})
    {
        struct stat info;
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 02770u) << path.toStdString();
    }

    // A file where the year folder should be: the file goes into the export folder itself.
    QTemporaryDir other;
    QFile blocker(QDir(other.path()).filePath(QStringLiteral("2024")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ExportFileNames blocked(ExportLocation{other.path(), QStringLiteral("YM"), QString(), false});
    EXPECT_EQ(blocked.exportFolder(c), QFileInfo(other.path()).absoluteFilePath());
}

TEST(ExportSubDirectory, ANetworkPathUsesBackslashes)
{
    RecordArena arena;
    const zor__conversation& c = *conversation(arena);
    QStringList made;
    ExportFileNames names(
        ExportLocation{QStringLiteral("\\\\server\\share\\export"), QStringLiteral("YM"), QString(), true},
        OutputLog{},
        [&](const QString& folder)
        {
            made.append(folder);
            return true;
        });
    EXPECT_EQ(names.exportSubDirectory(c, QStringLiteral("name.xml")),
              QStringLiteral("\\\\server\\share\\export\\2024\\05\\name.xml"));
    EXPECT_EQ(made.size(), 1);
}

TEST(InvalidCharReplacement, CleansCsvFileNames)
{
    EXPECT_EQ(ExportFileNames::invalidCharReplacement(QStringLiteral("a b.c"), QStringLiteral("_")),
              QStringLiteral("a_b_c"));
    EXPECT_EQ(
        ExportFileNames::invalidCharReplacement(QStringLiteral("2024-05-31T16:00:00"), QStringLiteral("_")),
        QStringLiteral("2024-05-31T16_00_00"));
    EXPECT_EQ(ExportFileNames::invalidCharReplacement(
                  QStringLiteral(" .:*?\"<>|%'/\\") + QChar(0x1B) + QChar(0), QStringLiteral("-")),
              QStringLiteral("------------\\--"));
}

TEST(PackageSuffix, IsTakenFromTheUrlAndKeepsOnlyLettersAndDigits)
{
    struct Case
    {
        const char* url;
        const char* suffix;
    };
    const Case cases[] = {
        {"https://host/download?file=abc.wav", "wav"},
        {"https://host/download/package.mp3", "mp3"},
        {"https://host/download/abc.wav?conversation=1", ""}, // a query without the item "file"
        {"https://host/download?file=x.m%2Fp4", ""},          // a folder in the name: no suffix
        {"https://host/download?file=x.w..%2F..%2Fetc", ""},
        {"https://host/download?file=x.w%20a%5Cv%00", "wav"},
        {"https://host/download?file=x.%C3%A9mp3", "mp3"},
        {"https://host/download?file=x.abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnop"},
        {"https://host/download/no-suffix", ""},
    };
    for (const Case& test : cases)
        EXPECT_EQ(ExportFileNames::packageSuffix(QUrl(QString::fromLatin1(test.url))),
                  QString::fromLatin1(test.suffix))
            << test.url;
}
