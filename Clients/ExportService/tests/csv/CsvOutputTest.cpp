/*
 * Checks the CSV export on real files in a temporary folder, with Python's csv module as a second
 * reader that shares no code with the writer. The lower tests call CsvLayout (cells and lines),
 * CsvFile (appending, repair, locking) and CsvRowLedger (which conversations already have a row)
 * directly. The upper ones go through a ConversationOutput built by Harness from two maps of
 * settings. For the format "CsvSingleFile", switchCsvFile settles the path of the shared file
 * before writeMetadataFile adds rows to it; the format "Csv" needs no such step and gives each
 * conversation a file of its own.
 */
#include "output/CsvOutput.h"
#include "OutputFixtures.h"
#include "SystemPython.h"
#include "TestSupport.h"
#include "output/ConversationOutput.h"

#include <Zor/Vyr/ModelEnums.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace Zor::Vyr;
using FerrowTest::RecordArena;

namespace
{

const QString Id = QStringLiteral("5f0c2a7e-1b2c-4d3e-8f90-a1b2c3d4e5f6");

// Python's csv module reads the file; its rows as lists of texts.
QList<QStringList> parsedByPython(const QString& path, char delimiter)
{
    // newline='' leaves the line ends to the csv module, so a line break inside a quoted cell
    // arrives unchanged. strict=True turns bad quoting into an exception, hence a non-zero exit
    // code, where the reader would otherwise guess. json.dumps escapes what is not ASCII, so the
    // cells do not depend on the locale of the pipe.
    static const char* const script = R"(import csv, json, sys
with open(sys.argv[1], newline='', encoding='utf-8') as f:
    print(json.dumps(list(csv.reader(f, delimiter=sys.argv[2], strict=True))))
)";
    QByteArray output;
    const QString python = QString::fromStdString(ZorTest::systemPython());
    const int code = FerrowTest::runTool(
        python, {QStringLiteral("-c"), QString::fromLatin1(script), path, QString(QLatin1Char(delimiter))},
        &output);
    // The check does not stop the helper. Output that is not JSON parses to an empty array, so
    // after a failed script the caller gets no rows and its own size check fails too.
    EXPECT_EQ(code, 0) << output.toStdString();
    QList<QStringList> rows;
    for (const QJsonValue& row : QJsonDocument::fromJson(output).array())
    {
        QStringList cells;
        for (const QJsonValue& cell : row.toArray())
            cells.append(cell.toString());
        rows.append(cells);
    }
    return rows;
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // A failed ASSERT returns from this helper only; the calling test goes on with the failure
    // recorded.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The file is closed when it goes out of scope, so the bytes are there for whatever the caller
    // does next.
    file.write(bytes);
}

// Settings for one output, and the errors it reports. The lookups and the error callback made in
// make() hold a pointer to this object, so it has to outlive the outputs it made and must not be
// moved meanwhile.
struct Harness
{
    Harness(const QString& exportPath, const char* format, const QString& fields)
    {
        job.insert(QStringLiteral("ExportOptions/ExportPath"), exportPath);
        job.insert(QStringLiteral("ExportOptions/MetadataFormat"), QString::fromLatin1(format));
        job.insert(QStringLiteral("ExportOptions/Metadata"), fields);
        job.insert(QStringLiteral("ExportOptions/Filename"), QStringLiteral("CallerLastName"));
        job.insert(QStringLiteral("ExportOptions/CsvFileName"),
                   QDir(exportPath).filePath(QStringLiteral("export.csv")));
    }

    ConversationOutput make()
    {
        // A key that is not in the map yields the caller's fallback, so a test only inserts the
        // settings it is about and the defaults apply to the rest.
        const OutputSettingLookup jobLookup = [this](const QString& name, const QString& fallback)
        { return job.value(name, fallback); };
        const OutputSettingLookup globalLookup = [this](const QString& name, const QString& fallback)
        { return global.value(name, fallback); };
        OutputServices services;
        services.global = globalLookup;
        services.labelText = FerrowTest::testLabel;
        services.errorOccured = [this](const QString& error) { errors.append(error); };
        services.csvRowLedger = ledger;
        return ConversationOutput(OutputJob::read(jobLookup, globalLookup), services);
    }

    // Handed over as it stands when make() runs, so a test that wants a ledger sets it first.
    QString ledger;

