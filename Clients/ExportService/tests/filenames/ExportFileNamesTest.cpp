#include "output/ExportFileNames.h"
#include "OutputFixtures.h"
#include "TestSupport.h"
#include "output/ConversationOutput.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <QUrl>

#include <Zor/Vyr/WholeFile.h>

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

TEST(ExportFileName, APathLongerThanMaxFileSizeLosesTheEndOfItsFieldTextOnce)
{
    QTemporaryDir dir;
    RecordArena arena;
    zor__conversation& c = *conversation(arena);
    c.transactionID = arena.text(std::string(100, 'x'));
    FileNameRules rules;
    // An export folder not made yet.
    const QString folder = QFileInfo(dir.path()).absoluteFilePath() + QStringLiteral("/export");
    rules.maxFileSize = static_cast<int>(folder.size()) + 1 + 50;

    int folderCalls = 0;
    FerrowTest::LogCapture log;
    ExportFileNames names(
        ExportLocation{folder, QStringLiteral("YMD"), QStringLiteral("TransactionID"), false}, OutputLog{},
        [&](const QString& path)
        {
            ++folderCalls;
            return makeSharedFolders(path);
        });
    rules.maxFileSize += 11; // the date folders "/2024/05/31"
    const FieldValues values(c, utc(), QStringLiteral("yyyy-MM-ddTHH:mm:ss"), FerrowTest::testLabel);
    const QString result = names.exportFileName(values, Id, rules);
    // The field text is cut; the conversation id that tells the files apart stays.
    EXPECT_EQ(result, QString(13, QLatin1Char('x')) + QLatin1Char('_') + Id);
    EXPECT_EQ(names.exportSubDirectory(c, result).size(), rules.maxFileSize);
    // The export folder was made once, not once per character taken away, and its date folders
    // below it.
    EXPECT_EQ(folderCalls, 1);
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/2024/05/31")).isDir());
    const QStringList lines = log.linesWith(QStringLiteral("is too long and was shortened to"));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().contains(
        QStringLiteral("Original file name '") + folder + QStringLiteral("/2024/05/31/") +
        QString(100, QLatin1Char('x')) + QLatin1Char('_') + Id +
        QStringLiteral("' is too long and was shortened to '") + result + QLatin1Char('\'')))
        << lines.first().toStdString();
}

// A cut name keeps the conversation id wherever the field list puts it, so that conversations
// that share a long field value keep their own files.
TEST(ExportFileName, ACutNameKeepsTheConversationId)
{
    QTemporaryDir dir;
    RecordArena arena;
    zor__conversation& c = *conversation(arena);
    const QString folder = QFileInfo(dir.path()).absoluteFilePath();
    constexpr int componentBytes =
        ExportFileNames::MaxNameComponentBytes - ExportFileNames::ReservedNameBytes;
    const std::string ascii(300, 't');
    std::string wide;
    for (int i = 0; i < 300; ++i)
        wide += "\xE2\x82\xAC"; // €, three bytes
    struct Case
    {
        const char* fields;
        const std::string* transaction;
        int maxFileSize;
        QString expected; // the name, or a pattern of "t" counts checked below when empty
    };
    const int wideLimit = 100000;
    const Case cases[] = {
        // The default limit: the id at the end stays, the field loses its tail.
        {"TransactionID", &ascii, 246,
         QString(246 - int(folder.size()) - 1 - 37, QLatin1Char('t')) + "_" + Id},
        // The id first: the field after it is cut.
        {"ConversationID,TransactionID", &ascii, 246,
         Id + "_" + QString(246 - int(folder.size()) - 1 - 37, QLatin1Char('t'))},
        // The id between: the fields after it go first, then the end of those before it.
        {"CallerLastName,ConversationID,TransactionID", &ascii, 246,
         QStringLiteral("Miller_") + Id + "_" + QString(246 - int(folder.size()) - 1 - 44, QLatin1Char('t'))},
        {"TransactionID,CallerLastName,ConversationID", &ascii, 246,
         QString(246 - int(folder.size()) - 1 - 37, QLatin1Char('t')) + "_" + Id},
        // Only one component's bytes limit: multi-byte text is cut within it, whole characters.
        {"TransactionID", &wide, wideLimit, QString((componentBytes - 37) / 3, QChar(0x20AC)) + "_" + Id},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.fields);
        c.transactionID = arena.text(*test.transaction);
        FileNameRules rules;
        rules.maxFileSize = test.maxFileSize;
        const QString result = name(c, QString::fromLatin1(test.fields), dir.path(), rules);
        EXPECT_EQ(result, test.expected);
        EXPECT_LE(result.toUtf8().size(), componentBytes);
        EXPECT_LE(folder.size() + 1 + result.size(), test.maxFileSize);
    }
}

