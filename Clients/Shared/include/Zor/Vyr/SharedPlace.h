#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <sys/types.h>

namespace Zor::Vyr
{

// Where a file that a program writes lies when its folder is shared with a group (the data
// folder, an export folder; 2770): below a base folder that is taken as given (an administrator
// may have made the configured folder a link), while each folder between the base and the file is
// entered one step after another and never through a link (Zor::SharedFolder), and the file's own
// name is never followed either. A path that does not lie below the base has its own folder for
// base.
struct SharedPlace
{
    // The folder taken as given; empty: the folder of each file.
    QString base;
    // The folder in words, for a refusal ("the data folder", "the export folder").
    QString words = QStringLiteral("the data folder");

    // The data folder (or a folder of the service's own below it, such as a share's staging
    // folder).
    static SharedPlace dataFolder(const QString& base = QString());
    // An export folder as the job names it.
    static SharedPlace exportFolder(const QString& base = QString());

    // Opens the folder at the path: the base as given, the steps below it without following a
    // link, each made first when missing and `create` (0770 with the group's rights,
    // SharedFolder::openFolder). The descriptor (O_DIRECTORY), or -1 with the reason in words in
    // error (a refused step named by its path) and the errno in code.
    int openFolder(const QString& folder, bool create, QString* error, int* code = nullptr) const;
    // Opens the folder that holds the file at the path, as openFolder does, and gives the file's
    // own name.
    int openFolderOf(const QString& path, QByteArray* name, QString* error, int* code = nullptr) const;
    // Opens the file at the path as SharedFolder::openFile does (never through a link, never
    // blocking on a FIFO, only a regular file). The descriptor, or -1 with the reason in words.
    // `created`, when given, tells whether O_CREAT made the file.
    int openFile(const QString& path, int flags, QString* error, int* code = nullptr,
                 bool* created = nullptr) const;
    // The same for a name in a folder opened before; -1 with the errno in code.
    static int openFileIn(int folderFd, const char* name, int flags, int* code, bool* created = nullptr);

    // The line that says why the item at the path was not reached: SharedFolder::refusal's words
    // for a refusal, "<path>: <system text>" for anything else.
    QString failure(const QString& path, int code, bool folder = false) const;
    // True when the path lies in the base or below it.
    bool holds(const QString& path) const;
};

// The rights of a file a program has just made in the opened folder under that name (fd): where
// the folder lets its group write, the folder's group and the group's rights
// (SharedFolder::giveFolderGroupRights, the one rule); elsewhere the mode without any right for
// others and, where given and allowed, the group, as the programs always gave them. 0 or an errno.
int giveMadeFileRights(int folderFd, const char* name, int fd, mode_t mode = 0660,
                       gid_t group = static_cast<gid_t>(-1));

// The names in the opened folder (without "." and ".."), read through a descriptor of their own.
QList<QByteArray> folderEntryNames(int folderFd);

// Removes what the name in the opened folder holds when it is a regular file that nobody holds
// under flock and still the one under that name (a writer may have renamed it and made a new one
// of the name meanwhile): the leftover of a killed writer. A link is left alone. True when it
// removed it.
bool removeUnheldFile(int folderFd, const char* name);

} // namespace Zor::Vyr