    QMap<QString, QString> job;
    QMap<QString, QString> global;
    QStringList errors;
};

// Ten columns, as the empty piece between the two commas counts as one. Besides plain fields the
// list holds a custom parameter (CustomCP07) and a key that names no field (NoSuchKey). The tests
// below rely on the order: index 4 is the caller's last name, index 5 the first name.
const QString GoldenFields = QStringLiteral("ConversationID,StartTime,Duration,Comment,CallerLastName,"
                                            "CallerFirstName,,CustomCP07,NoSuchKey,HoldDuration");

} // namespace

TEST(CsvOutput, TheSharedFileMatchesItsGoldenFileAndPythonReadsItBack)
{
    // The golden file holds start times as text, which would differ with the time zone of the
    // machine.
    FerrowTest::ScopedTimeZone zone("UTC");
    QTemporaryDir dir;
    RecordArena arena;
    Harness harness(dir.path(), "CsvSingleFile", GoldenFields);
    ConversationOutput output = harness.make();
    // Has to come before the first row, as it settles the shared file's name. A value comes back
    // only when a new file is begun; here the colons of 09:30:15 become "_" in the name.
    ASSERT_TRUE(output.switchCsvFile(QDateTime(QDate(2024, 6, 1), QTime(9, 30, 15))).has_value());
    const QString path = output.csvFilePath();
    EXPECT_EQ(path, QDir(dir.path()).absoluteFilePath(QStringLiteral("export_2024-06-01T09_30_15.csv")));

    zor__conversation* first = FerrowTest::sampleConversation(arena);
    zor__conversation* second = FerrowTest::sampleConversation(arena);
    second->conversationId = arena.text("0a0b0c0d-0000-4000-8000-000000000002");
    // The name is split at its comma: the last name gets the delimiter and quotes, the first name
    // the line break. Both cells therefore have to be quoted, for different reasons.
    second->participants[0]->participantName = arena.text("O'Neil; \"Junior\", Pat\r\nsecond line");
    // Without statistics HoldDuration is empty, and without views so is Comment. The row must keep
    // both columns all the same.
    second->conversationStatistics = nullptr;
    second->participantViews.clear();
    MetadataInput input;
    // Stays the same for both conversations. The ConversationID column comes from the record, so
    // the second row still shows the second conversation's own id.
    input.currentId = Id;
    for (zor__conversation* c : {first, second})
    {
        input.conversation = c;
        const MetadataFileResult result = output.writeMetadataFile(input);
        ASSERT_EQ(result.outcome, MetadataFileResult::Written) << result.error;
        EXPECT_EQ(result.path, path);
        // It is files that are counted, not rows: the first conversation creates the shared file,
        // the second only adds to it.
        EXPECT_EQ(result.countMetadataFile, c == first);
    }
    const QByteArray written = FerrowTest::fileBytes(path);
    EXPECT_EQ(written, FerrowTest::fileBytes(QStringLiteral(ZOR_TEST_DATA_DIR "/csv/golden.csv")));

    const QList<QStringList> rows = parsedByPython(path, ';');
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0], (QStringList{QStringLiteral("T(labelFRWConfigurationConversationID)"),
                                    QStringLiteral("T(labelFRWConfigurationStartTime)"),
                                    QStringLiteral("T(labelFRWConfigurationDuration)"),
                                    QStringLiteral("T(labelFRWConfigurationComment)"),
                                    QStringLiteral("T(labelFRWConfigurationCallerLastName)"),
                                    QStringLiteral("T(labelFRWConfigurationCallerFirstName)"),
                                    QStringLiteral("T(labelFRWConfiguration)"),
                                    QStringLiteral("T(labelAppCustParam_CUSTOMCP07)"),
                                    QStringLiteral("T(labelFRWConfigurationNoSuchKey)"),
                                    QStringLiteral("T(labelFRWConfigurationHoldDuration)")}));
    // Every row has every column: a delimiter or a line break inside a value shifts nothing.
    for (qsizetype r = 1; r < rows.size(); ++r)
    {
        const zor__conversation& c = r == 1 ? *first : *second;
        // The time settings and the format must equal the defaults the output falls back to, since
        // the harness sets neither.
        const FieldValues values(c, TimeSettings(), QStringLiteral("yyyy-MM-ddTHH:mm:ss"),
                                 FerrowTest::testLabel);
        QStringList expected;
        // The writer turns a CR LF inside a value into LF, so the expected text has to be folded
        // in the same way before it is compared.
        for (const QString& key : GoldenFields.split(QLatin1Char(',')))
            expected.append(values.fieldValueText(key).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        EXPECT_EQ(rows[r], expected) << r;
    }
    // Fixed texts, because the loop above takes its expected values from FieldValues, which could
    // be wrong in the same way as the file.
    EXPECT_EQ(rows[2][5], QStringLiteral("Pat\nsecond line"));
    EXPECT_EQ(rows[2][4], QStringLiteral("O'Neil; \"Junior\""));
}

