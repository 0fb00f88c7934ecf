#include "output/WaveMetaChunk.h"

#include "output/WaveFile.h"
#include "output/XmlText.h"

#include <Zor/Vyr/ModelEnums.h>
#include <Zor/Vyr/WholeFile.h>

#include <QDomDocument>
#include <QFile>

#include <fcntl.h>
#include <unistd.h>

namespace Zor::Vyr
{

bool isTextOrChatConversation(const zor__conversation& conversation)
{
    if (conversation.conversationType &&
        (*conversation.conversationType == zor__conversationType::CT_USCORETEXT ||
         *conversation.conversationType == zor__conversationType::CT_USCORECHAT))
        return true;
    for (const zor__recording* recording : conversation.recordings)
        if (recording && recording->recordingType &&
            *recording->recordingType == zor__recordingType::RT_USCORECHAT)
            return true;
    return false;
}

namespace
{

void report(const WaveMetaInput& input, const QString& error)
{
    if (input.errorOccured)
        input.errorOccured(error);
}

// Parses a document with a root element. Its depth is checked before the tree is built: the
// merged tree is written and freed by recursion, and a deeply nested chunk would crash the
// service at every start. Qt's DOM reads no external entity and resolves no external DTD.
bool readXmlDocument(const QByteArray& xml, QDomDocument& document)
{
    return xmlDepthWithin(xml) && document.setContent(xml) && !document.documentElement().isNull();
}

} // namespace

bool writeWaveMetaChunk(const WaveMetaInput& input)
{
    if (!input.conversation || !isTextOrChatConversation(*input.conversation))
        return true;
    // CSV rows cannot take an XML tree; the wave file keeps the content. A job that writes no
    // metadata file keeps it as well.
    if (input.metadataFormat == ModelMetaFormat::Csv ||
        input.metadataFormat == ModelMetaFormat::CsvSingleFile || input.metadataFile.isEmpty())
        return true;

    input.log.line(Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO)
        << "Writing extended meta data from " << input.downloadedFile << " to " << input.metadataFile;

    const auto refuseContent = [&input](const QString& error)
    {
        if (input.contentRefused)
            *input.contentRefused = true;
        report(input, error);
        return false;
    };
    WaveFile wave(input.downloadedFile);
    if (!wave.openForReading())
        return refuseContent(
            QStringLiteral("Failed to open wave file for reading %1").arg(input.downloadedFile));
    const int32_t size = wave.seekChunk("meta", true);
    if (size <= 0)
        return refuseContent(
            QStringLiteral("Failed to find chunk meta in wave file %1").arg(input.downloadedFile));
    QByteArray metaBytes;
    QDomDocument meta;
    if (!wave.readChunk(size, MaxWaveMetaChunkSize, metaBytes) || !readXmlDocument(metaBytes.trimmed(), meta))
        return refuseContent(QStringLiteral("Failed to read meta data from %1").arg(input.downloadedFile));
    wave.close();

    QFile metadataFile;
    QString reason;
    const int fd = input.place.openFile(input.metadataFile, O_RDONLY, &reason);
    if (fd >= 0 && !metadataFile.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        ::close(fd);
    QDomDocument metadata;
    if (!metadataFile.isOpen() || !readXmlDocument(metadataFile.readAll(), metadata))
    {
        // The reason names the file itself.
        report(input, fd < 0 ? QStringLiteral("Failed to read meta data: %1").arg(reason)
                             : QStringLiteral("Failed to read meta data from %1").arg(input.metadataFile));
        return false;
    }
    metadataFile.close();

    metadata.documentElement().appendChild(metadata.importNode(meta.documentElement(), true));
    QString error;
    if (!writeWholeFile(input.metadataFile, metadata.toByteArray(1), &error, WholeFileSync::ByCaller,
                        input.place))
    {
        report(input, QStringLiteral("Failed to write meta data to %1: %2").arg(input.metadataFile, error));
        return false;
    }
    // Only now is the content safe in the metadata file.
    if (!wave.remove())
        input.log.line(Zor::LOG_ALWAYS, Zor::LOG_TYPE_WARNING)
            << "Could not delete the wave file " << input.downloadedFile << ": " << wave.errorString();
    return true;
}

} // namespace Zor::Vyr
