/*
 * Reads, writes, appends, lists and removes files on one SMB share by UNC path, through
 * libsmbclient loaded at run time. A path first goes through resolve, which checks that it lies on
 * the login's share and yields a relative path with forward slashes; urlOf then makes the smb
 * address from it. ensureContext builds the library context on the first call that needs it, and
 * later calls reuse it. Whole-file writes go to a temporary name that is renamed at the end;
 * connect and removeLeftovers clear what a broken connection left. Where locks nest, the order is
 * append lock, library lock, temporary-files lock.
 */
#include <Zor/Vyr/ShareConnector.h>

#include "SetError.h"

#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>

#include <libsmbclient.h>

#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <vector>

namespace Zor::Vyr
{

namespace
{

// libsmbclient keeps process-wide state (its configuration, the talloc stack frames) and
// Debian's build exports no thread support (smbc_thread_posix): every call into it, on any
// context, takes this one lock.
std::recursive_mutex& libraryMutex()
{
    // Recursive because methods that hold the lock call others that take it again: connect locks
    // it and then calls ensureContext, which locks it on the same thread. A plain mutex would
    // block there forever.
    static std::recursive_mutex mutex;
    return mutex;
}

// libsmbclient brings some sixty Samba libraries: loaded when a share is first used, not at every
// start of the programs that may never use one (loading them took about 45 ms of each start).
constexpr const char* s_smbClientLibrary = "libsmbclient.so.0";

// One list drives both the members of SmbClient and their lookup in loadSmbClient. A function has
// to be added here before it can be called through smb(); a name the installed library does not
// export makes the whole load fail, not just that one call.
#define ZOR_SMB_FUNCTIONS(X)                                                                                 \
    X(smbc_free_context)                                                                                     \
    X(smbc_getFunctionClose)                                                                                 \
    X(smbc_getFunctionClosedir)                                                                              \
    X(smbc_getFunctionFstat)                                                                                 \
    X(smbc_getFunctionLseek)                                                                                 \
    X(smbc_getFunctionMkdir)                                                                                 \
    X(smbc_getFunctionOpen)                                                                                  \
    X(smbc_getFunctionOpendir)                                                                               \
    X(smbc_getFunctionRead)                                                                                  \
    X(smbc_getFunctionReaddir)                                                                               \
    X(smbc_getFunctionRename)                                                                                \
    X(smbc_getFunctionStat)                                                                                  \
    X(smbc_getFunctionUnlink)                                                                                \
    X(smbc_getFunctionWrite)                                                                                 \
    X(smbc_getOptionUserData)                                                                                \
    X(smbc_init_context)                                                                                     \
    X(smbc_new_context)                                                                                      \
    X(smbc_setDebug)                                                                                         \
    X(smbc_setFunctionAuthDataWithContext)                                                                   \
    X(smbc_setOptionDebugToStderr)                                                                           \
    X(smbc_setOptionFallbackAfterKerberos)                                                                   \
    X(smbc_setOptionNoAutoAnonymousLogin)                                                                    \
    X(smbc_setOptionUseCCache)                                                                               \
    X(smbc_setOptionUseKerberos)                                                                             \
    X(smbc_setOptionUserData)                                                                                \
    X(smbc_setPort)                                                                                          \
    X(smbc_setTimeout)

// Table of function pointers into the loaded library. The pointers may be used only while error is
// empty, because loading stops at the first missing name and the members after it stay null.
struct SmbClient
{
// The type comes from the declaration in libsmbclient.h. decltype does not evaluate its operand,
// so the name is not referenced at link time and the program starts without the library.
#define ZOR_SMB_MEMBER(name) decltype(&::name) name = nullptr;
    ZOR_SMB_FUNCTIONS(ZOR_SMB_MEMBER)
#undef ZOR_SMB_MEMBER
    // Empty when every function was found.
    QString error;
};

// Reports failure through the error member instead of throwing. RTLD_NOW resolves the library's
// own undefined functions during the load, so a broken installation shows up here and not in the
// middle of a transfer; RTLD_LOCAL keeps its symbols out of the lookup of libraries loaded later.
SmbClient loadSmbClient()
{
    SmbClient client;
    // Never closed: contexts and their callbacks live until the process ends.
    void* handle = ::dlopen(s_smbClientLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
    {
        // dlerror returns the text of the latest failure and clears it, so it is read once and
        // kept; it may be null, hence the substitute text.
        const char* reason = ::dlerror();
        client.error = QStringLiteral("cannot load %1: %2")
                           .arg(QLatin1String(s_smbClientLibrary),
                                reason ? QString::fromLocal8Bit(reason) : QStringLiteral("unknown error"));
        return client;
    }
#define ZOR_SMB_RESOLVE(name)                                                                                \
    client.name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name));                               \
    if (!client.name)                                                                                        \
    {                                                                                                        \
        client.error = QStringLiteral("%1 has no function %2")                                               \
                           .arg(QLatin1String(s_smbClientLibrary), QLatin1String(#name));                    \
        return client;                                                                                       \
    }
    ZOR_SMB_FUNCTIONS(ZOR_SMB_RESOLVE)
#undef ZOR_SMB_RESOLVE
    return client;
}

// The library, loaded on first use; its functions are only called once a context exists, which
// needs it loaded.
const SmbClient& smb()
{
    // Initialised once, even when several threads arrive together. The outcome is kept for the
    // life of the process, a failed load too: installing the library afterwards takes effect only
    // after a restart.
    static const SmbClient client = loadSmbClient();
    return client;
}

// Text for an errno value. Zero gets its own wording because callers clear errno before a library
// call, and a call that fails without setting it would otherwise be reported as a success text.
QString systemText(int error)
{
    if (error == 0)
        return QStringLiteral("unknown error");
    return QString::fromLocal8Bit(std::generic_category().message(error).c_str());
}

// Builds the Windows form used in messages: server "fs1", share "data" and relative "in/a.txt"
// give \\fs1\data\in\a.txt. An empty relative path gives the share itself, without a trailing
// separator.
QString uncForm(const QString& server, const QString& share, const QString& relative)
{
    QString text = QStringLiteral("\\\\") + server + QLatin1Char('\\') + share;
    if (!relative.isEmpty())
        text += QLatin1Char('\\') + QString(relative).replace(QLatin1Char('/'), QLatin1Char('\\'));
    return text;
}

// Copies the text into the library's buffer; a text that does not fit leaves the buffer empty
// (the login then fails instead of using a cut password).
void fill(char* buffer, int size, const QByteArray& text)
{
    if (!buffer || size <= 0)
        return;
    // Equal sizes do not fit either, since the terminating zero needs a byte: a buffer of 256
    // takes at most 255 bytes of text.
    if (text.size() >= size)
    {
        buffer[0] = '\0';
        return;
    }
    std::memcpy(buffer, text.constData(), static_cast<size_t>(text.size()));
    buffer[text.size()] = '\0';
}

// One lock per file across all connectors of the process, so that two appends never read the
// same end of a file.
std::shared_ptr<std::mutex> appendLock(const QString& key)
{
    // The registry holds weak pointers, so a lock lives only as long as some append uses it.
    // Callers have to keep the returned shared pointer until they have unlocked; otherwise the
    // next caller would get a different mutex for the same file.
    static std::mutex registryMutex;
    static std::map<QString, std::weak_ptr<std::mutex>> registry;
    std::lock_guard<std::mutex> guard(registryMutex);
    // Entries whose lock nobody holds any more are dropped on each call, which keeps the map from
    // growing with every file name ever appended to. The next iterator is taken before the current
    // entry is lost.
    for (auto it = registry.begin(); it != registry.end();)
        it = it->second.expired() ? registry.erase(it) : std::next(it);
    std::weak_ptr<std::mutex>& slot = registry[key];
    std::shared_ptr<std::mutex> lock = slot.lock();
    if (!lock)
    {
        lock = std::make_shared<std::mutex>();
        slot = lock;
    }
    return lock;
}

// Buffer size for transfers in both directions, 1 MiB. A file of 2.5 MiB is therefore asked for in
// pieces of at most 1 MiB, and memory for a copy does not grow with the file.
constexpr qint64 s_chunkSize = 1024 * 1024;

// The temporary files of this process's copies on shares, by key (ShareConnector::temporaryKey):
// those being written, which no sweep may take, and those whose removal failed, which the next
// connect to their share removes.
struct TemporaryFiles
{
    // Holds what a later connector needs to recognise its own share and build the address again.
    // The relative path keeps its letter case, unlike the map key, which is lower-cased and serves
    // only for comparing.
    struct Failed
    {
        QString server;
        quint16 port = 0;
        QString share;
        QString relative;
    };
    // Guards both containers below. It is held for short lookups and changes and not across
    // library calls, so a slow server does not block threads that only need the lists.
    std::mutex mutex;
    std::set<QString> inWork;
    std::map<QString, Failed> failed;
};

TemporaryFiles& temporaryFiles()
{
    static TemporaryFiles files;
    return files;
}

// Zero stands for the default SMB port. Mapping it to 445 makes a login with port 0 and one with
// port 445 count as the same server in keys and comparisons.
quint16 smbPort(quint16 port)
{
    return port == 0 ? quint16(445) : port;
}

// Marks a temporary file as being written while it lives.
class TemporaryInWork
{
public:
    // The mark has to be set before the file is created on the share. Set later, a sweep on
    // another connector could find the new file unmarked and remove it.
    explicit TemporaryInWork(QString key) : m_key(std::move(key))
    {
        std::lock_guard<std::mutex> guard(temporaryFiles().mutex);
        temporaryFiles().inWork.insert(m_key);
    }
    ~TemporaryInWork()
    {
        std::lock_guard<std::mutex> guard(temporaryFiles().mutex);
        temporaryFiles().inWork.erase(m_key);
    }
    // A copy would erase the shared key when it is destroyed, while the original is still being
    // written, so copying is ruled out.
    TemporaryInWork(const TemporaryInWork&) = delete;
    TemporaryInWork& operator=(const TemporaryInWork&) = delete;

private:
    QString m_key;
};

// A refusal of the server, as against a connection that may have died: no file is left behind
// by a create refused for one of these reasons, and its removal will not work later either.
bool isRefusal(int code)
{
    // ENOENT is in the list because a file that is not there needs no later removal. Codes outside
    // the list, such as ETIMEDOUT or ECONNRESET, leave open what the server did, so callers note
    // the file for another try.
    return code == EEXIST || code == EACCES || code == EPERM || code == EROFS || code == ENOENT ||
           code == ENOTDIR || code == ENOSPC || code == EDQUOT || code == ENAMETOOLONG || code == EINVAL;
}

} // namespace

// The library context together with the login it asks for. The library keeps a raw pointer to this
// object as user data, so the object must stay at one address and outlive ctx; the owner therefore
// holds it by unique_ptr.
struct ShareConnector::Context
{
    SMBCCTX* ctx = nullptr;
    QByteArray server;
    QByteArray workgroup;
    QByteArray user;
    QByteArray password;

