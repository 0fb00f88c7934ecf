// subdir-name BASE CODE SECONDS
//
// Prints the export folder the service's file naming gives a conversation that started at
// SECONDS (since 1970, UTC) for the export folder BASE and the sub-directory letters CODE,
// without creating any folder; a test fixture, never installed.

#include "output/ExportFileNames.h"

#include <QCoreApplication>

#include <cstdio>
#include <ctime>

using namespace Zor::Vyr;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    bool ok = false;
    const qint64 seconds = args.value(2).toLongLong(&ok);
    if (args.size() != 3 || !ok)
    {
        std::fprintf(stderr, "usage: subdir-name BASE CODE SECONDS\n");
        return 2;
    }
    ExportLocation location;
    location.exportPath = args[0];
    location.subDirectory = args[1];
    const ExportFileNames names(location);
    zor__conversation conversation;
    std::time_t start = static_cast<std::time_t>(seconds);
    conversation.startTime = &start;
    std::printf("%s\n", names.exportFolderPath(conversation).toUtf8().constData());
    return 0;
}
