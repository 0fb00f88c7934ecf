#pragma once

// The enciphered side files beside the job configuration (".password", ".oauth"): Blowfish in ECB
// mode, each 8-byte block on its own with big-endian halves, the plaintext completed with zero
// bytes to a multiple of 8, no header. Both programs read and write them with this code, so the
// format cannot drift apart.

#include <QByteArray>
#include <QString>

namespace Zor::Vyr
{

// The Blowfish cipher of the side files, keyed with the first 56 bytes of a key (a shorter key
// is used whole).
class SideFileCipher
{
public:
    // Blowfish's longest key; later key bytes take no part.
    static constexpr int s_nKeyBytesUsed = 56;

    // Keys the cipher; an empty key leaves it unusable (every result empty).
    explicit SideFileCipher(const QByteArray& key);
    ~SideFileCipher();
    SideFileCipher(const SideFileCipher&) = delete;
    SideFileCipher& operator=(const SideFileCipher&) = delete;

    // True when a key was set.
    bool isKeyed() const;
    // The plaintext completed with zero bytes to a multiple of 8, enciphered block by block.
    QByteArray encipher(const QByteArray& plaintext) const;
    // The bytes completed with zero bytes to a multiple of 8, deciphered block by block (the
    // padding stays in the result).
    QByteArray decipher(const QByteArray& ciphertext) const;

private:
    struct Schedule;
    Schedule* m_pSchedule;
};

// The 128-byte side-file key of the process. Without a setting it is the built-in key that both
// programs assemble alike; an installation replaces it by a key file named in the setting
// s_settingName of either program's INI file.
class SideFileKey
{
public:
    // Length of the key.
    static constexpr int s_nSize = 128;
    // INI key (the same in the service's and the configuration program's INI file) naming the key
    // file; empty or absent: the built-in key.
    static const char* const s_settingName;

    // The built-in key.
    static QByteArray builtIn();
    // Reads a key file: exactly 128 bytes, or 256 hexadecimal digits (blanks and line ends
    // around them allowed). Refuses a file that others may read or write, that is no regular
    // file or that holds anything else; the error names the file and the reason, never the key.
    static bool readKeyFile(const QString& path, QByteArray* key, QString* error);
    // Makes the key file (empty path: the built-in key) the process's key. When the file is
    // refused the process has no usable key until a later call succeeds: side files are then
    // neither read nor written, never silently handled with the built-in key.
    static bool use(const QString& keyFilePath, QString* error);
    // The process's key; false (and the key left alone) while the configured file was refused.
    static bool current(QByteArray* key);
    // The key file in use; empty for the built-in key.
    static QString keyFile();
};

// Reads and deciphers the whole file with the process's key (padding included); empty when the
// file cannot be opened, is empty, or the process has no usable key.
QByteArray decryptFromFile(const QString& path);

// Enciphers the plaintext with the process's key and replaces the file with the ciphertext as a
// whole (temporary file, flushed to disk, renamed over it; never readable by others). True when
// a non-empty ciphertext was written; false for an empty plaintext (an empty file is written
// then), for a missing key, or when the write failed (with the reason in error).
bool encryptToFile(const QString& path, const QByteArray& plaintext, QString* error = nullptr);

// The deciphered bytes up to the first zero byte: the side file's text.
QByteArray sideFileText(const QByteArray& deciphered);

} // namespace Zor::Vyr