// The golden file is compared byte for byte with what the writer makes; here python's csv
// reader reads it against the sample conversation's fields as the CSV layout defines them, so
// that the golden file cannot just repeat the writer's output.
TEST(CsvOutput, GoldenFileHoldsTheChosenFieldsUnderTheirLabels)
{
    const QString path = QStringLiteral(ZOR_TEST_DATA_DIR "/csv/golden.csv");
    const QByteArray bytes = FerrowTest::fileBytes(path);
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF")) << "no byte-order mark";
    EXPECT_TRUE(bytes.endsWith("\r\n"));
    // The second row's first name also contains a line break, but as a bare LF, so it does not add
    // to the count.
    EXPECT_EQ(bytes.count("\r\n"), 3) << "header and two rows, each ended by CR LF";

    // Empty pieces of the field list stay and give the bare label prefix; custom parameters
    // take their own prefix with the key in upper case; unknown keys are labelled as any other.
    QStringList header;
    for (const QString& key : GoldenFields.split(QLatin1Char(',')))
        header.append(key.contains(QStringLiteral("customcp"), Qt::CaseInsensitive)
                          ? QStringLiteral("T(labelAppCustParam_%1)").arg(key.toUpper())
                          : QStringLiteral("T(labelFRWConfiguration%1)").arg(key));
    // UTC, the default date-time and duration formats.
    const QStringList first = {
        Id,
        QStringLiteral("2024-05-31T16:00:00"),
        QStringLiteral("01:01:01.001"),
        QStringLiteral("first note,second; \"quoted\""), // the views' comments, the empty one dropped
        QStringLiteral("Miller"),                        // caller "Miller, Anna"
        QStringLiteral("Anna"),
        QString(),               // the empty piece
        QStringLiteral("seven"), // parameter "customcp07", any case
        QString(),               // no such field
        QStringLiteral("25:00:00.000"),
    };
    // No statistics and no views; the caller's name holds the delimiter, quotes and a line break.
    const QStringList second = {
        QStringLiteral("0a0b0c0d-0000-4000-8000-000000000002"),
        QStringLiteral("2024-05-31T16:00:00"),
        QStringLiteral("01:01:01.001"),
        QString(),
        QStringLiteral("O'Neil; \"Junior\""),
        QStringLiteral("Pat\nsecond line"),
        QString(),
        QStringLiteral("seven"),
        QString(),
        QString(),
    };
    EXPECT_EQ(parsedByPython(path, ';'), (QList<QStringList>{header, first, second}));
}

