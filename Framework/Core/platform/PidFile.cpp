#include "PidFile.h"

#include <Zor/SharedFolder.h>
#include <Zor/Vyr/SharedFiles.h>
#include <Zor/Vyr/WriteAll.h>

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace Zor::Vyr
{
namespace
{

qint64 readPid(const QByteArray& In_Path)
{
    int error = 0;
    const int fd = SharedFolder::openFile(In_Path.toStdString(), O_RDONLY, 0, error);
    if (fd < 0)
        return 0;
    char buffer[32] = {};
    ssize_t got;
    do
        got = ::read(fd, buffer, sizeof buffer - 1);
    while (got < 0 && errno == EINTR);
    ::close(fd);
    if (got <= 0)
        return 0;
    bool ok = false;
    const qint64 pid = QByteArray(buffer, got).trimmed().toLongLong(&ok);
    return ok && pid > 0 ? pid : 0;
}

} // namespace

PidFile::~PidFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

PidFile::Result PidFile::take(const QString& In_Path, const QString& In_PidText)
{
    m_heldPid = 0;
    m_errno = 0;
    const QByteArray path = QFile::encodeName(In_Path);
    // The name as it is in its folder (a group may share it): never through a link, never
    // waiting on a FIFO.
    const int fd = SharedFolder::openFile(path.toStdString(), O_RDWR | O_CREAT, 0644, m_errno);
    if (fd < 0)
    {
        // Not ours to write: a link or a FIFO that a member of the group put there is named as
        // what it is, not as a lack of rights.
        if (m_errno == EACCES || m_errno == EPERM)
        {
            int kind = 0;
            const int probe = SharedFolder::openFile(path.toStdString(), O_RDONLY, 0, kind);
            if (probe >= 0)
                ::close(probe);
            else if (SharedFolder::isRefusal(kind))
                m_errno = kind;
        }
        return Result::Failed;
    }
    // In a folder a group shares, the next start may come under another account of the group.
    (void)SharedFiles::giveFolderGroupAccess(fd, In_Path);
    int rc;
    do
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc != 0)
    {
        m_errno = errno;
        ::close(fd);
        if (m_errno == EWOULDBLOCK)
        {
            m_heldPid = readPid(path);
            return Result::Held;
        }
        return Result::Failed;
    }
    const QByteArray content = In_PidText.toLatin1() + '\n';
    if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0 ||
        !writeAll(fd, content.constData(), static_cast<size_t>(content.size())))
    {
        m_errno = errno;
        ::close(fd);
        return Result::Failed;
    }
    m_fd = fd;
    m_path = In_Path;
    return Result::Taken;
}

bool PidFile::remove()
{
    if (m_fd < 0)
        return true;
    // Unlink first, so no other process can lock the name between our close and the unlink.
    const bool removed = ::unlink(QFile::encodeName(m_path).constData()) == 0;
    if (!removed)
        m_errno = errno;
    ::close(m_fd);
    m_fd = -1;
    return removed;
}

} // namespace Zor::Vyr