    // ctx stays null until set-up has succeeded, so an object dropped halfway frees nothing here.
    // The second argument asks the library to shut the context down even if files or connections
    // are still open. The lock is needed as for other library calls.
    ~Context()
    {
        if (ctx)
        {
            std::lock_guard<std::recursive_mutex> guard(libraryMutex());
            smb().smbc_free_context(ctx, 1);
        }
        password.fill('\0');
    }

    // Called by the library when it needs a login for a server. User and password are blanked
    // first, so the early return hands out empty ones. The workgroup is changed only if the login
    // named one; otherwise the value already in the buffer stays. The server comparison ignores
    // case, so "FS1" still matches "fs1".
    static void authenticate(SMBCCTX* context, const char* server, const char* share, char* workgroup,
                             int workgroupSize, char* user, int userSize, char* password, int passwordSize)
    {
        auto* self = static_cast<Context*>(smb().smbc_getOptionUserData(context));
        fill(user, userSize, QByteArray());
        fill(password, passwordSize, QByteArray());
        // The job's login goes only to the job's own server.
        if (!self || !server ||
            QString::fromUtf8(server).compare(QString::fromUtf8(self->server), Qt::CaseInsensitive) != 0)
            return;
        if (!self->workgroup.isEmpty())
            fill(workgroup, workgroupSize, self->workgroup);
        fill(user, userSize, self->user);
        fill(password, passwordSize, self->password);
    }
};

ShareConnector::ShareConnector(const ShareLogin& login) : m_login(login)
{
    // Windows forms tolerated in the names: a trailing separator, surrounding blanks.
    m_login.server = m_login.server.trimmed();
    m_login.share = m_login.share.trimmed();
    // Repeats until no separator is left at the end: "data\/" becomes "data". A separator inside
    // the name stays, and ensureContext then refuses the login.
    while (m_login.share.endsWith(QLatin1Char('\\')) || m_login.share.endsWith(QLatin1Char('/')))
        m_login.share.chop(1);
}

ShareConnector::~ShareConnector() = default;

QString ShareConnector::remoteName() const
{
    return uncForm(m_login.server, m_login.share, QString());
}

bool ShareConnector::splitUncPath(const QString& uncPath, QString* server, QString* share, QString* relative)
{
    QString path = uncPath;
    path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    if (!path.startsWith(QStringLiteral("\\\\")))
        return false;
    const QStringList parts = path.mid(2).split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    if (parts.size() < 2)
        return false;
    QStringList rest = parts.mid(2);
    // A parent step is refused, not resolved, so a relative path cannot lead above the share or
    // out of the folder a caller named.
    for (const QString& part : rest)
        if (part == QLatin1String(".."))
            return false;
    rest.removeAll(QStringLiteral("."));
    if (server)
        *server = parts.at(0);
    if (share)
        *share = parts.at(1);
    if (relative)
        *relative = rest.join(QLatin1Char('/'));
    return true;
}

// Server and share are compared without regard to case, as Windows names are. The server has to be
// written as in the login: an IP address does not match a host name, even for the same machine.
// relative is left alone when the answer is false.
bool ShareConnector::isOnShare(const QString& uncPath, QString* relative) const
{
    QString server;
    QString share;
    QString rest;
    if (!splitUncPath(uncPath, &server, &share, &rest))
        return false;
    if (server.compare(m_login.server, Qt::CaseInsensitive) != 0 ||
        share.compare(m_login.share, Qt::CaseInsensitive) != 0)
        return false;
    if (relative)
        *relative = rest;
    return true;
}

// Encodes each part by itself, so the slashes between parts stay separators while special
// characters in a name lose their meaning: "in/a #1.txt" ends as "in/a%20%231.txt". Unencoded, a
// percent sign in a file name would be read as the start of an escape.
QByteArray ShareConnector::urlOf(const QString& relative) const
{
    QByteArray url = "smb://" + QUrl::toPercentEncoding(m_login.server) + '/' +
                     QUrl::toPercentEncoding(m_login.share) + '/';
    const QStringList parts = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (int i = 0; i < parts.size(); ++i)
    {
        if (i > 0)
            url += '/';
        url += QUrl::toPercentEncoding(parts.at(i));
    }
    return url;
}

// Common entry check of the public methods; it adds the error text that isOnShare does not give.
// It uses only the login, so it needs neither lock nor context.
bool ShareConnector::resolve(const QString& uncPath, QString* relative, QString* error) const
{
    if (isOnShare(uncPath, relative))
        return true;
    setError(error, QStringLiteral("'%1' is not a path on the share %2").arg(uncPath, remoteName()));
    return false;
}

// Builds the context once and returns at once when it exists. A failure leaves m_context empty, so
// the next call starts over. Success says only that the client is set up; connect is the method
// that goes to the share to test the login.
bool ShareConnector::ensureContext(QString* error)
{
    if (m_context)
        return true;
    // Separators inside the names would shift the parts of the address: a share "data\in" is
    // refused here and does not silently become a folder below "data".
    if (m_login.server.isEmpty() || m_login.share.isEmpty() || m_login.server.contains(QLatin1Char('\\')) ||
        m_login.server.contains(QLatin1Char('/')) || m_login.share.contains(QLatin1Char('\\')) ||
        m_login.share.contains(QLatin1Char('/')))
    {
        setError(error, QStringLiteral("the share %1 is not a server and a share name").arg(remoteName()));
        return false;
    }
    auto context = std::make_unique<Context>();
    context->server = m_login.server.toUtf8();
    QString user = m_login.user;
    // Splits the Windows form: "CORP\anna" has its backslash at 4 and gives workgroup "CORP" and
    // user "anna". Names without a backslash, or with one in first place, are kept whole and set
    // no workgroup.
    const int backslash = user.indexOf(QLatin1Char('\\'));
    if (backslash > 0)
    {
        context->workgroup = user.left(backslash).toUtf8();
        user = user.mid(backslash + 1);
    }
    context->user = user.toUtf8();
    context->password = m_login.password.toUtf8();

    std::lock_guard<std::recursive_mutex> guard(libraryMutex());
    if (!smb().error.isEmpty())
    {
        setError(error, QStringLiteral("cannot set up the SMB client: %1").arg(smb().error));
        return false;
    }
    SMBCCTX* ctx = smb().smbc_new_context();
    if (!ctx)
    {
        setError(error, QStringLiteral("cannot create an SMB context: %1").arg(systemText(errno)));
        return false;
    }
    smb().smbc_setDebug(ctx, 0);
    smb().smbc_setOptionDebugToStderr(ctx, 1);
    // A timeout of zero or less in the login means the default of 30000 ms.
    smb().smbc_setTimeout(ctx, m_login.timeoutMs > 0 ? m_login.timeoutMs : 30000);
    if (m_login.port != 0)
        smb().smbc_setPort(ctx, m_login.port);
    // The raw pointer stays valid when context is moved into m_context below, because moving a
    // unique_ptr does not move the object it owns. It has to be set before the callback can run,
    // since authenticate finds the login through it.
    smb().smbc_setOptionUserData(ctx, context.get());
    smb().smbc_setFunctionAuthDataWithContext(ctx, &Context::authenticate);
    // A refused login must stay refused, not fall back to an anonymous or guest session. A
    // login without password uses the Kerberos ticket of the account that runs the process (its
    // own credentials); one with a password never falls back to that ticket.
    smb().smbc_setOptionNoAutoAnonymousLogin(ctx, 1);
    const bool ownTicket = m_login.password.isEmpty();
    smb().smbc_setOptionUseKerberos(ctx, ownTicket ? 1 : 0);
    smb().smbc_setOptionFallbackAfterKerberos(ctx, ownTicket ? 0 : 1);
    smb().smbc_setOptionUseCCache(ctx, ownTicket ? 1 : 0);
    if (!smb().smbc_init_context(ctx))
    {
        // errno is saved before the context is freed, as freeing may change it. The context is
        // freed by hand here because context->ctx is still null, so the destructor will not do it
        // a second time.
        const int code = errno;
        smb().smbc_free_context(ctx, 1);
        setError(error, QStringLiteral("cannot set up the SMB client: %1").arg(systemText(code)));
        return false;
    }
    context->ctx = ctx;
    m_context = std::move(context);
    return true;
}

// Tests the login by opening the share's root and reading one entry. It also is the point at which
// temporary files noted as failed get another removal, after the share has proved reachable.
bool ShareConnector::connect(QString* error)
{
    std::lock_guard<std::recursive_mutex> guard(libraryMutex());
    if (!ensureContext(error))
        return false;
    SMBCCTX* ctx = m_context->ctx;
    const QByteArray url = urlOf(QString());
    errno = 0;
    SMBCFILE* dir = smb().smbc_getFunctionOpendir(ctx)(ctx, url.constData());
    if (!dir)
    {
        setError(error, systemText(errno));
        return false;
    }
    // Opening alone is not taken as proof; a first entry has to arrive as well. errno is cleared
    // before and copied right after, so that an empty answer can be told from an error and closing
    // the folder cannot overwrite the code.
    errno = 0;
    const struct smbc_dirent* entry = smb().smbc_getFunctionReaddir(ctx)(ctx, dir);
    const int code = errno;
    smb().smbc_getFunctionClosedir(ctx)(ctx, dir);
    if (!entry)
    {
        setError(error, code ? systemText(code) : QStringLiteral("the share lists no entry"));
        return false;
    }
    removeFailedTemporariesLocked();
    return true;
}

// Names a temporary file across all connectors of the process, for example
// "fs1:445/data/in/.a.txt.<13 characters>.part". Everything is lower-cased, so two logins that
// differ only in letter case share one key. Code that marks, looks up or erases an entry has to go
// through this method.
QString ShareConnector::temporaryKey(const QString& relative) const
{
    return m_login.server.toLower() + QLatin1Char(':') + QString::number(smbPort(m_login.port)) +
           QLatin1Char('/') + m_login.share.toLower() + QLatin1Char('/') + relative.toLower();
}

// Needs the library lock held and a context in place, as connect provides. An entry whose removal
// fails for an unclear reason stays in the list for the next connect.
void ShareConnector::removeFailedTemporariesLocked()
{
    // The matching entries are copied out first. That lets the removals below run without the
    // list's lock, and erasing an entry cannot disturb a loop over the map.
    std::vector<std::pair<QString, QString>> mine;
    {
        std::lock_guard<std::mutex> files(temporaryFiles().mutex);
        for (const auto& [key, failed] : temporaryFiles().failed)
            if (failed.port == smbPort(m_login.port) &&
                failed.server.compare(m_login.server, Qt::CaseInsensitive) == 0 &&
                failed.share.compare(m_login.share, Qt::CaseInsensitive) == 0)
                mine.emplace_back(key, failed.relative);
    }
    SMBCCTX* ctx = m_context->ctx;
    for (const auto& [key, relative] : mine)
    {
        errno = 0;
        // Gone, or refused for good (nothing of ours can be there then).
        if (smb().smbc_getFunctionUnlink(ctx)(ctx, urlOf(relative).constData()) == 0 || isRefusal(errno))
        {
            std::lock_guard<std::mutex> files(temporaryFiles().mutex);
            temporaryFiles().failed.erase(key);
        }
    }
}

// Matches exactly what writeWhole makes: a dot, the target's name, a dot, 13 characters from 0-9
// and a-z, then ".part". ".a.txt.0000000000abc.part" matches; ".a.txt.abc.part" and "a.txt.part"
// do not. If the format changes in one place, the other has to follow, or the sweep misses files
// or takes wrong ones.
bool ShareConnector::isTemporaryName(const QString& fileName)
{
    static const QRegularExpression pattern(QStringLiteral("^\\..+\\.[0-9a-z]{13}\\.part$"));
    return pattern.match(fileName).hasMatch();
}

// Sweeps a folder for temporary files that no copy in this process is writing. maxDepth counts
// levels below it: 0 looks at the folder alone, 1 also at its direct sub-folders, and negative
// values count as 0. removed is filled even when the walk stops with an error, with what was
// removed until then.
bool ShareConnector::removeLeftovers(const QString& uncFolder, int* removed, QString* error, int maxDepth)
{
    if (removed)
        *removed = 0;
    QString relative;
    {
        // The lock ends with this block, before the walk starts. If it were still held, the
        // recursive mutex would stay locked through the whole walk and the pauses between folders
        // would have no effect.
        std::lock_guard<std::recursive_mutex> guard(libraryMutex());
        if (!resolve(uncFolder, &relative, error) || !ensureContext(error))
            return false;
    }
    int count = 0;
    const int failure = removeLeftoversBelow(relative, std::max(0, maxDepth), &count, error);
    if (removed)
        *removed = count;
    return failure == 0;
}

// Returns 0 or an errno value, so that the calling level can decide which failures to pass over.
// removed must not be null here; the same counter goes down through all levels and adds up. The
// context has to exist already.
int ShareConnector::removeLeftoversBelow(const QString& relative, int depth, int* removed, QString* error)
{
    struct Entry
    {
        QString name;
        unsigned int type;
    };
    std::vector<Entry> entries;
    {
        // One folder at a time: other copies of the process go on between the folders.
        std::lock_guard<std::recursive_mutex> guard(libraryMutex());
        SMBCCTX* ctx = m_context->ctx;
        errno = 0;
        SMBCFILE* dir = smb().smbc_getFunctionOpendir(ctx)(ctx, urlOf(relative).constData());
        if (!dir)
        {
            // A folder that is gone or is no folder holds no leftovers, so it counts as done.
            // Other codes are reported, with EIO standing in when errno was not set, because 0
            // would read as success.
            const int code = errno;
            if (code == ENOENT || code == ENOTDIR)
                return 0;
            setError(error, QStringLiteral("Cannot list '%1' on the share: %2")
                                .arg(uncForm(m_login.server, m_login.share, relative), systemText(code)));
            return code ? code : EIO;
        }
        while (const struct smbc_dirent* entry = smb().smbc_getFunctionReaddir(ctx)(ctx, dir))
        {
            const char* text = entry->name;
            // The name is copied at once: the entry belongs to the library and may be overwritten
            // by the next read. Collecting the whole list first also means that files are removed
            // only after the folder has been closed.
            entries.push_back({QString::fromUtf8(text, qsizetype(std::strlen(text))), entry->smbc_type});
        }
        smb().smbc_getFunctionClosedir(ctx)(ctx, dir);
    }
    for (const Entry& entry : entries)
    {
        // Skips the folder itself and its parent, which would send the walk in circles or upwards.
        // A name with a slash would be taken for a longer path by urlOf.
        if (entry.name.isEmpty() || entry.name == QLatin1String(".") || entry.name == QLatin1String("..") ||
            entry.name.contains(QLatin1Char('/')))
            continue;
        const QString child = relative.isEmpty() ? entry.name : relative + QLatin1Char('/') + entry.name;
        if (entry.type == SMBC_DIR)
        {
            // A sub-folder that cannot be listed (a link the server does not follow, no right to
            // read) is passed over; only the walk's own folder has to be readable.
            if (depth > 0)
            {
                // The text goes into a local string first, so a sub-folder that is passed over
                // leaves no message in the caller's error.
                QString reason;
                const int failure = removeLeftoversBelow(child, depth - 1, removed, &reason);
                if (failure != 0 && failure != EACCES && failure != EPERM)
                {
                    setError(error, reason);
                    return failure;
                }
            }
            continue;
        }
        // Links and everything else that is no plain file stay.
        if (entry.type != SMBC_FILE || !isTemporaryName(entry.name))
            continue;
        {
            // The mark is looked up after the folder was listed. writeWhole sets it before it
            // creates the file, so a listed file without a mark is no longer being written by this
            // process.
            std::lock_guard<std::mutex> files(temporaryFiles().mutex);
            if (temporaryFiles().inWork.count(temporaryKey(child)))
                continue;
        }
        std::lock_guard<std::recursive_mutex> guard(libraryMutex());
        SMBCCTX* ctx = m_context->ctx;
        const QByteArray url = urlOf(child);
        // Asks the server again just before the removal, since the lock was free after the listing
        // and the name may by now be gone or belong to something else. Only a plain file goes on
        // to be removed.
        struct stat st = {};
        if (smb().smbc_getFunctionStat(ctx)(ctx, url.constData(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        errno = 0;
        const bool gone = smb().smbc_getFunctionUnlink(ctx)(ctx, url.constData()) == 0;
        const int code = errno;
        std::lock_guard<std::mutex> files(temporaryFiles().mutex);
        if (gone)
        {
            ++*removed;
            // A file that an earlier copy had noted as failed is settled by this removal, so the
            // next connect need not try it again.
            temporaryFiles().failed.erase(temporaryKey(child));
        }
        else if (!isRefusal(code))
        {
            // Still held open by the server (a session of the killed process that it keeps for
            // a while): the next connect tries again.
            temporaryFiles().failed[temporaryKey(child)] =
                TemporaryFiles::Failed{m_login.server, smbPort(m_login.port), m_login.share, child};
        }
    }
    return 0;
}

// Creates the folder and its missing parents. The share's own root has no parts and succeeds
// without a request to create anything.
bool ShareConnector::makePath(const QString& uncFolder, QString* error)
{
    std::lock_guard<std::recursive_mutex> guard(libraryMutex());
    QString relative;
    if (!resolve(uncFolder, &relative, error) || !ensureContext(error))
        return false;
    return makePathLocked(relative, error);
}

// Needs the library lock and a context. It goes from the top down, as a folder can be made only in
// an existing one: "in/2024/a" checks or creates "in", then "in/2024", then "in/2024/a". Folders
// made before a failure stay.
bool ShareConnector::makePathLocked(const QString& relative, QString* error)
{
    SMBCCTX* ctx = m_context->ctx;
    QString current;
    for (const QString& part : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts))
    {
        current = current.isEmpty() ? part : current + QLatin1Char('/') + part;
        const QByteArray url = urlOf(current);
        struct stat st = {};
        if (smb().smbc_getFunctionStat(ctx)(ctx, url.constData(), &st) == 0)
        {
            if (S_ISDIR(st.st_mode))
                continue;
            setError(error, QStringLiteral("Cannot create the folder '%1' on the share: a file has that name")
                                .arg(uncForm(m_login.server, m_login.share, current)));
            return false;
        }
        errno = 0;
        // EEXIST counts as success: another client may have made the folder between the stat above
        // and this call.
        if (smb().smbc_getFunctionMkdir(ctx)(ctx, url.constData(), 0770) != 0 && errno != EEXIST)
        {
            setError(error, QStringLiteral("Cannot create the folder '%1' on the share: %2")
                                .arg(uncForm(m_login.server, m_login.share, current), systemText(errno)));
            return false;
        }
    }
    return true;
}

// Shared path of copyFile and writeFile. source fills the buffer with up to the given number of
// bytes and returns how many, 0 at the end or a negative value on failure; it runs with the
// library lock held. A negative expectedSize means the length is not known, and then only the
// bytes sent are compared. Missing parent folders are created.
bool ShareConnector::writeWhole(const QString& uncTarget, qint64 expectedSize, QString* error,
                                const std::function<qint64(char*, qint64)>& source)
{
    std::lock_guard<std::recursive_mutex> guard(libraryMutex());
    QString relative;
    if (!resolve(uncTarget, &relative, error) || !ensureContext(error))
        return false;
    if (relative.isEmpty())
    {
        setError(error, QStringLiteral("'%1' names no file").arg(uncTarget));
        return false;
    }
    SMBCCTX* ctx = m_context->ctx;
    // The temporary file goes into the target's own folder, so the last step is a rename within
    // one folder and moves no data. For "in/a.txt" the folder is "in" and the name "a.txt";
    // without a slash, lastIndexOf gives -1 and mid(0) keeps the whole name.
    const int slash = relative.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? QString() : relative.left(slash);
    const QString name = relative.mid(slash + 1);
    if (!folder.isEmpty() && !makePathLocked(folder, error))
        return false;

    // A fixed width, so that a sweep can tell these names apart strictly (isTemporaryName).
    const QString tempRelative =
        (folder.isEmpty() ? QString() : folder + QLatin1Char('/')) + QLatin1Char('.') + name +
        QLatin1Char('.') +
        QStringLiteral("%1").arg(QRandomGenerator::global()->generate64(), 13, 36, QLatin1Char('0')) +
        QStringLiteral(".part");
    const QByteArray tempUrl = urlOf(tempRelative);
    const QByteArray targetUrl = urlOf(relative);
    const QString target = uncForm(m_login.server, m_login.share, relative);
    const QString tempKey = temporaryKey(tempRelative);
    // Lives until the method returns, which covers the failure paths too. It is declared before
    // the file is created, so no sweep of this process sees the file without its mark.
    const TemporaryInWork inWork(tempKey);
    // The temporary file may stay on the share (the connection died with the copy): it is
    // removed at the next connect to the share.
    auto rememberLeftover = [&]
    {
        std::lock_guard<std::mutex> files(temporaryFiles().mutex);
        temporaryFiles().failed[tempKey] =
            TemporaryFiles::Failed{m_login.server, smbPort(m_login.port), m_login.share, tempRelative};
    };

    errno = 0;
    // O_EXCL makes the create fail if the name exists, so a file of another writer is not opened
    // and overwritten by accident.
    SMBCFILE* file =
        smb().smbc_getFunctionOpen(ctx)(ctx, tempUrl.constData(), O_RDWR | O_CREAT | O_EXCL, 0660);
    if (!file)
    {
        const int code = errno;
        // A create whose answer was lost may still have made the file.
        if (!isRefusal(code))
            rememberLeftover();
        setError(error, QStringLiteral("Cannot create a temporary file for '%1' on the share: %2")
                            .arg(target, systemText(code)));
        return false;
    }
    // Common way out after the file was created: closes it if still open, removes it and gives the
    // text. The text is built from errno before this body runs, so clearing errno here does not
    // spoil the message. If the removal fails for a reason other than the file being gone, the
    // file is noted for the next connect.
    auto fail = [&](const QString& text)
    {
        if (file)
            smb().smbc_getFunctionClose(ctx)(ctx, file);
        errno = 0;
        if (smb().smbc_getFunctionUnlink(ctx)(ctx, tempUrl.constData()) != 0 && errno != ENOENT)
            rememberLeftover();
        setError(error, text);
        return false;
    };

    std::vector<char> buffer(static_cast<size_t>(s_chunkSize));
    qint64 total = 0;
    for (;;)
    {
        const qint64 got = source(buffer.data(), s_chunkSize);
        if (got < 0)
            return fail(QStringLiteral("Cannot read the local data of '%1'").arg(target));
        if (got == 0)
            break;
        // A write may take fewer bytes than offered, so the rest is sent again from where it
        // stopped: of 1000 bytes with 600 taken, the next call offers 400. Zero written counts as
        // a failure, because the loop would otherwise never end.
        qint64 done = 0;
        while (done < got)
        {
            errno = 0;
            const ssize_t written = smb().smbc_getFunctionWrite(ctx)(ctx, file, buffer.data() + done,
                                                                     static_cast<size_t>(got - done));
            if (written <= 0)
                return fail(
                    QStringLiteral("Cannot write '%1' on the share: %2")
                        .arg(target, written < 0 ? systemText(errno) : QStringLiteral("nothing written")));
            done += written;
        }
        total += got;
    }
    struct stat st = {};
    if (smb().smbc_getFunctionFstat(ctx)(ctx, file, &st) != 0)
        return fail(QStringLiteral("Cannot check '%1' on the share: %2").arg(target, systemText(errno)));
    // Two checks in one: the server has to hold what was sent, and what was sent has to be what
    // was announced. A local file of 100 bytes that shrinks to 80 during the copy gives total 80
    // and fails, although the server's size agrees.
    if (st.st_size != total || (expectedSize >= 0 && total != expectedSize))
        return fail(QStringLiteral("'%1' on the share holds %2 bytes instead of %3")
                        .arg(target)
                        .arg(static_cast<qint64>(st.st_size))
                        .arg(expectedSize >= 0 ? expectedSize : total));
    errno = 0;
    const int closed = smb().smbc_getFunctionClose(ctx)(ctx, file);
    // Cleared before the result is looked at, so that fail does not close the same handle again.
    // The close is checked because a server may report a failed write only then.
    file = nullptr;
    if (closed != 0)
        return fail(QStringLiteral("Cannot close '%1' on the share: %2").arg(target, systemText(errno)));

    // Up to this point the target name has not been touched: a copy that fails earlier leaves an
    // existing target as it was.
    errno = 0;
    if (smb().smbc_getFunctionRename(ctx)(ctx, tempUrl.constData(), ctx, targetUrl.constData()) != 0)
    {
        // Some servers refuse to rename over an existing file: remove it and try once more.
        const int code = errno;
        if (!(code == EEXIST || code == EACCES || code == EPERM) ||
            smb().smbc_getFunctionUnlink(ctx)(ctx, targetUrl.constData()) != 0 ||
            smb().smbc_getFunctionRename(ctx)(ctx, tempUrl.constData(), ctx, targetUrl.constData()) != 0)
            return fail(QStringLiteral("Cannot rename the temporary file to '%1' on the share: %2")
                            .arg(target, systemText(errno ? errno : code)));
    }
    return true;
}

// Streams a local file through writeWhole. The size is taken once at the start, so a file that
// grows or shrinks meanwhile makes the copy fail instead of leaving a target of a different
// length.
bool ShareConnector::copyFile(const QString& localPath, const QString& uncTarget, QString* error)
{
    QFile local(localPath);
    if (!local.open(QIODevice::ReadOnly))
    {
        setError(error, QStringLiteral("Cannot open '%1': %2").arg(localPath, local.errorString()));
        return false;
    }
    const qint64 size = local.size();
    // Tells a failed local read from a failed write on the share. writeWhole knows only that the
    // source failed, so its general text is replaced below by the reason that QFile gives.
    bool readFailed = false;
    const bool ok = writeWhole(uncTarget, size, error,
                               [&](char* buffer, qint64 max) -> qint64
                               {
                                   const qint64 got = local.read(buffer, max);
                                   if (got < 0)
                                       readFailed = true;
                                   return got;
                               });
    if (!ok && readFailed)
        setError(error, QStringLiteral("Cannot read '%1': %2").arg(localPath, local.errorString()));
    return ok;
}

// Writes a block of memory with the same temporary file and checks as copyFile. Empty data is
// allowed and makes an empty file.
bool ShareConnector::writeFile(const QString& uncTarget, const QByteArray& data, QString* error)
{
    qint64 offset = 0;
    return writeWhole(uncTarget, data.size(), error,
                      [&](char* buffer, qint64 max) -> qint64
                      {
                          // Hands out the data in pieces: 2.5 MiB comes as 1, 1 and 0.5 MiB. After
                          // that the offset equals the size, the count is 0, and writeWhole takes
                          // this as the end.
                          const qint64 count = std::min<qint64>(max, data.size() - offset);
                          std::memcpy(buffer, data.constData() + offset, static_cast<size_t>(count));
                          offset += count;
                          return count;
                      });
}

// Adds data at the end of the file itself, without a temporary copy, and creates the file and its
// folders when missing. A failure during the write takes nothing back: bytes that reached the file
// stay there, so a caller that repeats the call may add them twice.
bool ShareConnector::appendFile(const QString& uncTarget, const QByteArray& data,
                                const QByteArray& headerIfEmpty, bool* created, QString* error)
{
    if (created)
        *created = false;
    QString relative;
    if (!resolve(uncTarget, &relative, error))
        return false;
    if (relative.isEmpty())
    {
        setError(error, QStringLiteral("'%1' names no file").arg(uncTarget));
        return false;
    }
    // Lower-cased, so that spellings that differ only in case get the same lock. The pointer is
    // declared before the guard on purpose: it is destroyed after it, so the mutex still exists
    // when it is unlocked. This lock is taken before the library lock, and new code has to keep
    // that order.
    const std::shared_ptr<std::mutex> fileLock = appendLock(
        (m_login.server + QLatin1Char('/') + m_login.share + QLatin1Char('/') + relative).toLower());
    std::lock_guard<std::mutex> fileGuard(*fileLock);
    std::lock_guard<std::recursive_mutex> guard(libraryMutex());
    if (!ensureContext(error))
        return false;
    SMBCCTX* ctx = m_context->ctx;
    const QByteArray url = urlOf(relative);
    const QString target = uncForm(m_login.server, m_login.share, relative);
    const int slash = relative.lastIndexOf(QLatin1Char('/'));
    if (slash > 0 && !makePathLocked(relative.left(slash), error))
        return false;

    errno = 0;
    // Creating with O_EXCL first tells for certain whether this call made the file; opening with
    // O_CREAT alone would not say. Only EEXIST leads to the second open, so other errors are
    // reported as they are.
    bool isNew = true;
    SMBCFILE* file = smb().smbc_getFunctionOpen(ctx)(ctx, url.constData(), O_RDWR | O_CREAT | O_EXCL, 0660);
    if (!file && errno == EEXIST)
    {
        isNew = false;
        errno = 0;
        file = smb().smbc_getFunctionOpen(ctx)(ctx, url.constData(), O_RDWR, 0);
    }
    if (!file)
    {
        setError(error, QStringLiteral("Cannot open '%1' on the share: %2").arg(target, systemText(errno)));
        return false;
    }
    // Set as soon as the file is open, so it may be true even if the append fails afterwards.
    if (created)
        *created = isNew;
    auto fail = [&](const QString& text)
    {
        smb().smbc_getFunctionClose(ctx)(ctx, file);
        setError(error, text);
        return false;
    };

    struct stat st = {};
    errno = 0;
    if (smb().smbc_getFunctionFstat(ctx)(ctx, file, &st) != 0)
        return fail(
            QStringLiteral("Cannot read the size of '%1' on the share: %2").arg(target, systemText(errno)));
    const off_t size = st.st_size;
    // The size decides about the header, not isNew: a file that existed but was empty gets the
    // header too, while created stays false. Header and data go out as one block, so the length
    // check below covers both.
    const QByteArray bytes = size == 0 ? headerIfEmpty + data : data;
    errno = 0;
    // The write position is set to the size just read; a newly opened file would otherwise be
    // written from its start.
    if (smb().smbc_getFunctionLseek(ctx)(ctx, file, size, SEEK_SET) != size)
        return fail(
            QStringLiteral("Cannot move to the end of '%1' on the share: %2").arg(target, systemText(errno)));
    qint64 done = 0;
    while (done < bytes.size())
    {
        errno = 0;
        const ssize_t written = smb().smbc_getFunctionWrite(ctx)(ctx, file, bytes.constData() + done,
                                                                 static_cast<size_t>(bytes.size() - done));
        if (written <= 0)
            return fail(
                QStringLiteral("Cannot append to '%1' on the share: %2")
                    .arg(target, written < 0 ? systemText(errno) : QStringLiteral("nothing written")));
        done += written;
    }
    errno = 0;
    if (smb().smbc_getFunctionFstat(ctx)(ctx, file, &st) != 0)
        return fail(QStringLiteral("Cannot check '%1' on the share: %2").arg(target, systemText(errno)));
    // The file must have grown by exactly the bytes sent: 120 bytes plus an append of 30 has to
    // give 150. A different figure points to another writer, perhaps on another machine, which the
    // lock within this process cannot hold back.
    if (st.st_size != size + static_cast<off_t>(bytes.size()))
        return fail(QStringLiteral("'%1' on the share holds %2 bytes after appending %3 bytes to %4")
                        .arg(target)
                        .arg(static_cast<qint64>(st.st_size))
                        .arg(bytes.size())
                        .arg(static_cast<qint64>(size)));
    errno = 0;
    if (smb().smbc_getFunctionClose(ctx)(ctx, file) != 0)
    {
        setError(error, QStringLiteral("Cannot close '%1' on the share: %2").arg(target, systemText(errno)));
        return false;
    }
    return true;
}

// Reads the whole file into memory. data is assigned only after the last piece has arrived, so a
// read that breaks off leaves the caller's value unchanged. A null data still reads everything,
// which tests that the file is readable.
bool ShareConnector::readFile(const QString& uncPath, QByteArray* data, QString* error)
{
    std::lock_guard<std::recursive_mutex> guard(libraryMutex());
    QString relative;
    if (!resolve(uncPath, &relative, error) || !ensureContext(error))
        return false;
    SMBCCTX* ctx = m_context->ctx;
    const QByteArray url = urlOf(relative);
    errno = 0;
    SMBCFILE* file = smb().smbc_getFunctionOpen(ctx)(ctx, url.constData(), O_RDONLY, 0);
    if (!file)
    {
        setError(error, QStringLiteral("Cannot open '%1' on the share: %2").arg(uncPath, systemText(errno)));
        return false;
    }
    QByteArray result;
    std::vector<char> buffer(static_cast<size_t>(s_chunkSize));
    for (;;)
    {
        errno = 0;
        const ssize_t got = smb().smbc_getFunctionRead(ctx)(ctx, file, buffer.data(), buffer.size());
        if (got < 0)
        {
            // Saved before the close, which may set errno itself and so hide why the read failed.
            const int code = errno;
            smb().smbc_getFunctionClose(ctx)(ctx, file);
            setError(error,
                     QStringLiteral("Cannot read '%1' on the share: %2").arg(uncPath, systemText(code)));
            return false;
        }
        if (got == 0)
            break;
        result.append(buffer.data(), got);
    }
    smb().smbc_getFunctionClose(ctx)(ctx, file);
    if (data)
        *data = result;
    return true;
}

// True for folders as well as files. False does not prove that the name is free: a path on another
// share, a failed set-up and a lost connection give the same answer, and no error text is
// available. size is written only on true.
bool ShareConnector::exists(const QString& uncPath, qint64* size)
{
    std::lock_guard<std::recursive_mutex> guard(libraryMutex());
    QString relative;
    if (!resolve(uncPath, &relative, nullptr) || !ensureContext(nullptr))
        return false;
    SMBCCTX* ctx = m_context->ctx;
    struct stat st = {};
    if (smb().smbc_getFunctionStat(ctx)(ctx, urlOf(relative).constData(), &st) != 0)
        return false;
    if (size)
        *size = st.st_size;
    return true;
}

// A file that is already gone counts as removed, so the call can be repeated. A path on another
// share is refused before any request is sent.
bool ShareConnector::removeFile(const QString& uncPath, QString* error)
{
    std::lock_guard<std::recursive_mutex> guard(libraryMutex());
    QString relative;
    if (!resolve(uncPath, &relative, error) || !ensureContext(error))
        return false;
    SMBCCTX* ctx = m_context->ctx;
    errno = 0;
    if (smb().smbc_getFunctionUnlink(ctx)(ctx, urlOf(relative).constData()) == 0 || errno == ENOENT)
        return true;
    setError(error, QStringLiteral("Cannot remove '%1' on the share: %2").arg(uncPath, systemText(errno)));
    return false;
}

// Gives bare names, folders and files alike and in the order the server sends them, without the
// entries for the folder itself and its parent. names is replaced, not extended, and is left alone
// when the folder cannot be opened.
bool ShareConnector::listFolder(const QString& uncFolder, QStringList* names, QString* error)
{
    std::lock_guard<std::recursive_mutex> guard(libraryMutex());
    QString relative;
    if (!resolve(uncFolder, &relative, error) || !ensureContext(error))
        return false;
    SMBCCTX* ctx = m_context->ctx;
    errno = 0;
    SMBCFILE* dir = smb().smbc_getFunctionOpendir(ctx)(ctx, urlOf(relative).constData());
    if (!dir)
    {
        setError(error,
                 QStringLiteral("Cannot list '%1' on the share: %2").arg(uncFolder, systemText(errno)));
        return false;
    }
    QStringList result;
    while (const struct smbc_dirent* entry = smb().smbc_getFunctionReaddir(ctx)(ctx, dir))
    {
        // The entry's name is declared as char[1] with the text running on: take it by pointer,
        // not as an array (which would give one character).
        const char* text = entry->name;
        const QString name = QString::fromUtf8(text, qsizetype(std::strlen(text)));
        if (name != QLatin1String(".") && name != QLatin1String(".."))
            result.append(name);
    }
    smb().smbc_getFunctionClosedir(ctx)(ctx, dir);
    if (names)
        *names = result;
    return true;
}

} // namespace Zor::Vyr