TEST(CsvOutput, RandomCellsComeBackThroughPythonWithEveryDelimiter)
{
    QTemporaryDir dir;
    // A fixed seed gives the same cells in each run, so a failure can be repeated.
    QRandomGenerator random(20240531);
    // Holds what can force quoting (the delimiters, the quote, LF), blanks that must not be
    // trimmed, characters of two, three and four UTF-8 bytes, and signs a spreadsheet may take for
    // the start of a formula. CR is left out: the writer turns it into LF, so such a cell would
    // not come back equal.
    const QString pool = QStringLiteral("ab Z9;,\t\"\n'\u00e9\u20ac\U0001F600=-+@ ");
    const struct
    {
        int setting;
        char delimiter;
    } delimiters[] = {{ModelCsvDelimiter::Semikolon, ';'},  {ModelCsvDelimiter::Comma, ','},
                      {ModelCsvDelimiter::Tabulator, '\t'}, {ModelCsvDelimiter::LineFeed, ';'},
                      {ModelCsvDelimiter::Other, ';'},      {-1, ';'}};
    // Drawn by code point, as the last but a few of these characters takes two UTF-16 units;
    // picking single units could produce half a pair, which has no UTF-8 form.
    const QList<uint> points = pool.toUcs4();
    for (const auto& d : delimiters)
    {
        // Only comma and tab change the delimiter. LineFeed, Other and a value outside the
        // enumeration fall back to the semicolon, since a line feed could not separate cells from
        // rows.
        ASSERT_EQ(CsvLayout::delimiterOf(d.setting), d.delimiter) << d.setting;
        const QString path = dir.filePath(QStringLiteral("random%1.csv").arg(d.setting));
        QList<QStringList> expected;
        QByteArray rows;
        for (int r = 0; r < 150; ++r)
        {
            QStringList cells;
            for (int c = 0; c < 12; ++c)
            {
                QString cell;
                // The upper bound is exclusive: 0 to 8 characters, so empty cells occur as well.
                const int length = random.bounded(0, 9);
                for (int i = 0; i < length; ++i)
                {
                    const char32_t point = points.at(random.bounded(points.size()));
                    cell += QString::fromUcs4(&point, 1);
                }
                cells.append(cell);
            }
            expected.append(cells);
            rows += CsvLayout::line(cells, d.delimiter);
        }
        const QByteArray header = CsvLayout::line(QStringList(12, QStringLiteral("h")), d.delimiter);
        ASSERT_TRUE(CsvFile::append(path, header, rows).ok);
        expected.prepend(QStringList(12, QStringLiteral("h")));
        const QList<QStringList> parsed = parsedByPython(path, d.delimiter);
        // Must stop the test on a difference, since the loop below indexes parsed by the expected
        // row numbers.
        ASSERT_EQ(parsed.size(), expected.size()) << d.setting;
        for (qsizetype r = 0; r < expected.size(); ++r)
            ASSERT_EQ(parsed[r], expected[r]) << "row " << r << " delimiter " << d.setting;
    }
    // Line breaks inside a value are written as LF: CR LF only ends rows.
    QByteArray line;
    // Three kinds of line break in one value: CR LF, a lone CR and a lone LF each become exactly
    // one LF, so "a\r\nb" does not grow an empty line.
    CsvLayout::appendCell(line, QStringLiteral("a\r\nb\rc\nd"), ';');
    EXPECT_EQ(line, QByteArray("\"a\nb\nc\nd\""));
}

TEST(CsvOutput, APerConversationFileIsRewrittenWhenTheConversationComesAgain)
{
    FerrowTest::ScopedTimeZone zone("UTC");
    QTemporaryDir dir;
    RecordArena arena;
    Harness harness(dir.path(), "Csv", QStringLiteral("ConversationID,CallerLastName"));
    ConversationOutput output = harness.make();
    MetadataInput input;
    input.conversation = FerrowTest::sampleConversation(arena);
    input.currentId = Id;
    const MetadataFileResult first = output.writeMetadataFile(input);
    ASSERT_EQ(first.outcome, MetadataFileResult::Written) << first.error;
    EXPECT_TRUE(first.countMetadataFile);
    input.conversation->participants[0]->participantName = arena.text("Miller, Anna");
    const MetadataFileResult second = output.writeMetadataFile(input);
    ASSERT_EQ(second.outcome, MetadataFileResult::Written) << second.error;
    // The file was already there after the first write, so counting it again would make the number
    // of metadata files too high.
    EXPECT_FALSE(second.countMetadataFile);
    EXPECT_EQ(second.path, first.path);
    // One header and one row: the second write replaced the content instead of appending to it.
    EXPECT_EQ(
        FerrowTest::fileBytes(first.path),
        QByteArray("T(labelFRWConfigurationConversationID);T(labelFRWConfigurationCallerLastName)\r\n") +
            Id.toUtf8() + ";Miller\r\n");
}