// Three conversations whose names differ only after 300 characters of one transaction id: each
// keeps its own package and metadata file (before, the cut took the ids and one pair remained).
TEST(ExportFileName, ConversationsWithOneLongTransactionIdKeepTheirOwnFiles)
{
    QTemporaryDir dir;
    RecordArena arena;
    const QMap<QString, QString> job = {
        {QStringLiteral("ExportOptions/ExportPath"), dir.path()},
        {QStringLiteral("ExportOptions/Filename"), QStringLiteral("TransactionID")},
        {QStringLiteral("ExportOptions/MetadataFormat"), QStringLiteral("Flat")},
        {QStringLiteral("ExportOptions/Metadata"), QStringLiteral("ConversationID")},
    };
    const OutputSettingLookup lookup = [&job](const QString& key, const QString& fallback)
    { return job.value(key, fallback); };
    OutputServices services;
    services.ini = [](const QString&, const QString& fallback) { return fallback; };
    services.global = services.ini;
    services.labelText = FerrowTest::testLabel;
    ConversationOutput output(OutputJob::read(lookup, services.global), services);

    const QString ids[] = {QStringLiteral("00000000-0000-4000-8000-000000000001"),
                           QStringLiteral("00000000-0000-4000-8000-000000000002"),
                           QStringLiteral("00000000-0000-4000-8000-000000000003")};
    for (const QString& id : ids)
    {
        zor__conversation& c = *conversation(arena);
        c.conversationId = arena.text(id.toStdString());
        c.transactionID = arena.text(std::string(300, 'T'));
        const QString name = output.exportFileName(c, id);
        EXPECT_TRUE(name.endsWith(QLatin1Char('_') + id)) << name;
        // The package as the downloader names it, then the metadata file.
        QString error;
        ASSERT_TRUE(
            writeWholeFile(output.exportSubDirectory(c, name + QStringLiteral(".wav")), id.toUtf8(), &error))
            << error;
        MetadataInput input;
        input.conversation = &c;
        input.currentId = id;
        ASSERT_EQ(output.writeMetadataFile(input).outcome, MetadataFileResult::Written);
    }
    const QFileInfoList files = QDir(dir.path()).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
    ASSERT_EQ(files.size(), 6);
    for (const QFileInfo& file : files)
    {
        EXPECT_LE(file.fileName().toUtf8().size(), ExportFileNames::MaxNameComponentBytes);
        EXPECT_LE(file.absoluteFilePath().size() - file.completeSuffix().size() - 1, 246);
    }
    // By name: each conversation's ".wav" before its ".xml"; each package still holds its own.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(FerrowTest::fileBytes(files.at(2 * i).absoluteFilePath()), ids[i].toUtf8())
            << files.at(2 * i).fileName();
}

// A record without its id still gets a name of its own: the id it was exported by.
TEST(ExportFileName, AMissingRecordIdIsTheCurrentId)
{
    QTemporaryDir dir;
    RecordArena arena;
    zor__conversation& c = *conversation(arena);
    c.conversationId = nullptr;
    EXPECT_EQ(name(c, QStringLiteral("CallerLastName"), dir.path()), QStringLiteral("Miller_") + Id);
}

