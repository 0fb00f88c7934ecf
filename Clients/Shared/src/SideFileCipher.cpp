/*
 * Encrypts and decrypts whole files with Blowfish in blocks of 8 bytes, under one key for the
 * whole process. That key is the built-in one until SideFileKey::use sets another; after a refused
 * key file there is no usable key, and decryptFromFile and encryptToFile give up instead of
 * falling back to the built-in one. A mutex guards the key state, and each operation copies the
 * key out before building its own cipher, so a change affects only operations that fetch the key
 * later. Padding is zero bytes and the original length is not stored, which is why sideFileText
 * cuts at the first zero.
 */
#include <Zor/Vyr/SideFileCipher.h>
#include <Zor/Vyr/WholeFile.h>

#include <Zor/BlowfishSchedule.h>

#include <QFile>
#include <QMutex>
#include <QMutexLocker>

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Zor::Vyr
{
namespace
{
using Piece = std::array<unsigned char, 16>;

// The pieces of the built-in key, stored in another order than they are joined in.
constexpr Piece s_pieces[8] = {
    {0xec, 0xe5, 0x29, 0x61, 0x56, 0x36, 0x22, 0x75, 0xaa, 0xb1, 0xde, 0x03, 0x01, 0x63, 0x5f, 0x33},
    {0xed, 0x8d, 0xff, 0xe2, 0x73, 0x8b, 0x5e, 0xff, 0x65, 0x60, 0xf4, 0x1d, 0x14, 0xf1, 0xdc, 0xc6},
    {0x29, 0xc3, 0xc1, 0x3c, 0x7b, 0x08, 0x99, 0xa0, 0x19, 0x04, 0xba, 0xab, 0x4a, 0xcc, 0xb9, 0x9f},
    {0x46, 0x9d, 0x34, 0x99, 0x63, 0x4a, 0xea, 0xc2, 0x7c, 0xf6, 0x9b, 0x43, 0x1e, 0x77, 0x8d, 0x8a},
    {0xfa, 0x5a, 0x8d, 0xc9, 0x79, 0xa0, 0x54, 0x11, 0x8e, 0xcc, 0xe3, 0x3b, 0xed, 0xb3, 0x58, 0xe5},
    {0xf8, 0xc8, 0x5c, 0x76, 0xc3, 0x59, 0x9f, 0xbf, 0xb9, 0x98, 0x77, 0x36, 0xcb, 0x6f, 0x44, 0xf7},
    {0xa7, 0x8f, 0x37, 0xc1, 0x55, 0xc8, 0xb5, 0x49, 0x0c, 0x8c, 0x3b, 0xd7, 0x46, 0xc8, 0xdd, 0x48},
    {0x54, 0x1c, 0xa8, 0x00, 0xb8, 0xca, 0xaf, 0x61, 0xb8, 0x16, 0x46, 0x2a, 0xac, 0x66, 0x8e, 0x12},
};
// Position in the key to index in s_pieces: the key begins with piece 5, then piece 2, and ends
// with piece 4, 8 times 16 or 128 bytes in all. A change here or in the pieces makes files written
// under the built-in key undecipherable.
constexpr int s_order[8] = {5, 2, 7, 0, 3, 6, 1, 4};

QByteArray assembleBuiltIn()
{
    QByteArray key;
    key.reserve(SideFileKey::s_nSize);
    for (int index : s_order)
        key.append(reinterpret_cast<const char*>(s_pieces[index].data()), 16);
    return key;
}

// The process's key: the built-in one from load time on, replaced by SideFileKey::use.
struct KeyState
{
    // Must be held for every access to the fields below; use, current and keyFile lock it
    // themselves.
    QMutex mutex;
    QByteArray key = assembleBuiltIn();
    QString file;
    bool usable = true;
};

KeyState& keyState()
{
    // A local static is built on first call, so code running before main in another file can ask
    // for the key without depending on initialization order.
    static KeyState state;
    return state;
}

// Built before main, as both programs expect of their key.
const bool s_keyBuilt = (keyState(), true);

// Fills up to a multiple of 8: 13 bytes get 3 zeros, 16 bytes get none, and empty input stays
// empty.
QByteArray padded(const QByteArray& bytes)
{
    QByteArray result = bytes;
    const qsizetype rest = result.size() % 8;
    if (rest != 0)
        result.append(8 - rest, '\0');
    return result;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
} // namespace

struct SideFileCipher::Schedule
{
    BlowfishSchedule schedule;
};

SideFileCipher::SideFileCipher(const QByteArray& key) : m_pSchedule(new Schedule)
{
    // Key bytes beyond s_nKeyBytesUsed do not enter the schedule, so two keys that differ only
    // there encipher alike.
    const auto length = std::min<qsizetype>(key.size(), s_nKeyBytesUsed);
    m_pSchedule->schedule.setKey(reinterpret_cast<const unsigned char*>(key.constData()),
                                 static_cast<size_t>(length));
}

SideFileCipher::~SideFileCipher()
{
    delete m_pSchedule;
}

bool SideFileCipher::isKeyed() const
{
    return m_pSchedule->schedule.isKeyed();
}

// Empty when the cipher has no key or the plaintext is empty; otherwise the length is rounded up
// to whole blocks.
QByteArray SideFileCipher::encipher(const QByteArray& plaintext) const
{
    if (!isKeyed())
        return QByteArray();
    QByteArray data = padded(plaintext);
    // padded may return an array still sharing its data with the caller's. The non-const data()
    // detaches it first, so working in place leaves the caller's bytes alone.
    auto* bytes = reinterpret_cast<unsigned char*>(data.data());
    m_pSchedule->schedule.encryptEcb(bytes, bytes, static_cast<size_t>(data.size() / 8));
    return data;
}

// The result still carries the zero padding added by encipher.
QByteArray SideFileCipher::decipher(const QByteArray& ciphertext) const
{
    if (!isKeyed())
        return QByteArray();
    QByteArray data = padded(ciphertext);
    auto* bytes = reinterpret_cast<unsigned char*>(data.data());
    m_pSchedule->schedule.decryptEcb(bytes, bytes, static_cast<size_t>(data.size() / 8));
    return data;
}

const char* const SideFileKey::s_settingName = "Security/SideFileKeyFile";

QByteArray SideFileKey::builtIn()
{
    return assembleBuiltIn();
}

// Takes the key either as exactly s_nSize raw bytes or as twice as many hexadecimal digits. The
// type and mode checks use the open descriptor, so they apply to the very file that is read. key
// must not be null and is set only on success.
bool SideFileKey::readKeyFile(const QString& path, QByteArray* key, QString* error)
{
    auto fail = [&](const QString& reason)
    {
        if (error)
            *error = QStringLiteral("Side-file key file %1 refused: %2").arg(path, reason);
        return false;
    };
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    struct stat info;
    if (::fstat(fd, &info) != 0)
    {
        // Kept because close may change errno.
        const int failure = errno;
        ::close(fd);
        return fail(QString::fromLocal8Bit(std::strerror(failure)));
    }
    if (!S_ISREG(info.st_mode))
    {
        ::close(fd);
        return fail(QStringLiteral("not a regular file"));
    }
    // Only the bits for others are tested: 0644 is refused, while 0640 and 0660 pass.
    if (info.st_mode & (S_IROTH | S_IWOTH))
    {
        ::close(fd);
        return fail(QStringLiteral("others may read or write it (mode %1); it must be 0640, group zor")
                        .arg(info.st_mode & 07777, 4, 8, QLatin1Char('0')));
    }
    QByteArray content;
    char buffer[1024];
    for (;;)
    {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        content.append(buffer, n);
        // Bounds the reading of a large file: at most 4096 bytes plus one buffer of 1024 are
        // collected.
        if (content.size() > 4096)
            break;
    }
    ::close(fd);

    QByteArray result;
    // Raw bytes are tested before trimming, since a raw key may begin or end with a byte that
    // counts as white space. Only the hexadecimal form may have a line end after it.
    if (content.size() == s_nSize)
        result = content;
    else
    {
        const QByteArray text = content.trimmed();
        if (text.size() == 2 * s_nSize)
        {
            result.resize(s_nSize);
            for (int i = 0; i < s_nSize; ++i)
            {
                const int high = hexDigit(text[2 * i]);
                const int low = hexDigit(text[2 * i + 1]);
                if (high < 0 || low < 0)
                {
                    result.clear();
                    break;
                }
                // "3f" gives 3 * 16 + 15 = 63.
                result[i] = static_cast<char>(high * 16 + low);
            }
        }
    }
    content.fill('\0');
    if (result.size() != s_nSize)
        return fail(QStringLiteral("it must hold exactly %1 bytes or %2 hexadecimal digits")
                        .arg(s_nSize)
                        .arg(2 * s_nSize));
    *key = result;
    return true;
}

// An empty path selects the built-in key. A refused file replaces the previous key with an empty
// one, yet its path is still recorded, so keyFile tells which file was asked for.
bool SideFileKey::use(const QString& keyFilePath, QString* error)
{
    QByteArray key;
    bool usable = true;
    if (keyFilePath.isEmpty())
        key = assembleBuiltIn();
    else
        usable = readKeyFile(keyFilePath, &key, error);
    // The lock is taken only after the file has been read, so other threads do not wait for the
    // disk.
    KeyState& state = keyState();
    QMutexLocker locker(&state.mutex);
    state.key.fill('\0');
    state.key = usable ? key : QByteArray();
    state.file = keyFilePath;
    state.usable = usable;
    return usable;
}

// On false, key is left untouched. The caller gets its own copy, which a later use does not
// change.
bool SideFileKey::current(QByteArray* key)
{
    KeyState& state = keyState();
    QMutexLocker locker(&state.mutex);
    if (!state.usable)
        return false;
    *key = state.key;
    return true;
}

QString SideFileKey::keyFile()
{
    KeyState& state = keyState();
    QMutexLocker locker(&state.mutex);
    return state.file;
}

// An empty result stands alike for no usable key, a file that cannot be opened and an empty file.
QByteArray decryptFromFile(const QString& path)
{
    QByteArray key;
    if (!SideFileKey::current(&key))
        return QByteArray();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    const QByteArray ciphertext = file.readAll();
    file.close();
    if (ciphertext.isEmpty())
        return QByteArray();
    return SideFileCipher(key).decipher(ciphertext);
}

bool encryptToFile(const QString& path, const QByteArray& plaintext, QString* error)
{
    QByteArray key;
    if (!SideFileKey::current(&key))
    {
        if (error)
            *error = QStringLiteral("No usable side-file key; %1 is not written").arg(path);
        return false;
    }
    const QByteArray ciphertext = SideFileCipher(key).encipher(plaintext);
    if (!writeWholeFile(path, ciphertext, error))
        return false;
    // True needs at least one block written: empty plaintext gives false although the empty file
    // has been put in place.
    return !ciphertext.isEmpty();
}

// "abc" followed by five zeros gives "abc". Text that filled its last block has no zero and is
// returned whole; a zero within the text itself ends it there.
QByteArray sideFileText(const QByteArray& deciphered)
{
    const qsizetype zero = deciphered.indexOf('\0');
    return zero < 0 ? deciphered : deciphered.left(zero);
}

} // namespace Zor::Vyr
