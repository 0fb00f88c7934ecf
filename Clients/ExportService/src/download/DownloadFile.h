#pragma once

#include <Zor/Vyr/SharedPlace.h>

#include <QByteArray>
#include <QFileDevice>
#include <QString>

namespace Zor::Vyr
{

// The file a package is downloaded into: a temporary file ".zor-download-<random>.part" in the
// target's folder, held under an exclusive flock while it is open, and renamed over the target
// only when it is complete (the export syncs it with the conversation's other files). A process killed
// mid-way leaves the temporary file, but not its lock: removeLeftovers finds such files by their name and
// takes them away. The target's folder is reached as the place says (below the export folder
// never through a link) and held open: the temporary file is made, renamed and removed in it,
// and whatever the target's name held (a link among them) is replaced, never followed. The file
// gets its rights by the folder's rule (giveMadeFileRights).
class DownloadFile
{
public:
    explicit DownloadFile(QString target, SharedPlace place = SharedPlace::exportFolder());
    // Removes the temporary file unless it was committed.
    ~DownloadFile();
    DownloadFile(const DownloadFile&) = delete;
    DownloadFile& operator=(const DownloadFile&) = delete;

    // Creates the temporary file with the permissions (never for others). False with the reason.
    bool open(QFileDevice::Permissions permissions, QString* error);
    // Appends the bytes; false with the reason (a full disk among them).
    bool write(const char* data, qint64 size, QString* error);
    // Renames the file over the target. Not synced: the caller makes it durable with its other
    // files (DurableFiles) before anything depends on it.
    bool commit(QString* error);
    // Removes the temporary file; the target stays as it was.
    void discard();
    // removeLeftovers in the target's folder as open() reached it; 0 before open().
    int removeLeftoversBeside() const;
    // Bytes an unprivileged writer may still put on the file's file system; -1 when unknown.
    qint64 availableBytes() const;

    const QString& target() const { return m_target; }
    const QString& temporaryPath() const { return m_temporary; }

    // True for a name of this class's temporary files.
    static bool isTemporaryName(const QString& fileName);
    // Removes the temporary files of downloads that no longer run (their holder is gone: no lock,
    // not in work in this process) from the folder, only there and only by their name, and those
    // of killed whole-file writes (removeWholeFileLeftovers). Returns how many were removed.
    static int removeLeftovers(const QString& folder);
    // The same in the opened folder, whose path is `folder`.
    static int removeLeftovers(int folderFd, const QString& folder);
    // removeLeftovers on the folder and its sub-folders, at most `maxDepth` levels down; links
    // to folders are not followed.
    static int removeLeftoversBelow(const QString& root, int maxDepth = 16);
    // The first call of the process for a root folder: removeLeftoversBelow; later calls for it
    // do nothing and return 0.
    static int removeLeftoversOnce(const QString& root, int maxDepth = 16);

private:
    void closeFolder();

    QString m_target;
    SharedPlace m_place;
    QString m_temporary;
    // The target's folder, its own name and the temporary file's name in it.
    int m_folderFd = -1;
    QByteArray m_targetName;
    QByteArray m_temporaryName;
    int m_fd = -1;
    bool m_committed = false;
};

} // namespace Zor::Vyr
