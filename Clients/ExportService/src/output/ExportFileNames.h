#pragma once

#include "output/FieldValues.h"
#include "output/OutputEnvironment.h"

#include <Zor/Vyr/Soap/WebServiceBindings.h>

#include <QString>
#include <QUrl>

#include <functional>

namespace Zor::Vyr
{

// Replacements and limits of export file names, from the service INI file, read at each use.
struct FileNameRules
{
    // FileExport/InvalidCharReplacement: replaces the characters a file name may not carry.
    QString invalidCharReplacement = QStringLiteral("-");
    // FileExport/EmptyReplacement: replaces blanks.
    QString emptyReplacement = QStringLiteral("-");
    // ExportOptions/MaxFileSize: the longest path (folder and name, without extension).
    int maxFileSize = 246;

    // The rules read through the INI lookup (which writes MaxFileSize into the file when it is
    // missing). A replacement that holds a path separator or NUL would let a value name another
    // folder: it is refused with a warning and the default applies.
    static FileNameRules read(const OutputSettingLookup& ini, const OutputLog& log);
};

// What the export file names need of the job (the worker's copies of its settings).
struct ExportLocation
{
    // ExportOptions/ExportPath: the export folder.
    QString exportPath;
    // ExportOptions/SubDirectory: letters Y, M, D, H (date folders), I (prefixes), L (local time).
    QString subDirectory;
    // ExportOptions/Filename: the file-name fields, FieldNames keys joined by ",".
    QString fileNameParts;
    // The export goes to a network share: returned paths use backslashes.
    bool networkPath = false;
};

// Creates a folder with its missing parents; true when it exists afterwards. Used for a share's
// folders and for the local export folder itself; the date folders below a local export folder
// are made step by step (SharedPlace).
using FolderMaker = std::function<bool(const QString& folder)>;

// Names and places the files of a conversation: the export file name built from the job's
// file-name fields, the export folder with its date sub-directories, the cleaning of CSV file
// names and of a downloaded file's suffix.
class ExportFileNames
{
public:
    // A file name component is at most this many bytes on the file systems we write to.
    static constexpr int MaxNameComponentBytes = 255;
    // A downloaded file's suffix keeps at most this many letters and digits.
    static constexpr int MaxPackageSuffixLength = 16;
    // Bytes a name leaves free for what follows it: the longest extension ("." and a package
    // suffix, or ".chat.xml") and the temporary suffix of a whole-file write (".XXXXXX").
    static constexpr int ReservedNameBytes = 1 + MaxPackageSuffixLength + 7;

    // `makeFolder` creates missing folders (default: local folders, group-shared 2770).
    explicit ExportFileNames(ExportLocation location, OutputLog log = {}, FolderMaker makeFolder = {});

    // The export folder with the conversation's date sub-directories (created; the export folder
    // itself when they cannot be created), absolute. The export folder is taken as configured;
    // below it each date folder is made and entered without following a link. A link or a file in
    // place of one is left as it is, and the path through it is returned all the same: the files
    // written there are refused with the cause (SharedPlace), so the conversation fails.
    QString exportFolder(const zor__conversation& conversation) const;
    // The same path without making anything (absolute; a share's as it is).
    QString exportFolderPath(const zor__conversation& conversation) const;
    // The full path of the name inside exportFolder (backslashes for a network path).
    QString exportSubDirectory(const zor__conversation& conversation, const QString& name) const;
    // The path of the name in a folder computed before (backslashes for a network path).
    QString joinPath(const QString& folder, const QString& name) const;
    // The export file name of the conversation, without folder and extension; `currentId` (the
    // conversation id as UUID text) stands for a missing record id. A name that must be cut
    // (MaxFileSize, one component's bytes) loses field text, never the conversation id, so two
    // conversations never share a file. A leading "." is replaced (no hidden files).
    QString exportFileName(const FieldValues& values, const QString& currentId,
                           const FileNameRules& rules) const;

    // The name with blank, ".", ":", "*", "?", '"', "<", ">", "|", "%", "'", "/" and control
    // characters replaced (for CSV file names; the backslash is kept).
    static QString invalidCharReplacement(const QString& name, const QString& replacement);
    // ExportOptions/InvalidCharReplacement of the global settings ("_" when missing or refused).
    static QString csvInvalidCharReplacement(const OutputSettingLookup& global, const OutputLog& log);
    // The suffix of a package's download URL (of its query item "file" when it has a query,
    // else of its file name), restricted to ASCII letters and digits; steps through folders
    // ("..") are no part of the name, and a suffix beyond a "/" is none.
    static QString packageSuffix(const QUrl& url);
    // True for a path on a network share ("\\server\share\...").
    static bool isSharePath(const QString& path);
    // True for a replacement that must not be used (holds "/", "\" or NUL).
    static bool isRefusedReplacement(const QString& replacement);
    // The name cut (never inside a character) to at most `maxBytes` bytes of UTF-8.
    static QString truncatedToBytes(const QString& name, int maxBytes);

    const ExportLocation& location() const { return m_location; }

private:
    // The names of the conversation's date folders, outermost first.
    QStringList dateFolders(const zor__conversation& conversation) const;

    ExportLocation m_location;
    OutputLog m_log;
    FolderMaker m_makeFolder;
};

// Creates the folder and its missing parents as the path names them (links among them followed:
// it is a configured folder), each new one 2770 (group-shared, no access for others); true when
// the folder exists afterwards.
bool makeSharedFolders(const QString& folder);

} // namespace Zor::Vyr
