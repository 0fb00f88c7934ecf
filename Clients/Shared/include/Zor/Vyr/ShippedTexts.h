#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace Zor::Vyr
{

// The texts shipped with both programs ("Languages.xml" and "Global.xml"): a new data folder has
// none of them, so each program copies the shipped ones in before it reads them.
namespace ShippedTexts
{

// What became of one file.
struct Outcome
{
    enum class Kind
    {
        Present, // the data folder had it already
        Copied,  // copied in from source
        Missing, // none shipped in any of the folders looked in
        Failed   // shipped, but the copy could not be made (error says why)
    };
    Kind kind = Kind::Present;
    QString file;         // the file in the data folder
    QString source;       // the shipped file copied (Copied, Failed)
    QStringList lookedIn; // the folders looked in (Missing)
    QString error;        // Failed

    // The log line for it; empty for Present.
    QString message() const;
};

// The names of the shipped texts.
QStringList fileNames();

// The folder of the running program's real file (symbolic links resolved).
QString realProgramFolder();

// The folders that may hold the shipped texts, in the order they are tried: the installation's
// "share/zor/ferrow" beside the program's "bin" folder, and, for a program that lies in the build
// tree, the source tree's copy.
QStringList sourceFolders(const QString& programFolder = realProgramFolder());

// Copies each shipped text that the data folder lacks from the first source folder that has it,
// written whole with the data folder's group access (0660). Never replaces a file.
QList<Outcome> provide(const QString& dataFolder, const QStringList& sources = sourceFolders());

} // namespace ShippedTexts

} // namespace Zor::Vyr
