// Uploading a 256 MiB file to Azurite (started here on loopback over HTTPS): our blob client
// against @azure/storage-blob's uploadFile, run as a node script in the same run (its own
// measurement of the upload, without the start of node).
#include "AzuritePeer.h"

#include <Zor/Vyr/Azure/AzureBlobClient.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace
{

// A whole multiple of the 1 MiB chunk in setUp, so exactly 256 writes fill the file.
constexpr qint64 s_fileSize = 256ll * 1024 * 1024;

// Created by setUp and deleted at the end of main; it stays null if no selected benchmark calls
// setUp.
ZorTest::AzuritePeer* g_azurite = nullptr;
QString g_file;

bool setUp()
{
    // Both benchmarks call setUp, but the work is done once. After a failed attempt tried is set
    // and ready is still false, so the second benchmark is skipped without starting Azurite again.
    static bool ready = false;
    static bool tried = false;
    if (tried)
        return ready;
    tried = true;
    g_azurite = new ZorTest::AzuritePeer();
    QString error;
    if (!g_azurite->start(&error))
    {
        std::fprintf(stderr, "Azurite: %s\n", qPrintable(error));
        return false;
    }
    g_file = g_azurite->folder() + QStringLiteral("/upload.bin");
    QFile file(g_file);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The buffer may start uninitialized because fillRange overwrites all of it: 1048576 / 4 =
    // 262144 numbers of four bytes.
    QByteArray chunk(1024 * 1024, Qt::Uninitialized);
    for (qint64 done = 0; done < s_fileSize; done += chunk.size())
    {
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(chunk.data()), chunk.size() / 4);
        file.write(chunk);
    }
    // Closing flushes the buffered data before the uploads open the file by its path.
    file.close();
    Zor::Vyr::Azure::BlobClientOptions options;
    options.caFile = g_azurite->caFile();
    Zor::Vyr::Azure::BlobClient client(*Zor::Vyr::Azure::AzureAccount::parse(g_azurite->connectionString()),
                                       options);
    // Both benchmarks upload into this container, so it has to exist before either one runs.
    ready = client.createContainerIfNotExists(QStringLiteral("bench"), 600000).ok;
    return ready;
}

void oursUpload(benchmark::State& state)
{
    if (!setUp())
    {
        state.SkipWithError("Azurite did not start");
        return;
    }
    Zor::Vyr::Azure::BlobClientOptions options;
    options.caFile = g_azurite->caFile();
    Zor::Vyr::Azure::BlobClient client(*Zor::Vyr::Azure::AzureAccount::parse(g_azurite->connectionString()),
                                       options);
    for (auto _ : state)
    {
        QElapsedTimer timer;
        timer.start();
        const Zor::Vyr::Azure::BlobResult result =
            client.uploadFile(QStringLiteral("bench"), QStringLiteral("ours.bin"), g_file, 600000);
        // With manual timing only this value counts, in seconds: 1500000000 ns becomes 1.5. It is
        // set before the result is checked, and a failed upload then ends the run with an error.
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        if (!result.ok)
        {
            state.SkipWithError(qPrintable(result.error.text()));
            break;
        }
    }
    // Three completed iterations give 3 * 268435456 = 805306368 bytes, from which the library
    // derives the throughput.
    state.SetBytesProcessed(state.iterations() * s_fileSize);
}

void refUpload(benchmark::State& state)
{
    if (!setUp())
    {
        state.SkipWithError("Azurite did not start");
        return;
    }
    for (auto _ : state)
    {
        QJsonObject answer;
        QString error;
        if (!g_azurite->tool({QStringLiteral("upload"), g_azurite->blobEndpoint(), g_azurite->account(),
                              QStringLiteral("bench"), QStringLiteral("ref.bin"), g_file},
                             &answer, &error, 600000))
        {
            state.SkipWithError(qPrintable(error));
            break;
        }
        // The script answers in milliseconds, so 2500 becomes 2.5 seconds.
        state.SetIterationTime(answer.value(QStringLiteral("ms")).toDouble() / 1000.0);
    }
    state.SetBytesProcessed(state.iterations() * s_fileSize);
}

} // namespace

// The iteration count is fixed, so the library does not search for one by repeating large uploads.
// Keep these settings equal to those of the reference below, or the two results stop being
// comparable.
BENCHMARK(oursUpload)
    ->Name("ours/AzureUpload256MiB")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(refUpload)
    ->Name("ref/AzureUpload256MiB")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // The Qt application object must exist before the benchmarks use Qt's event-driven classes.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Deleted here, while the application object is still alive; deleting null is harmless when
    // setUp never ran.
    delete g_azurite;
    return 0;
}