TEST(CsvOutput, AppendsWholeRowsAndCutsATornLastRow)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("shared.csv"));
    const QByteArray header = "h1;h2\r\n";
    CsvWriteResult result = CsvFile::append(path, header, "a;b\r\n");
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_TRUE(result.created);
    // The file exists now, so the header passed in is not written a second time. The quoted LF
    // belongs to the row.
    result = CsvFile::append(path, header, "c;\"d\ne\"\r\n");
    ASSERT_TRUE(result.ok);
    EXPECT_FALSE(result.created);
    EXPECT_EQ(FerrowTest::fileBytes(path), QByteArray("h1;h2\r\na;b\r\nc;\"d\ne\"\r\n"));

    struct Case
    {
        const char* what;
        QByteArray before;
        QByteArray after;
        // Bytes expected to be cut from the end before the new row is added, as reported in
        // repairedBytes.
        qint64 cut;
    };
    const QByteArray big(100 * 1024, 'x'); // longer than one look-back block
    // The end of the last whole row is the last CR LF. In the first case the four bytes c;"d
    // follow it and go; in the second the LF inside the value is no row end, so five go. With
    // "a;b\r" the last CR LF is the header's, and four bytes go. A torn header leaves nothing, so
    // the file is cut to empty and gets a whole header, as does a file that was empty from the
    // start.
    const Case cases[] = {
        {"a torn row", "h1;h2\r\na;b\r\nc;\"d", "h1;h2\r\na;b\r\nn;1\r\n", 4},
        {"a row torn after a line break inside a value", "h1;h2\r\na;b\r\nc;\"d\n", "h1;h2\r\na;b\r\nn;1\r\n",
         5},
        {"a row torn between CR and LF", "h1;h2\r\na;b\r", "h1;h2\r\nn;1\r\n", 4},
        {"a long torn row", "h1;h2\r\na;b\r\n" + big, "h1;h2\r\na;b\r\nn;1\r\n", big.size()},
        {"a torn header", "h1;", "h1;h2\r\nn;1\r\n", 3},
        {"an empty file", "", "h1;h2\r\nn;1\r\n", 0},
        // Not a file of ours (no CR LF, whole lines): left as it is.
        {"a file with LF lines", "x,y\nz,w\n", "x,y\nz,w\nn;1\r\n", 0},
    };
    for (const Case& test : cases)
    {
        writeBytes(path, test.before);
        result = CsvFile::append(path, header, "n;1\r\n");
        ASSERT_TRUE(result.ok) << test.what << ": " << result.error;
        EXPECT_EQ(result.repairedBytes, test.cut) << test.what;
        EXPECT_EQ(FerrowTest::fileBytes(path), test.after) << test.what;
    }

    // A file that cannot be opened.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.csv")));
    // A folder under the file's name makes opening fail even for a user whom file permissions
    // would not stop.
    result = CsvFile::append(dir.filePath(QStringLiteral("folder.csv")), header, "n;1\r\n");
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.error.startsWith(QStringLiteral("Couldn't open csv file '%1', error '")
                                            .arg(dir.filePath(QStringLiteral("folder.csv")))))
        << result.error;
}

