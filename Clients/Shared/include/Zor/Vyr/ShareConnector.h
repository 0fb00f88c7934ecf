#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>

namespace Zor::Vyr
{

// The login of one network share: the files of "\\server\share\..." are reached with it.
struct ShareLogin
{
    // Host name or address of the file server.
    QString server;
    // Name of the share on it.
    QString share;
    // The user, as "user", "DOMAIN\user" or "user@domain"; empty: a guest login is not tried,
    // the connection fails.
    QString user;
    // The user's password. Handed to the SMB library only through its authentication callback
    // (never on a command line, in a URL, a log line or an error text). Empty: the login uses
    // the Kerberos ticket of the account that runs the process, and fails without one.
    QString password;
    // TCP port of the server; 0 for the SMB default (445).
    quint16 port = 0;
    // Limit of every single SMB request, in milliseconds.
    int timeoutMs = 30000;
};

// A connection to one SMB share through libsmbclient, with its own library context (so several
// connectors can work in parallel threads). Files are named by their Windows form
// "\\server\share\folder\file" ("/" may stand for "\"); a name on another server or share is
// refused, so the login never goes to a server it was not meant for.
//
// Whole files reach the share under a temporary name in the target's folder and are then
// renamed, so a reader on the share never sees half a file. A temporary file that could not be
// removed (the connection died with the copy) is removed at the next successful connect of any
// connector of the process to the same share; removeLeftovers takes away those of a process
// that was killed. Appends write at the size that the
// server reports for the open file and check every result. Calls into the SMB library are
// serialized across the process (the library holds global state); every call waits at most the
// login's time-out per request.
class ShareConnector
{
public:
    // A connector for the login; nothing is connected yet.
    explicit ShareConnector(const ShareLogin& login);
    ~ShareConnector();
    ShareConnector(const ShareConnector&) = delete;
    ShareConnector& operator=(const ShareConnector&) = delete;

    // "\\server\share" of the login.
    QString remoteName() const;
    // The login (with its password) the connector was made with.
    const ShareLogin& login() const { return m_login; }

    // Splits a Windows share path into server, share and the path below the share ("/"
    // separated, without leading "/"); false when it is no "\\server\share..." path or names a
    // parent folder ("..").
    static bool splitUncPath(const QString& uncPath, QString* server, QString* share, QString* relative);
    // True when the path lies on this connector's server and share (names compared without
    // regard to case); `relative` gets the path below the share.
    bool isOnShare(const QString& uncPath, QString* relative = nullptr) const;

    // Logs in and lists the share's top folder; true when the listing yields an entry. False
    // with the reason in error (the system's text of the failure, never the password).
    bool connect(QString* error = nullptr);

    // Creates the folder and its missing parents on the share.
    bool makePath(const QString& uncFolder, QString* error = nullptr);
    // Copies the local file to the share: to a temporary name beside the target, checked for
    // its size, then renamed over the target.
    bool copyFile(const QString& localPath, const QString& uncTarget, QString* error = nullptr);
    // Writes the bytes as the whole target file, the same way as copyFile.
    bool writeFile(const QString& uncTarget, const QByteArray& data, QString* error = nullptr);
    // Appends the bytes to the file, creating it when missing. When the file is new or empty,
    // `headerIfEmpty` is written before the bytes. `created` (may be null) tells whether the
    // file was made by this call. Appends of this process to the same file never interleave.
    bool appendFile(const QString& uncTarget, const QByteArray& data, const QByteArray& headerIfEmpty,
                    bool* created = nullptr, QString* error = nullptr);
    // Reads the whole file.
    bool readFile(const QString& uncPath, QByteArray* data, QString* error = nullptr);
    // True when the file or folder exists; `size` gets a file's size.
    bool exists(const QString& uncPath, qint64* size = nullptr);
    // Removes the file; true when it is gone (also when it was never there).
    bool removeFile(const QString& uncPath, QString* error = nullptr);
    // Names of the folder's entries, without "." and "..".
    bool listFolder(const QString& uncFolder, QStringList* names, QString* error = nullptr);

    // True for the name of a temporary file of copyFile and writeFile: "." + the target's name
    // + "." + 13 lower-case letters and digits + ".part".
    static bool isTemporaryName(const QString& fileName);
    // Removes from the folder and its sub-folders (at most `maxDepth` levels down) the
    // temporary files of copies that did not end: regular files with such a name that no copy
    // of this process is writing. Links are not followed; sub-folders that cannot be listed are
    // passed over; a folder that does not exist holds nothing. `removed` gets their number.
    // False with the reason when the folder could not be walked (the sweep is worth repeating).
    bool removeLeftovers(const QString& uncFolder, int* removed = nullptr, QString* error = nullptr,
                         int maxDepth = 16);

private:
    struct Context;

    QByteArray urlOf(const QString& relative) const;
    bool resolve(const QString& uncPath, QString* relative, QString* error) const;
    bool ensureContext(QString* error);
    bool writeWhole(const QString& uncTarget, qint64 expectedSize, QString* error,
                    const std::function<qint64(char* buffer, qint64 size)>& source);
    bool makePathLocked(const QString& relative, QString* error);
    // Removes the temporary files whose removal failed earlier in this process (library lock held).
    void removeFailedTemporariesLocked();
    // 0, or the system error of a folder that could not be listed.
    int removeLeftoversBelow(const QString& relative, int depth, int* removed, QString* error);
    // Key of a path of this share in the process's lists of temporary files.
    QString temporaryKey(const QString& relative) const;

    ShareLogin m_login;
    std::unique_ptr<Context> m_context;
};

} // namespace Zor::Vyr
