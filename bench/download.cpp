// A package download over loopback HTTPS: the export service's downloader against `curl -o`
// fetching the same package from the same server into the same folder, each file then synced
// once (the service syncs it with its batch). The package has ZOR_BENCH_DOWNLOAD_MB MiB (default
// 256; 1024 for the full-size run).
#include "common/EventDispatcher.h"
#include "download/FileDownloader.h"
#include "output/DurableFiles.h"

#include "PackageServer.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace
{

// Times the download of one package by two clients, the in-process FileDownloader and a curl child
// process, both ending with a sync of the received file. peer starts one HTTPS server on first use
// and shares it, with its target folder, between both benchmarks; a failed start is kept in Peer
// and makes them skip. The package size comes from the environment, where a missing, non-numeric
// or non-positive value means 256 MiB, and it enters both the URL and the reported byte rate.
qint64 packageSize()
{
    const char* text = std::getenv("ZOR_BENCH_DOWNLOAD_MB");
    const qint64 mib = text && std::atoll(text) > 0 ? std::atoll(text) : 256;
    return mib * 1024 * 1024;
}

struct Peer
{
    FerrowTest::PackageServer server;
    QTemporaryDir dir;
    bool started = false;
    QString error;
    Peer() { started = server.start(error); }
    QString url() const { return server.url(QStringLiteral("/pkg/p?size=%1&file=p.wav").arg(packageSize())); }
};

Peer& peer()
{
    static Peer p;
    return p;
}

void oursDownload(benchmark::State& state)
{
    Peer& p = peer();
    if (!p.started)
    {
        state.SkipWithError(p.error.toStdString().c_str());
        return;
    }
    const QString ca = p.server.caFile();
    for (auto _ : state)
    {
        bool ok = false;
        QString error;
        // quit acts only on a loop that is running, so the result has to arrive through events
        // handled in exec, not from within startDownload.
        QEventLoop loop;
        Zor::Vyr::FileDownloader downloader(
            [&](const Zor::Vyr::DLResult& r)
            {
                ok = r.succeeded;
                error = r.error;
                loop.quit();
            },
            [&](const QString& name, const QString& defaultValue)
            { return name == QLatin1String("Connection/TlsCaFile") ? ca : defaultValue; });
        // Ends the wait after ten minutes with ok still false. The loop is the timer's receiver,
        // so a timer left over from a finished round dies with that round's loop.
        QTimer::singleShot(600000, &loop, &QEventLoop::quit);
        downloader.startDownload(QUrl(p.url()), p.dir.filePath(QStringLiteral("ours")));
        loop.exec();
        Zor::Vyr::DurableFiles file;
        file.add(p.dir.filePath(QStringLiteral("ours.wav")));
        if (ok && !file.syncAll(Zor::Vyr::DurableFiles::Mode::Files, &error))
            ok = false;
        if (!ok)
        {
            state.SkipWithError(error.toStdString().c_str());
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * packageSize());
}

void refCurl(benchmark::State& state)
{
    Peer& p = peer();
    if (!p.started)
    {
        state.SkipWithError(p.error.toStdString().c_str());
        return;
    }
    for (auto _ : state)
    {
        QProcess curl;
        curl.start(QStringLiteral("curl"),
                   {QStringLiteral("-sS"), QStringLiteral("--fail"), QStringLiteral("--cacert"),
                    p.server.caFile(), QStringLiteral("-H"), QStringLiteral("Client-Type: ZorFerrow"),
                    QStringLiteral("-o"), p.dir.filePath(QStringLiteral("ref.wav")), p.url()});
        // With --fail an HTTP error status gives a non-zero exit code, so an error page is not
        // timed as a package.
        if (!curl.waitForFinished(600000) || curl.exitCode() != 0)
        {
            state.SkipWithError("curl failed");
            break;
        }
        const int fd = ::open(QFile::encodeName(p.dir.filePath(QStringLiteral("ref.wav"))).constData(),
                              O_RDONLY | O_CLOEXEC);
        // The sync runs only on a valid descriptor, and the descriptor is closed whether or not
        // the sync worked.
        const bool synced = fd >= 0 && ::fsync(fd) == 0;
        if (fd >= 0)
            ::close(fd);
        if (!synced)
        {
            state.SkipWithError("the file could not be synced");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * packageSize());
}

} // namespace

// Real time is needed because much of the work is waiting or happens outside this thread. The
// fixed count bounds the traffic: 3 rounds of 256 MiB are 805306368 bytes.
BENCHMARK(oursDownload)
    ->Name("ours/DownloadPackage")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(refCurl)->Name("ref/DownloadPackage")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char** argv)
{
    // The downloader runs on the event dispatcher the service gives its threads.
    Zor::Vyr::useQtEventDispatcher();
    // Constructing the application sets up the main thread's event dispatcher, so the choice of
    // dispatcher has to come first.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