// A run's file gets one row per conversation however often it comes: exported again after a
// failure, or after a crash that cut its row off after the ledger's entry, in the middle of the
// row, or after the whole row; a ledger of another file counts as empty.
TEST(CsvOutput, TheRunFileHoldsOneRowPerConversationAcrossRepeatsAndCrashes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run.csv"));
    const QString ledgerPath = CsvRowLedger::pathFor(dir.path(), QStringLiteral("job"));
    const QByteArray header = "h\r\n";
    auto append = [&](const QString& id)
    {
        // A new ledger object each time: what a new worker or a restarted service knows.
        CsvRowLedger ledger(ledgerPath);
        // The ledger's entry is written before the row, which is why a crash can leave an entry
        // without its row. An entry alone therefore must not count as proof that the row exists.
        const CsvWriteResult result =
            CsvFile::appendOnce(path, header, "row " + id.toLatin1() + "\r\n", ledger, id);
        EXPECT_TRUE(result.ok) << result.error.toStdString();
        return result;
    };
    auto appendLedger = [&](const QByteArray& bytes)
    {
        QFile file(ledgerPath);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(bytes);
    };
    auto appendCsv = [&](const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(bytes);
    };
    struct Case
    {
        const char* what;
        // Run after "a" has its row; "b" is written after it.
        std::function<void()> crash;
    };
    // An entry is the conversation's id and the offset at which its row ends. The header takes 3
    // bytes and each row 7, so the row of "a" ends at 10 and that of "b" at 17. With the entry
    // alone the file is 10 bytes long, with "row" added 13; both fall short of 17, so "b" counts
    // as not written. "b 1" without a line end is an entry cut off half way.
    const Case cases[] = {
        {"exported again, or killed after its row", [] {}},
        {"killed after the ledger's entry", [&] { appendLedger("b 17\n"); }},
        {"killed in the middle of the row",
         [&]
         {
             appendLedger("b 17\n");
             appendCsv("row");
         }},
        {"killed in the middle of the ledger's entry", [&] { appendLedger("b 1"); }},
    };
    for (const Case& test : cases)
    {
        // Both files have to go: the ledger of the case before would already hold entries for this
        // same path.
        QFile::remove(path);
        QFile::remove(ledgerPath);
        EXPECT_TRUE(append(QStringLiteral("a")).created) << test.what;
        test.crash();
        // Must write the row in each case, first cutting off the torn "row" where there is one.
        EXPECT_FALSE(append(QStringLiteral("b")).alreadyWritten) << test.what;
        // Also shows that the entry of "a" is still readable after the ledger was left with a torn
        // or useless entry behind it.
        EXPECT_TRUE(append(QStringLiteral("a")).alreadyWritten) << test.what;
        EXPECT_TRUE(append(QStringLiteral("b")).alreadyWritten) << test.what;
        EXPECT_EQ(FerrowTest::fileBytes(path), QByteArray("h\r\nrow a\r\nrow b\r\n")) << test.what;
    }

    // A ledger left by the run before, of another file.
    QFile::remove(path);
    // The first line of a ledger names the CSV file its entries belong to. It is old.csv here, so
    // "a 12" says nothing about run.csv.
    writeBytes(ledgerPath, QFile::encodeName(dir.filePath(QStringLiteral("old.csv"))) + "\na 12\n");
    EXPECT_FALSE(append(QStringLiteral("a")).alreadyWritten);
    EXPECT_EQ(FerrowTest::fileBytes(path), QByteArray("h\r\nrow a\r\n"));
}

// Two jobs append to one file (same folder, name and minute). A kill between job A's entry for
// "b" and its row, then job B's rows: A's entry now ends within the file, but B's bytes stand at
// its place. The row of "b" is written when A exports it again, not taken as there.
TEST(CsvOutput, AnEntryWhosePlaceHoldsAnotherJobsRowDoesNotCountAfterAKill)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run.csv"));
    const QByteArray header = "h\r\n";
    auto append = [&](const QString& job, const QString& id)
    {
        // A new ledger object each time: what a restarted service knows.
        CsvRowLedger ledger(CsvRowLedger::pathFor(dir.path(), job));
        const CsvWriteResult result =
            CsvFile::appendOnce(path, header, "row " + id.toLatin1() + "\r\n", ledger, id);
        EXPECT_TRUE(result.ok) << result.error.toStdString();
        return result;
    };
    ASSERT_TRUE(append(QStringLiteral("A"), QStringLiteral("a")).created);
    // The kill: A's entry for "b" is written, its row is not (the file as it was before).
    const QByteArray before = FerrowTest::fileBytes(path);
    // Writes both the entry and the row; putting the old bytes back below removes only the row,
    // which leaves the state a kill between the two steps would.
    ASSERT_FALSE(append(QStringLiteral("A"), QStringLiteral("b")).alreadyWritten);
    writeBytes(path, before);
    // Job B's rows, as long as A's would be.
    EXPECT_FALSE(append(QStringLiteral("B"), QStringLiteral("x")).alreadyWritten);
    EXPECT_FALSE(append(QStringLiteral("B"), QStringLiteral("y")).alreadyWritten);

    // Job A's entry for "b" ends at 3 + 7 + 7 = 17, and the file is now 24 bytes long, so a check
    // of the length alone would accept it. The bytes from 10 to 17 are "row x", though, so the row
    // of "b" is still to be written and goes to the end.
    EXPECT_FALSE(append(QStringLiteral("A"), QStringLiteral("b")).alreadyWritten);
    EXPECT_TRUE(append(QStringLiteral("A"), QStringLiteral("a")).alreadyWritten);
    EXPECT_TRUE(append(QStringLiteral("A"), QStringLiteral("b")).alreadyWritten);
    EXPECT_TRUE(append(QStringLiteral("B"), QStringLiteral("x")).alreadyWritten);
    EXPECT_EQ(FerrowTest::fileBytes(path), QByteArray("h\r\nrow a\r\nrow x\r\nrow y\r\nrow b\r\n"));
}

