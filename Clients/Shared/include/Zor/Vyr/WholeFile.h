#pragma once

#include <Zor/Vyr/SharedPlace.h>

#include <QByteArray>
#include <QString>

namespace Zor::Vyr
{

// Replaces the file's content by the bytes as a whole: they go to a temporary file in the same
// folder, which is flushed to disk and renamed over the file, so a reader sees the old or the
// new content and a failed write leaves the old file as it was. The file's folder is reached as
// the place says (below its base never through a link), and the work is done in that opened
// folder; a symbolic link, a FIFO or anything else but a regular file under the file's name is
// refused in the place's words ("Config.xml is a symbolic link; files in the data folder are
// never reached through a link") and left as it is. In a folder whose group may write, the new
// file gets the folder's group and the group's rights (SharedFolder's rule); elsewhere it keeps
// the old one's group and permission bits, without any for others (0660 for a new file). False
// with the reason in error when anything fails.
// The temporary file is named ".<name>.zor-write-XXXXXX" and locked (flock) by its writer from its
// making until it is renamed.
// WholeFileSync::ByCaller leaves out the syncs of the file and its folder: for callers that sync
// many files at once before anything depends on them.
enum class WholeFileSync
{
    Now,
    ByCaller
};
bool writeWholeFile(const QString& path, const QByteArray& data, QString* error = nullptr,
                    WholeFileSync sync = WholeFileSync::Now, const SharedPlace& place = SharedPlace());

// Makes a new file with the bytes as a whole, as writeWholeFile does, but never replaces one: when
// a file of that name exists (also one made meanwhile by another process) nothing changes, the
// result is false and existed is set. A link or another kind of item there is refused, as
// writeWholeFile refuses it (existed stays false).
bool createWholeFile(const QString& path, const QByteArray& data, QString* error = nullptr,
                     bool* existed = nullptr);

// True for a name of writeWholeFile's temporary files.
bool isWholeFileTemporaryName(const QString& fileName);

// Removes what killed writers left in the folder (not below it): files of the temporary-name
// pattern that no writer holds. Returns how many.
int removeWholeFileLeftovers(const QString& folder);
// The same in the opened folder.
int removeWholeFileLeftovers(int folderFd);

} // namespace Zor::Vyr
