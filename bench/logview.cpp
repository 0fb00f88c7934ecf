// The configuration program's log page on a 200 MB log: indexing against `wc -l`, showing a page
// near the end against `sed -n` printing the same lines, and the case-insensitive search with its
// results in the list against `grep -n -i -F`. `logview --rss` prints the view's peak RSS for
// that file.

#include "LineIndexUpdater.h"
#include "logview/LogEditor.h"
#include "logview/ParseList.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

namespace
{

constexpr qint64 s_nLogSize = qint64(200) << 20;
constexpr int s_nWaitLimitMs = 600000;

// The log, written once per run of bench/run.sh (kept in the temporary folder, of this size).
const QString& logFile()
{
    static const QString file = []
    {
        const QString folder = QDir::temp().filePath(QStringLiteral("zor-bench-logview"));
        QDir().mkpath(folder);
        const QString path = folder + QStringLiteral("/Zor.Ferrow.log");
        if (QFileInfo(path).size() >= s_nLogSize)
            return path;
        QFile out(path + QStringLiteral(".part"));
        if (!out.open(QIODevice::WriteOnly))
            qFatal("cannot write the benchmark log");
        QByteArray block;
        qint64 written = 0;
        for (qint64 line = 1; written < s_nLogSize; ++line)
        {
            block += "2026-12-15 10:";
            block += QByteArray::number(line % 60).rightJustified(2, '0');
            block += ":00.123 [Job ";
            block += QByteArray::number(line % 7);
            block += line % 53 == 0 ? "] ERROR export of conversation " : "] INFO exported conversation ";
            block += QByteArray::number(line * 7919 % 1000003);
            block += " to \\\\server\\share\\recordings\\2026\\12\\15\n";
            if (block.size() > (1 << 20))
            {
                written += out.write(block);
                block.clear();
            }
        }
        out.write(block);
        out.close();
        QFile::remove(path);
        QFile::rename(out.fileName(), path);
        return path;
    }();
    return file;
}

quint64 lineCount()
{
    static const quint64 lines = []
    {
        Zor::Vyr::LineIndexUpdater updater(logFile(), 1000, 4096);
        updater.start();
        updater.wait();
        return updater.index().lineCount();
    }();
    return lines;
}

// Runs the tool with its output into a scratch file (GNU grep stops at the first match when its
// output is /dev/null).
void runTool(benchmark::State& state, const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setStandardOutputFile(QDir::temp().filePath(QStringLiteral("zor-bench-logview/tool-output")));
    process.start(program, arguments);
    if (!process.waitForFinished(s_nWaitLimitMs) || process.exitCode() > 1)
        state.SkipWithError("the reference tool failed");
}

bool waitUntil(const std::function<bool()>& condition)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition())
    {
        if (clock.elapsed() > s_nWaitLimitMs)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void oursIndex(benchmark::State& state)
{
    logFile();
    for (auto _ : state)
    {
        Zor::Vyr::LineIndexUpdater updater(logFile(), 1000, 4096);
        updater.start();
        updater.wait();
        benchmark::DoNotOptimize(updater.index().lineCount());
    }
}

void refIndex(benchmark::State& state)
{
    logFile();
    for (auto _ : state)
        runTool(state, QStringLiteral("wc"), {QStringLiteral("-l"), logFile()});
}

// A view with the log loaded and indexed.
Zor::Vyr::LogEditor& viewer()
{
    static Zor::Vyr::LogEditor* editor = []
    {
        auto* view = new Zor::Vyr::LogEditor();
        view->resize(800, 600);
        view->show();
        view->loadFile(logFile());
        waitUntil([view] { return !view->indexing(); });
        return view;
    }();
    return *editor;
}

void oursPage(benchmark::State& state)
{
    Zor::Vyr::LogEditor& view = viewer();
    const qint64 last = static_cast<qint64>(view.lineIndex().lineCount());
    qint64 round = 0;
    for (auto _ : state)
    {
        // Near the end, on another page each time.
        view.goToLine(last - 1500 + (round++ % 2) * 1000);
        if (!waitUntil([&view] { return !view.loading(); }))
            state.SkipWithError("no page");
    }
}

void refPage(benchmark::State& state)
{
    const quint64 last = lineCount();
    const quint64 first = (last - 1500) / 1000 * 1000;
    for (auto _ : state)
        runTool(state, QStringLiteral("sed"),
                {QStringLiteral("-n"), QStringLiteral("%1,%2p").arg(first + 1).arg(first + 1000), logFile()});
}

void oursSearch(benchmark::State& state)
{
    logFile();
    Zor::Vyr::ParseList list;
    for (auto _ : state)
    {
        // The event loop sleeps until the search has ended, as the window's does.
        QEventLoop loop;
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &loop,
                         [&loop, &state]
                         {
                             state.SkipWithError("the search did not end");
                             loop.quit();
                         });
        QObject::connect(&list, &Zor::Vyr::ParseList::parseFinished, &loop, &QEventLoop::quit);
        list.search(logFile(), QStringLiteral("error"));
        limit.start(s_nWaitLimitMs);
        loop.exec();
        benchmark::DoNotOptimize(list.count());
    }
}

void refSearch(benchmark::State& state)
{
    logFile();
    for (auto _ : state)
        runTool(state, QStringLiteral("grep"),
                {QStringLiteral("-n"), QStringLiteral("-i"), QStringLiteral("-F"), QStringLiteral("error"),
                 logFile()});
}

// The process's peak resident set size in MiB (VmHWM).
double peakRssMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

} // namespace

BENCHMARK(oursIndex)->Name("ours/logindex")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(refIndex)->Name("ref/logindex")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(oursPage)->Name("ours/logpage")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(refPage)->Name("ref/logpage")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(oursSearch)->Name("ours/logsearch")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(refSearch)->Name("ref/logsearch")->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The settings file of the view goes to a scratch data folder.
    const QString scratch = QDir::temp().filePath(QStringLiteral("zor-bench-logview/appdata"));
    qputenv("ZOR_COMMON_APPDATA", QFile::encodeName(scratch));
    QDir().mkpath(scratch + QStringLiteral("/ferrow"));
    QApplication app(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--rss") == 0)
    {
        // The view alone: the log loaded and indexed, pages near the end and at the start shown.
        Zor::Vyr::LogEditor& view = viewer();
        const qint64 last = static_cast<qint64>(view.lineIndex().lineCount());
        for (qint64 line : {last, last - 5000, qint64(1), last / 2})
        {
            view.goToLine(line);
            waitUntil([&view] { return !view.loading(); });
        }
        std::printf("peak RSS logview %.1f MiB for a %lld MiB log\n", peakRssMiB(),
                    static_cast<long long>(QFileInfo(logFile()).size() >> 20));
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