// Through the worker's output: two workers of a run, and a conversation written twice by one.
TEST(CsvOutput, AConversationWrittenAgainByAnyWorkerOfTheRunKeepsItsOneRow)
{
    FerrowTest::ScopedTimeZone zone("UTC");
    QTemporaryDir dir;
    RecordArena arena;
    Harness harness(dir.path(), "CsvSingleFile", QStringLiteral("ConversationID"));
    harness.ledger = CsvRowLedger::pathFor(dir.path(), QStringLiteral("job"));
    ConversationOutput first = harness.make();
    ASSERT_TRUE(first.switchCsvFile(QDateTime(QDate(2024, 6, 1), QTime(9, 30, 15))).has_value());
    // The two settings tell a later worker which file the run has begun. They are set between the
    // two make() calls, so the second output continues the first one's file.
    harness.job.insert(QStringLiteral("ExportOptions/CsvActive"), QStringLiteral("true"));
    harness.job.insert(QStringLiteral("ExportOptions/CsvFileActive"), first.csvFilePath());
    ConversationOutput second = harness.make();
    EXPECT_FALSE(second.switchCsvFile().has_value());

    zor__conversation* conversation = FerrowTest::sampleConversation(arena);
    MetadataInput input;
    input.conversation = conversation;
    input.currentId = Id;
    // The repeats report Written too, although they add nothing: the outcome means that the row is
    // in the file, not that this call put it there.
    for (ConversationOutput* output : {&first, &first, &second})
        ASSERT_EQ(output->writeMetadataFile(input).outcome, MetadataFileResult::Written);
    EXPECT_EQ(FerrowTest::fileBytes(first.csvFilePath()),
              QByteArray("T(labelFRWConfigurationConversationID)\r\n") + Id.toUtf8() + "\r\n");
}

TEST(CsvOutput, AnotherWriterHoldingTheFileMakesTheAppendWaitThenFail)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("locked.csv"));
    writeBytes(path, "h\r\n");
    // flock locks belong to the open file description, so this one also blocks an append from the
    // same process, which opens the file anew. Closing the descriptor releases it.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    // The last argument limits the wait for the lock, so the test does not hang while it holds the
    // lock itself.
    const CsvWriteResult result = CsvFile::append(path, "h\r\n", "r\r\n", 200);
    ::close(fd);
    EXPECT_FALSE(result.ok);
    // A failed append must leave the file as it was, without half a row.
    EXPECT_EQ(FerrowTest::fileBytes(path), QByteArray("h\r\n"));
    EXPECT_TRUE(CsvFile::append(path, "h\r\n", "r\r\n", 200).ok);
}

TEST(CsvOutput, AFileThatCannotBeOpenedFailsTheConversationAndIsSignalled)
{
    FerrowTest::ScopedTimeZone zone("UTC");
    QTemporaryDir dir;
    RecordArena arena;
    Harness harness(dir.path(), "Csv", QStringLiteral("ConversationID"));
    ConversationOutput output = harness.make();
    // The name the output will choose: the value of the Filename field (CallerLastName), then the
    // conversation's id. The folder standing there makes the open fail.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Miller_") + Id + QStringLiteral(".csv")));
    MetadataInput input;
    input.conversation = FerrowTest::sampleConversation(arena);
    input.currentId = Id;
    const MetadataFileResult result = output.writeMetadataFile(input);
    EXPECT_EQ(result.outcome, MetadataFileResult::Failed);
    // Signalled exactly once, and with the same text the result carries.
    ASSERT_EQ(harness.errors.size(), 1);
    EXPECT_TRUE(harness.errors.first().startsWith(QStringLiteral("Couldn't open csv file '")))
        << harness.errors.first();
    EXPECT_EQ(result.error, harness.errors.first());
}