// A name that starts with "." is hidden in every listing.
TEST(ExportFileName, ALeadingDotIsReplaced)
{
    QTemporaryDir dir;
    RecordArena arena;
    zor__conversation& c = *conversation(arena);
    struct Case
    {
        const char* transaction;
        const char* invalid;
        const char* empty;
        QString expected;
    };
    const Case cases[] = {
        {".hidden", "-", "-", QStringLiteral("-hidden_") + Id},
        {"..", "-", "-", QStringLiteral("-._") + Id},
        {"...x", "~", "-", QStringLiteral("~..x_") + Id},
        {"a.b", "-", "-", QStringLiteral("a.b_") + Id}, // a dot inside stays
        {".x", "", "-", QStringLiteral("x_") + Id},     // an empty replacement drops them
        {"...", "", "-", Id},
        {".x", ".", "-", QStringLiteral("-x_") + Id},   // never a dot for a dot
        {" x", "-", ".", QStringLiteral("-x_") + Id},   // a blank replaced by "."
        {":x", "..", "-", QStringLiteral("-.x_") + Id}, // an invalid character by ".."
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.transaction);
        c.transactionID = arena.text(test.transaction);
        FileNameRules rules;
        rules.invalidCharReplacement = QString::fromLatin1(test.invalid);
        rules.emptyReplacement = QString::fromLatin1(test.empty);
        EXPECT_EQ(name(c, QStringLiteral("TransactionID"), dir.path(), rules), test.expected);
    }
    // Only the first component matters; a later field's dot is not at the start of the name.
    c.transactionID = arena.text(".t");
    EXPECT_EQ(name(c, QStringLiteral("CallerLastName,TransactionID"), dir.path()),
              QStringLiteral("Miller_.t_") + Id);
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
    // An export folder its group shares: what is made in it gets its group and the group's
    // rights, whatever the umask.
    QTemporaryDir dir;
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 02770), 0);
    struct stat exportFolder;
    ASSERT_EQ(::stat(QFile::encodeName(dir.path()).constData(), &exportFolder), 0);
    const mode_t oldMask = ::umask(077);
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
        EXPECT_EQ(info.st_gid, exportFolder.st_gid) << path.toStdString();
    }

    // An export folder that cannot be made: the files go to the export folder as configured.
    QTemporaryDir other;
    const QString missing = QDir(other.path()).filePath(QStringLiteral("missing"));
    ExportFileNames failing(ExportLocation{missing, QStringLiteral("YM"), QString(), false}, OutputLog{},
                            [](const QString&) { return false; });
    EXPECT_EQ(failing.exportFolder(c), QFileInfo(missing).absoluteFilePath());

    // A file where the year folder should be is no folder to fall back from: it stays, and the
    // files written below it are refused with the cause.
    QFile blocker(QDir(other.path()).filePath(QStringLiteral("2024")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ExportFileNames blocked(ExportLocation{other.path(), QStringLiteral("YM"), QString(), false});
    const QString refused = QFileInfo(other.path()).absoluteFilePath() + QStringLiteral("/2024");
    EXPECT_EQ(blocked.exportFolder(c), refused + QStringLiteral("/05"));
    EXPECT_TRUE(QFileInfo(blocker.fileName()).isFile());
    QString error;
    EXPECT_FALSE(writeWholeFile(blocked.exportSubDirectory(c, QStringLiteral("x.xml")), "x", &error,
                                WholeFileSync::Now, SharedPlace::exportFolder(other.path())));
    EXPECT_EQ(error,
              refused + QStringLiteral(" is not a folder; only folders are entered in the export folder"));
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
        {"https://host/download?file=x.wav%2F..%2F.", "wav"}, // steps through folders are no name
        {"https://host/download?file=..%5C..%5Cx.mp3", "mp3"},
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
