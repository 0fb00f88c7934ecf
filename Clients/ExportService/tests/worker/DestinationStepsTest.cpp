// The files an export worker makes durable before it sets a conversation's time to live: only
// the local files the conversation wrote, each with its folders up to the export folder, and none
// that a destination holds elsewhere (Azure blobs, files on a share).

#include "worker/DestinationSteps.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

using Zor::Vyr::ConversationFiles;
using Zor::Vyr::DestinationContext;
using Zor::Vyr::DestinationSteps;

struct WrittenCase
{
    const char* name;
    const char* driveType;
    // Where the media file and the metadata file are exported to: on the share, else locally.
    bool mediaOnShare;
    bool metadataOnShare;
    // The conversation wrote a metadata file.
    bool metadataWritten;
    bool withoutMedia;
    bool expectMedia;
    bool expectMetadata;
};

const WrittenCase kWrittenCases[] = {
    {"LocalMediaAndMetadata", "Local", false, false, true, false, true, true},
    {"LocalWithoutMedia", "Local", false, false, true, true, false, true},
    {"LocalWithoutMetadata", "Local", false, false, false, false, true, false},
    {"AzureBlobs", "Azure", false, false, true, false, false, false},
    {"ShareFiles", "Local", true, true, true, false, false, false},
    {"ShareMediaWithLocalCsvFile", "Local", true, false, true, false, false, true},
};

class WrittenLocalFiles : public ::testing::TestWithParam<WrittenCase>
{
};

void writeFile(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
}

TEST_P(WrittenLocalFiles, AreTheLocalOutputsWithTheirFolders)
{
    const WrittenCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString exportPath = dir.filePath(QStringLiteral("export"));
    const QString dateFolder = exportPath + QStringLiteral("/2026/12");
    ASSERT_TRUE(QDir().mkpath(dateFolder));
    // The downloaded package is local in every case (a share's is its staging file).
    const QString media = dateFolder + QStringLiteral("/conversation.wav");
    const QString metadata = dateFolder + QStringLiteral("/conversation.xml");
    writeFile(media);
    writeFile(metadata);

    DestinationContext context;
    context.jobId = QStringLiteral("job");
    context.exportPath = exportPath;
    const QString driveType = QString::fromLatin1(c.driveType);
    context.jobSetting = [driveType](const QString& name, const QVariant& defaultValue)
    { return name == QLatin1String("ExportOptions/DriveType") ? QVariant(driveType) : defaultValue; };
    context.globalSetting = [](const QString&, const QVariant& defaultValue) { return defaultValue; };
    context.configuration = [] { return nullptr; };
    DestinationSteps steps(std::move(context));

    ConversationFiles files;
    files.downloadedFile = media;
    files.mediaTarget = c.mediaOnShare ? QStringLiteral("\\\\server\\share\\conversation.wav") : media;
    if (c.metadataWritten)
        files.metadataFile =
            c.metadataOnShare ? QStringLiteral("\\\\server\\share\\conversation.xml") : metadata;

    // The export folder as configured: a trailing "/" has it synced as given (it may be a link).
    const QStringList folders{dateFolder, exportPath + QStringLiteral("/2026"),
                              exportPath + QLatin1Char('/')};
    QStringList expected;
    if (c.expectMedia)
        expected << media << folders;
    if (c.expectMetadata)
        expected << metadata << folders;
    EXPECT_EQ(steps.writtenLocalFiles(files, c.withoutMedia), expected);
}

INSTANTIATE_TEST_SUITE_P(Table, WrittenLocalFiles, ::testing::ValuesIn(kWrittenCases),
                         [](const ::testing::TestParamInfo<WrittenCase>& info) { return info.param.name; });

} // namespace