TEST(CsvOutput, TheSharedFileOfARun)
{
    QTemporaryDir dir;
    const QDateTime now(QDate(2024, 6, 1), QTime(9, 30, 15));
    struct Case
    {
        const char* csvFileName;
        const char* dateTimeFormat;
        const char* replacement;
        bool csvActive;
        const char* csvFileActive;
        const char* expected; // empty: the run's file goes on
    };
    const QString folder = QFileInfo(dir.path()).absoluteFilePath();
    // The time goes before the first dot of the name, so "export.tar.csv" keeps both endings and
    // "export" ends in a bare dot. Characters not fit for a file name are replaced: "01.06.2024
    // 09:30" becomes "01_06_2024_09_30". The run's file goes on only if CsvActive is true and
    // CsvFileActive holds a path; each of the two alone starts a new file.
    const Case cases[] = {
        {"export.csv", nullptr, nullptr, false, "", "export_2024-06-01T09_30_15.csv"},
        {"export.tar.csv", "dd.MM.yyyy HH:mm", nullptr, false, "", "export_01_06_2024_09_30.tar.csv"},
        {"export", nullptr, nullptr, false, "", "export_2024-06-01T09_30_15."},
        {"export.csv", "ISO", "-", false, "", "export_2024-06-01T09-30-15.csv"},
        {"export.csv", nullptr, "/", false, "", "export_2024-06-01T09_30_15.csv"}, // refused: "_"
        {"export.csv", nullptr, nullptr, true, "", "export_2024-06-01T09_30_15.csv"},
        {"export.csv", nullptr, nullptr, true, "/runs/current.csv", ""},
        {"export.csv", nullptr, nullptr, false, "/runs/current.csv", "export_2024-06-01T09_30_15.csv"},
    };
    for (const Case& test : cases)
    {
        Harness harness(dir.path(), "CsvSingleFile", QStringLiteral("ConversationID"));
        harness.job.insert(QStringLiteral("ExportOptions/CsvFileName"),
                           QDir(dir.path()).filePath(QString::fromLatin1(test.csvFileName)));
        harness.job.insert(QStringLiteral("ExportOptions/CsvActive"),
                           test.csvActive ? QStringLiteral("true") : QStringLiteral("false"));
        harness.job.insert(QStringLiteral("ExportOptions/CsvFileActive"),
                           QString::fromLatin1(test.csvFileActive));
        // A null entry leaves the key out of the map, so the default is tested rather than an
        // empty value.
        if (test.dateTimeFormat)
            harness.global.insert(QStringLiteral("ExportOptions/DateTimeFormat"),
                                  QString::fromLatin1(test.dateTimeFormat));
        if (test.replacement)
            harness.global.insert(QStringLiteral("ExportOptions/InvalidCharReplacement"),
                                  QString::fromLatin1(test.replacement));
        ConversationOutput output = harness.make();
        const std::optional<QString> changed = output.switchCsvFile(now);
        if (*test.expected)
        {
            const QString expected = folder + QLatin1Char('/') + QString::fromLatin1(test.expected);
            ASSERT_TRUE(changed.has_value()) << test.csvFileName;
            EXPECT_EQ(*changed, expected) << test.csvFileName;
            EXPECT_EQ(output.csvFilePath(), expected);
        }
        else
        {
            EXPECT_FALSE(changed.has_value());
            // The path is taken over as configured; no time is added to it again.
            EXPECT_EQ(output.csvFilePath(), QString::fromLatin1(test.csvFileActive));
        }
    }
    // Other formats keep no shared file.
    Harness flat(dir.path(), "Csv", QStringLiteral("ConversationID"));
    EXPECT_FALSE(flat.make().switchCsvFile(now).has_value());

    // The worker's next conversations, seconds later, go on with the file it began.
    Harness run(dir.path(), "CsvSingleFile", QStringLiteral("ConversationID"));
    run.job.insert(QStringLiteral("ExportOptions/CsvFileName"),
                   QDir(dir.path()).filePath(QStringLiteral("run.csv")));
    ConversationOutput output = run.make();
    const std::optional<QString> first = output.switchCsvFile(now);
    ASSERT_TRUE(first.has_value());
    // A name made from this later time would end in 09_30_20. The output remembers the file it
    // began, or a run would be scattered over many files.
    EXPECT_FALSE(output.switchCsvFile(now.addSecs(5)).has_value());
    EXPECT_EQ(output.csvFilePath(), *first);

    // A file on a network share keeps its share folder.
    EXPECT_EQ(newSharedCsvFilePath(QStringLiteral("\\\\fs01\\export\\csv\\run.tar.csv"),
                                   QStringLiteral("yyyy-MM-ddTHH:mm:ss"), now, QStringLiteral("_")),
              QStringLiteral("\\\\fs01\\export\\csv\\run_2024-06-01T09_30_15.tar.csv"));
}
