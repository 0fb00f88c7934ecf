// libFuzzer target of the RIFF/WAVE reader: header, "data" chunk and a "meta" chunk read, parsed
// and written as the extended-metadata merge does (within its size and depth caps).
#include "output/WaveFile.h"
#include "output/XmlText.h"

#include <QByteArray>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <unistd.h>

namespace
{

// The input goes through a real file, as the reader opens one; removed when the run ends.
struct ScratchFile
{
    QString path = QDir::temp().filePath(QStringLiteral("fuzz_wave_file.%1.wav").arg(::getpid()));
    ~ScratchFile() { QFile::remove(path); }
};

const QString& scratchFile()
{
    static const ScratchFile file;
    return file.path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        QFile file(scratchFile());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    Zor::Vyr::WaveFile wave(scratchFile());
    if (wave.openForReading())
    {
        const int32_t metaSize = wave.seekChunk("meta", true);
        QByteArray bytes;
        if (metaSize > 0 && wave.readChunk(metaSize, Zor::Vyr::MaxWaveMetaChunkSize, bytes))
        {
            // As the merge does: no tree for a document nested deeper than the bound.
            const QByteArray xml = bytes.trimmed();
            QDomDocument document;
            if (Zor::Vyr::xmlDepthWithin(xml) && document.setContent(xml))
                document.toByteArray(1);
        }
        wave.seekChunk("LIST", false);
    }
    return 0;
}
