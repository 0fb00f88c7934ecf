// What the export writes per conversation besides the media: a 60-column CSV row appended to the
// job's shared file (rows per second; the goal is above 10,000), and a flat XML metadata file.
// Ours (field texts, Qt's stream writer) against the same document written with libxml2's
// xmlTextWriter; both write the bytes into a file the same way.
#include "output/ConversationOutput.h"
#include "output/CsvOutput.h"
#include "output/MetadataXml.h"

#include <Zor/Vyr/ModelEnums.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <libxml/xmlwriter.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace
{

using namespace Zor::Vyr;

// Fields are taken by index from the front of ModelFieldName::FieldNames, 0 to 59. The benchmark
// names and the closing printf spell out 60 as text, so they have to change together with this
// value.
constexpr int Columns = 60;

// Keeps the pieces of the record alive.
struct Record
{
    // A shared_ptr<void> keeps the deleter of the type it was made with, so one vector can own
    // strings, enums, times and whole structs. The conversation only holds raw pointers into these
    // objects.
    std::vector<std::shared_ptr<void>> kept;
    zor__conversation conversation;

    // Moves the value to the heap and returns its raw address. The address stays fixed when the
    // vector grows or the Record is moved, because only the shared_ptrs move; it is valid as long
    // as this Record lives.
    template <typename T>
    T* make(T value)
    {
        auto p = std::make_shared<T>(std::move(value));
        kept.push_back(p);
        return p.get();
    }
};

// Built once, on the first call, and then shared by every benchmark here, so callers have to treat
// it as read-only. The pointers set inside the lambda survive its return because they point to the
// heap and not into the local Record.
Record& sampleRecord()
{
    static Record record = []
    {
        Record r;
        zor__conversation& c = r.conversation;
        c.conversationId = r.make<std::string>("5f0c2a7e-1b2c-4d3e-8f90-a1b2c3d4e5f6");
        c.conversationDirection = r.make(zor__conversationDirection::CD_USCOREINBOUND);
        c.conversationType = r.make(zor__conversationType::CT_USCOREPHONE);
        c.startTime = r.make<time_t>(1717171200);
        c.endTime = r.make<time_t>(1717174861);
        c.creationDate = r.make<time_t>(1717171140);
        c.lastUpdated = r.make<time_t>(1717178400);
        c.dataStart = r.make<time_t>(1717171201);
        // Start and end lie 3661 seconds apart; the duration is that span in milliseconds plus
        // one, which gives hours, minutes, seconds and a fraction that are all non-zero.
        c.duration = 3661001;
        c.DTMFSequence = r.make<std::string>("12#");
        // Holds the semicolon used as the CSV delimiter as well as double quotes, so the row has
        // to go through the quoting and the XML attribute through escaping.
        c.transactionID = r.make<std::string>("tx-77; \"quoted\"");
        c.customerID = r.make<std::string>("cust-42");
        c.initiatorId = r.make<std::string>("p1");
        c.calledId = r.make<std::string>("p2");
        c.firstConnectedId = r.make<std::string>("p2");
        // The ids repeat those in initiatorId, calledId and firstConnectedId above, so both ends
        // of the call can be matched to a participant.
        for (const char* id : {"p1", "p2"})
        {
            auto* p = r.make(zor__participant());
            p->participantId = r.make<std::string>(id);
            // The two escaped bytes are one UTF-8 letter outside ASCII. The second escape ends
            // where it does only because the next character is not a hex digit.
            p->participantName = r.make<std::string>("M\xC3\xBCller, Anna");
            p->phoneNumber = r.make<std::string>("+49 30 1234567");
            auto* pbx = r.make(zor__pbxInfo());
            pbx->pbxAgentId = r.make<std::string>("agent-7");
            pbx->pbxId = r.make<std::string>("pbx-1");
            pbx->pbxName = r.make<std::string>("Main PBX");
            p->pbxInfo = pbx;
            c.participants.push_back(p);
        }
        auto* view = r.make(zor__conversationParticipantView());
        // The line break inside the value makes the CSV row and the XML attribute deal with a text
        // that spans lines.
        view->comment = r.make<std::string>("called back\nnext day");
        c.participantViews.push_back(view);
        auto* statistics = r.make(zor__conversationStatistics());
        statistics->ringingCount = 2;
        statistics->ringingDuration = 5300;
        statistics->holdDuration = 90000000;
        c.conversationStatistics = statistics;
        return r;
    }();
    return record;
}

// Passed as the label callback to the header, the field values and the XML builder. It derives the
// text from the key alone, "StartTime" giving "Label of StartTime", so no translation lookup
// enters the timing.
QString label(const QString& key)
{
    return QStringLiteral("Label of ") + key;
}

// Joins the keys with commas, the form CsvLayout and flatDocument take. refMetadataXml splits the
// same string again, so both XML variants write the same fields in the same order.
QString columns()
{
    QStringList keys;
    for (int field = 0; field < Columns; ++field)
        keys.append(enumKey<ModelFieldName::FieldNames>(field));
    return keys.join(QLatin1Char(','));
}

TimeSettings timeSettings()
{
    return TimeSettings{};
}

// A new file per document, as every conversation gets its own (rewriting one file would measure
// the file system's flush on truncation instead).
bool writePlain(const QString& folder, const char* data, size_t size)
{
    // Counts on across benchmarks and across the repeated calls the library makes while it looks
    // for an iteration count, so no name comes twice in a process. It is a plain static and relies
    // on these benchmarks running on one thread.
    static unsigned counter = 0;
    const QString path = QDir(folder).filePath(QStringLiteral("metadata%1.xml").arg(++counter));
    // With O_EXCL an existing file is a failure instead of being reused.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0660);
    if (fd < 0)
        return false;
    // A short write counts as failure; there is no retry.
    const bool ok = ::write(fd, data, size) == static_cast<ssize_t>(size);
    // close stands first in the condition so that the descriptor is released even when the write
    // failed.
    return ::close(fd) == 0 && ok;
}

// Carries the unsynced rate from csvRows to main. The library may run the function several times
// with growing iteration counts; each run overwrites the value, so the last one stays. Zero means
// there is nothing to report.
double g_csvRowsPerSecond = 0;

// One row per iteration, built from the record and appended (one write each) to the shared file.
void csvRows(benchmark::State& state)
{
    // The benchmark argument selects the variant: 0 appends without sync, 1 with it.
    const bool sync = state.range(0) != 0;
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("rows.csv"));
    const CsvLayout layout(columns(), ModelCsvDelimiter::Semikolon);
    const QByteArray header = layout.headerLine(label);
    const zor__conversation& c = sampleRecord().conversation;
    // Timed by hand besides the library's own clock, because main needs the rate as a number after
    // the run.
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        const FieldValues values(c, timeSettings(), QStringLiteral("yyyy-MM-ddTHH:mm:ss"), label);
        const CsvWriteResult result = CsvFile::append(path, header, layout.rowLine(values), 10000, sync);
        if (!result.ok)
        {
            // SkipWithError only marks the run as failed; the break is what leaves the loop.
            state.SkipWithError(result.error.toStdString().c_str());
            break;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The synced variant leaves the global alone, so the goal is judged on plain appends whichever
    // variant ran last.
    if (!sync && seconds > 0)
        g_csvRowsPerSecond = static_cast<double>(state.iterations()) / seconds;
    state.counters["rows/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Building the row alone: the field texts and the quoting.
void csvRowText(benchmark::State& state)
{
    const CsvLayout layout(columns(), ModelCsvDelimiter::Semikolon);
    const zor__conversation& c = sampleRecord().conversation;
    for (auto _ : state)
    {
        // Constructed anew in each iteration, since preparing the field values belongs to the cost
        // of a row.
        const FieldValues values(c, timeSettings(), QStringLiteral("yyyy-MM-ddTHH:mm:ss"), label);
        benchmark::DoNotOptimize(layout.rowLine(values));
    }
    state.counters["rows/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void oursMetadataXml(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.path();
    const QString fields = columns();
    const zor__conversation& c = sampleRecord().conversation;
    for (auto _ : state)
    {
        const FieldValues values(c, timeSettings(), QStringLiteral("yyyy-MM-ddTHH:mm:ss"), label);
        XmlTextGuard guard;
        const QByteArray document = MetadataXml::flatDocument(values, fields, label, guard);
        // An empty document is treated as a failure, before any file is created for it.
        if (document.isEmpty() ||
            !writePlain(path, document.constData(), static_cast<size_t>(document.size())))
        {
            state.SkipWithError("write failed");
            break;
        }
    }
    state.counters["files/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Takes labels and values from the same helpers as our variant, so the two differ in how the XML
// is put together and not in where the texts come from.
void refMetadataXml(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.path();
    const QStringList keys = columns().split(QLatin1Char(','));
    const zor__conversation& c = sampleRecord().conversation;
    for (auto _ : state)
    {
        const FieldValues values(c, timeSettings(), QStringLiteral("yyyy-MM-ddTHH:mm:ss"), label);
        xmlBufferPtr buffer = xmlBufferCreate();
        xmlTextWriterPtr writer = xmlNewTextWriterMemory(buffer, 0);
        xmlTextWriterSetIndent(writer, 1);
        xmlTextWriterSetIndentString(writer, BAD_CAST "    ");
        // libxml2's writer calls return a negative value on error. Once ok is false, the && chains
        // below skip every further writer call, while the cleanup still runs.
        bool ok = xmlTextWriterStartDocument(writer, "1.0", "UTF-8", nullptr) >= 0 &&
                  xmlTextWriterStartElement(writer, BAD_CAST "Metadata") >= 0;
        for (const QString& key : keys)
        {
            // The three byte arrays are named locals because the writer calls receive bare
            // pointers into them.
            const QByteArray name = key.toUtf8();
            const QByteArray labelText = MetadataXml::fieldLabel(key, label).toUtf8();
            const QByteArray value = values.fieldValueText(key).toUtf8();
            ok = ok && xmlTextWriterStartElement(writer, BAD_CAST name.constData()) >= 0 &&
                 xmlTextWriterWriteAttribute(writer, BAD_CAST "Label", BAD_CAST labelText.constData()) >= 0 &&
                 xmlTextWriterWriteAttribute(writer, BAD_CAST "Value", BAD_CAST value.constData()) >= 0 &&
                 xmlTextWriterEndElement(writer) >= 0;
        }
        ok = ok && xmlTextWriterEndElement(writer) >= 0;
        // Freeing the writer flushes what it still holds into the buffer, so this has to come
        // before the buffer's content and length are read.
        xmlFreeTextWriter(writer);
        ok = ok && writePlain(path, reinterpret_cast<const char*>(xmlBufferContent(buffer)),
                              static_cast<size_t>(xmlBufferLength(buffer)));
        // Only after writePlain, which reads straight from the buffer's memory.
        xmlBufferFree(buffer);
        if (!ok)
        {
            state.SkipWithError("write failed");
            break;
        }
    }
    state.counters["files/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The service's own path: name, folder, document, whole-file write (flushed to disk).
void oursMetadataFileWhole(benchmark::State& state)
{
    QTemporaryDir dir;
    // Only the export path and the field list are set; every other setting the job asks for gets
    // the fallback passed with the lookup.
    QMap<QString, QString> job{{QStringLiteral("ExportOptions/ExportPath"), dir.path()},
                               {QStringLiteral("ExportOptions/Metadata"), columns()}};
    // Captures the map by reference and serves as both lookups of OutputJob::read.
    const OutputSettingLookup lookup = [&job](const QString& name, const QString& fallback)
    { return job.value(name, fallback); };
    OutputServices services;
    services.labelText = label;
    ConversationOutput output(OutputJob::read(lookup, lookup), services);
    MetadataInput input;
    input.conversation = &sampleRecord().conversation;
    input.currentId = QStringLiteral("5f0c2a7e-1b2c-4d3e-8f90-a1b2c3d4e5f6");
    for (auto _ : state)
    {
        if (output.writeMetadataFile(input).outcome != MetadataFileResult::Written)
        {
            state.SkipWithError("write failed");
            break;
        }
    }
    state.counters["files/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(csvRows)->Name("ours/CsvRows60Append")->Arg(0)->UseRealTime();
BENCHMARK(csvRows)->Name("ours/CsvRows60AppendSynced")->Arg(1)->UseRealTime();
// Touches no file, so this one keeps the default CPU time; the others wait for the file system and
// are rated by wall time.
BENCHMARK(csvRowText)->Name("ours/CsvRow60Text");
BENCHMARK(oursMetadataXml)->Name("ours/MetadataXml60")->UseRealTime();
BENCHMARK(refMetadataXml)->Name("ref/MetadataXml60")->UseRealTime();
BENCHMARK(oursMetadataFileWhole)->Name("ours/MetadataXml60WholeFile")->UseRealTime();

// Written out instead of BENCHMARK_MAIN because the summary line follows the run. A missed goal is
// only printed and does not change the exit code.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Stays zero when a filter on the command line left out the unsynced CSV benchmark.
    if (g_csvRowsPerSecond > 0)
        std::printf("csv rows per second (60 columns, appended): %.0f (goal above 10000: %s)\n",
                    g_csvRowsPerSecond, g_csvRowsPerSecond > 10000 ? "met" : "missed");
    return 0;
}
