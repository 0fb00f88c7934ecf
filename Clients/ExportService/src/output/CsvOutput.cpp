/*
 * Turns field values into CSV lines and puts them on disk, either as a whole replaced file or as
 * rows appended to a shared one. An append runs in a fixed order under a lock on the CSV file:
 * measure the file, cut off a torn tail, bring the ledger up to date, record the row there, then
 * write it. The ledger entry goes first, so a crash between the two leaves an entry without a row,
 * which the next load finds by length or digest and drops. The ledger keeps its parsed state
 * between calls, and a size of -1 forces it to read its file again.
 */
#include "output/CsvOutput.h"

#include "output/ExportFileNames.h"
#include "output/MetadataXml.h"

#include <Zor/Vyr/ModelEnums.h>
#include <Zor/Vyr/WholeFile.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <vector>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace Zor::Vyr
{

namespace
{

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString openError(const QString& path, const QString& reason)
{
    return QStringLiteral("Couldn't open csv file '%1', error '%2'").arg(path, reason);
}

QString writeError(const QString& path, const QString& reason)
{
    return QStringLiteral("Couldn't write csv file '%1', error '%2'").arg(path, reason);
}

// Loops because write may take fewer bytes than asked or be interrupted by a signal. On failure
// part of the data may already be in the file, so both callers cut the file back themselves.
// `error` is set only when false is returned.
bool writeAll(int fd, const char* data, qsizetype size, int* error)
{
    while (size > 0)
    {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            *error = errno;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

// Polls with a non-blocking flock, since a blocking one has no time limit. The lock is tried
// before the clock is looked at, so a timeout of 0 still gets one attempt. The steady clock keeps
// changes of the system time from stretching or cutting the wait.
bool lockWithin(int fd, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;)
    {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// What a ledger entry records of its row: the start of the bytes' SHA-256, in hex.
QByteArray rowDigest(const QByteArray& row)
{
    // 16 hex digits are the first 8 bytes of the hash. Ledgers on disk hold this form, so another
    // length or hash would make their existing entries fail the check in rowStandsAt.
    return QCryptographicHash::hash(row, QCryptographicHash::Sha256).toHex().left(16);
}

// A row's place far larger than any row: a ledger line that says so is not believed.
constexpr qint64 s_maxRowBytes = 16 * 1024 * 1024;

// True when the bytes at [end - length, end) of the file are the row the digest was made of.
bool rowStandsAt(int fd, qint64 end, qint64 length, const QByteArray& digest)
{
    // Length and end come from the ledger's text, so they are checked before they size a buffer or
    // a read: the last test keeps the offset end - length from going below zero.
    if (length <= 0 || length > s_maxRowBytes || end < length)
        return false;
    QByteArray bytes(length, Qt::Uninitialized);
    qint64 done = 0;
    while (done < length)
    {
        const ssize_t n =
            ::pread(fd, bytes.data() + done, static_cast<size_t>(length - done), end - length + done);
        if (n < 0 && errno == EINTR)
            continue;
        // 0 means the file ends before the row does, which counts as a row that is not there, just
        // like a read error.
        if (n <= 0)
            return false;
        done += n;
    }
    return rowDigest(bytes) == digest;
}

} // namespace

CsvLayout::CsvLayout(const QString& metadataFields, int csvDelimiter)
    : m_keys(metadataFields.split(QLatin1Char(','))), m_delimiter(delimiterOf(csvDelimiter))
{
    // m_fields runs parallel to m_keys, one number per column, so the names are looked up once per
    // layout and not once per row. An entry must be added for every key, or header and rows would
    // no longer line up.
    m_fields.reserve(m_keys.size());
    for (const QString& key : m_keys)
        m_fields.append(FieldValues::fieldNumber(key));
}

char CsvLayout::delimiterOf(int csvDelimiter)
{
    switch (csvDelimiter)
    {
    case ModelCsvDelimiter::Comma:
        return ',';
    case ModelCsvDelimiter::Tabulator:
        return '\t';
    default:
        return ';';
    }
}

// Works on the UTF-8 bytes: the characters looked for are ASCII and can't occur inside a
// multi-byte character. As an example, the value a"b, CR LF, c is written as "a""b, LF, c" with
// the outer quotes around it.
void CsvLayout::appendCell(QByteArray& line, const QString& value, char delimiter)
{
    const QByteArray bytes = value.toUtf8();
    bool quote = false;
    for (const char c : bytes)
    {
        if (c == delimiter || c == '"' || c == '\r' || c == '\n')
        {
            quote = true;
            break;
        }
    }
    if (!quote)
    {
        line += bytes;
        return;
    }
    line += '"';
    for (qsizetype i = 0; i < bytes.size(); ++i)
    {
        const char c = bytes.at(i);
        if (c == '"')
            line += "\"\"";
        else if (c == '\r')
        {
            line += '\n';
            // A CR LF pair becomes one LF, so the LF after the CR is skipped. A lone CR becomes an
            // LF too. wholeLength relies on this: a CR LF kept inside a value would look like the
            // end of a row.
            if (i + 1 < bytes.size() && bytes.at(i + 1) == '\n')
                ++i;
        }
        else
            line += c;
    }
    line += '"';
}

QByteArray CsvLayout::line(const QStringList& cells, char delimiter)
{
    QByteArray result;
    for (qsizetype i = 0; i < cells.size(); ++i)
    {
        if (i > 0)
            result += delimiter;
        appendCell(result, cells.at(i), delimiter);
    }
    result += "\r\n";
    return result;
}

QByteArray CsvLayout::headerLine(const LabelTextLookup& labelText) const
{
    // Even a header without labels holds its CR LF, so empty can only mean not made yet. The
    // labels of the first call stay for the life of the layout, whatever lookup later calls pass.
    if (m_header.isEmpty())
    {
        QStringList labels;
        labels.reserve(m_keys.size());
        for (const QString& key : m_keys)
            labels.append(MetadataXml::fieldLabel(key, labelText));
        m_header = line(labels, m_delimiter);
    }
    return m_header;
}

QByteArray CsvLayout::rowLine(const FieldValues& values) const
{
    QByteArray result;
    result.reserve(64 * m_fields.size());
    for (qsizetype i = 0; i < m_fields.size(); ++i)
    {
        if (i > 0)
            result += m_delimiter;
        const int field = m_fields.at(i);
        // A negative number leaves the cell empty, but its delimiter has been written already, so
        // the columns after it keep their places.
        if (field >= 0)
            appendCell(result, values.fieldValueText(field), m_delimiter);
    }
    result += "\r\n";
    return result;
}

CsvWriteResult CsvFile::writeWhole(const QString& path, const QByteArray& header, const QByteArray& rows,
                                   const SharedPlace& place)
{
    CsvWriteResult result;
    // Asked before the write, because afterwards the file exists in either case.
    result.created = !QFileInfo::exists(path);
    QString reason;
    if (!writeWholeFile(path, header + rows, &reason, WholeFileSync::ByCaller, place))
    {
        result.error = openError(path, reason);
        return result;
    }
    result.ok = true;
    return result;
}

// Finds where the next row may start. For "a;b", CR LF, "c;d" the size is 8, the CR stands at 3
// and the result is 5, so the caller cuts off the 3 torn bytes. Reads with pread, which leaves the
// descriptor's file position alone.
qint64 CsvFile::wholeLength(int fd, qint64 size)
{
    if (size <= 0)
        return 0;
    char tail[2] = {0, 0};
    const qint64 tailSize = size >= 2 ? 2 : 1;
    if (::pread(fd, tail, static_cast<size_t>(tailSize), size - tailSize) != tailSize)
        return -1;
    // The usual case, a file that ends with a whole row, is settled by these two bytes without the
    // search below.
    if (tailSize == 2 && tail[0] == '\r' && tail[1] == '\n')
        return size;
    const bool endsWithLineFeed = tail[tailSize - 1] == '\n';

    // Look back for the last CR LF, a block at a time (a block overlaps the next by one byte).
    constexpr qint64 block = 64 * 1024;
    QByteArray buffer(block, Qt::Uninitialized);
    qint64 end = size;
    while (end > 0)
    {
        const qint64 start = end > block ? end - block : 0;
        const qint64 length = end - start;
        if (::pread(fd, buffer.data(), static_cast<size_t>(length), start) != length)
            return -1;
        for (qint64 i = length - 2; i >= 0; --i)
        {
            if (buffer.at(i) == '\r' && buffer.at(i + 1) == '\n')
                return start + i + 2;
        }
        if (start == 0)
            break;
        // The one byte of overlap finds a pair split between blocks. With a size of 100000 the
        // first block starts at 34464 and the next covers 0 to 34465, so a CR at 34463 and its LF
        // at 34464 are seen together.
        end = start + 1;
    }
    return endsWithLineFeed ? size : 0;
}

namespace
{

// Shared body of append and appendOnce; a null ledger means no check for rows already written. The
// lock belongs to the open descriptor, so fd must stay open until the ledger and the row are both
// done: closing it lets the next writer in.
CsvWriteResult appendRows(const QString& path, const QByteArray& header, const QByteArray& rows,
                          CsvRowLedger* ledger, const QString& rowId, int lockTimeoutMs, bool sync,
                          const SharedPlace& place)
{
    CsvWriteResult result;
    // Opened in its folder as the place reaches it, never through a link; its rights, when it is
    // made here, by the folder's rule.
    QByteArray name;
    QString reason;
    const int folder = place.openFolderOf(path, &name, &reason);
    if (folder < 0)
    {
        result.error = openError(path, reason);
        return result;
    }
    int failed = 0;
    const int fd = SharedPlace::openFileIn(folder, name.constData(), O_RDWR | O_CREAT | O_APPEND, &failed,
                                           &result.created);
    if (fd < 0)
    {
        ::close(folder);
        result.error = openError(path, place.failure(path, failed));
        return result;
    }
    // Callers build the text from errno as the argument, so it is read before the two closes here
    // can change it. Closing fd also gives up the lock.
    auto fail = [&](const QString& text)
    {
        result.error = text;
        ::close(fd);
        ::close(folder);
        return result;
    };
    if (!lockWithin(fd, lockTimeoutMs))
        return fail(openError(path, QStringLiteral("the file is locked by another writer")));

    struct stat info;
    // The size is taken only once the lock is held, since another writer may have appended during
    // the wait.
    if (::fstat(fd, &info) != 0)
        return fail(openError(path, systemError(errno)));
    qint64 size = info.st_size;
    const qint64 whole = CsvFile::wholeLength(fd, size);
    if (whole < 0)
        return fail(openError(path, systemError(errno)));
    // The cut must come before the append: O_APPEND writes at the end of the file, and a new row
    // would otherwise be glued to the torn one.
    if (whole < size)
    {
        if (::ftruncate(fd, whole) != 0)
            return fail(writeError(path, systemError(errno)));
        result.repairedBytes = size - whole;
        size = whole;
    }

    // Decided after the repair. A file whose very first line was torn has been cut to 0 by now and
    // gets its header again.
    const QByteArray data = size == 0 ? header + rows : rows;
    if (ledger)
    {
        QString reason;
        // Must run before contains and add: it drops entries whose rows are missing, so that such
        // a conversation is written again, and it leaves the ledger ending in a whole line.
        if (!ledger->load(path, size, &reason, fd))
            return fail(writeError(path, reason));
        if (ledger->contains(rowId))
        {
            ::close(fd);
            ::close(folder);
            result.created = false;
            result.alreadyWritten = true;
            result.ok = true;
            return result;
        }
        // The end counts a header written along, the recorded bytes don't. With an empty file, a
        // header of 40 bytes and a row of 80, the entry says end 120 and length 80, so its row is
        // looked for at 40 to 120.
        if (!ledger->add(rowId, size + data.size(), &reason, rows))
            return fail(writeError(path, reason));
    }
    int error = 0;
    bool written = writeAll(fd, data.constData(), data.size(), &error);
    // fsync can report a failed write late, so its failure is treated like one of write: the rows
    // are cut off and the entry is taken back.
    if (written && sync && ::fsync(fd) != 0)
    {
        error = errno;
        written = false;
    }
    if (!written)
    {
        // Leave no part of these rows behind: the conversation is written again later.
        if (::ftruncate(fd, size) == 0 && sync)
            ::fsync(fd);
        // Still under the lock, so no other writer using it can have appended between the entry
        // and its removal.
        if (ledger)
            ledger->undoLastAdd();
        return fail(writeError(path, systemError(error)));
    }
    ::close(fd);
    // A new file's name is stored in its folder, which needs its own fsync for the name to outlast
    // a power loss.
    if (sync && result.created)
        ::fsync(folder);
    ::close(folder);
    result.ok = true;
    return result;
}

} // namespace

CsvWriteResult CsvFile::append(const QString& path, const QByteArray& header, const QByteArray& rows,
                               int lockTimeoutMs, bool sync, const SharedPlace& place)
{
    return appendRows(path, header, rows, nullptr, QString(), lockTimeoutMs, sync, place);
}

CsvWriteResult CsvFile::appendOnce(const QString& path, const QByteArray& header, const QByteArray& row,
                                   CsvRowLedger& ledger, const QString& rowId, int lockTimeoutMs, bool sync,
                                   const SharedPlace& place)
{
    return appendRows(path, header, row, &ledger, rowId, lockTimeoutMs, sync, place);
}

QString CsvRowLedger::pathFor(const QString& workingDirectory, const QString& jobId)
{
    return QDir(workingDirectory).absoluteFilePath(jobId + QStringLiteral(".csvrows"));
}

bool CsvRowLedger::rewrite(const QByteArray& content, QString* error)
{
    // Reset first, so that a failed write leaves the object distrusting its state and the next
    // load reads the file.
    m_size = -1;
    QString reason;
    if (!writeWholeFile(m_path, content, &reason, WholeFileSync::ByCaller, SharedPlace::dataFolder()))
    {
        *error = QStringLiteral("its row ledger '%1' cannot be written: %2").arg(m_path, reason);
        return false;
    }
    m_size = content.size();
    return true;
}

bool CsvRowLedger::load(const QString& csvPath, qint64 csvLength, QString* error, int csvFd)
{
    // The ledger lies in the data folder: read, like written, only as the plain file it must be.
    QString reason;
    int code = 0;
    const int fd = SharedPlace::dataFolder().openFile(m_path, O_RDONLY, &reason, &code);
    // A missing ledger is no error: the content stays empty, fails the first-line test below and a
    // fresh ledger with just the CSV path is written.
    if (fd < 0 && code != ENOENT)
    {
        *error = QStringLiteral("its row ledger '%1' cannot be read: %2").arg(m_path, reason);
        return false;
    }
    QFile file;
    // Once open succeeds, the QFile owns fd and closes it on every return. Only when it fails must
    // fd be closed by hand.
    if (fd >= 0 && !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
    {
        ::close(fd);
        *error = QStringLiteral("its row ledger '%1' cannot be read: %2").arg(m_path, file.errorString());
        return false;
    }
    struct stat info;
    const bool exists = file.isOpen() && ::fstat(fd, &info) == 0;
    // Unchanged since this object's last read or write, and no entry lost its row since.
    if (exists && m_size == info.st_size && m_csvPath == csvPath && (csvLength < 0 || m_lastEnd <= csvLength))
        return true;
    m_ids.clear();
    m_lastEnd = 0;
    m_csvPath = csvPath;
    const QByteArray first = QFile::encodeName(csvPath) + '\n';
    QByteArray content;
    if (exists)
    {
        content = file.readAll();
        if (file.error() != QFileDevice::NoError)
        {
            *error = QStringLiteral("its row ledger '%1' cannot be read: %2").arg(m_path, file.errorString());
            return false;
        }
    }
    file.close();
    if (!content.startsWith(first))
        return rewrite(first, error);
    struct Entry
    {
        QByteArray id;
        qint64 end = 0;
        qint64 length = 0;
        QByteArray digest;
        // Where its line ends in the ledger.
        qsizetype lineEnd = 0;
    };
    // Entries in the order of their rows: the first whose row is not there ends the valid part.
    std::vector<Entry> entries;
    qsizetype at = first.size();
    // Stops at the first line that can't be used: one without its line feed (a torn entry), one
    // with the wrong number of fields or a bad number, or one that ends past the CSV file. With
    // csvLength 500 and entries ending at 420, 500 and 580, the first two are kept.
    while (at < content.size())
    {
        const qsizetype lineEnd = content.indexOf('\n', at);
        if (lineEnd < 0)
            break;
        const QList<QByteArray> fields = content.mid(at, lineEnd - at).split(' ');
        Entry entry;
        bool ok = (fields.size() == 2 || fields.size() == 4) && !fields[0].isEmpty();
        entry.id = fields.value(0);
        entry.end = ok ? fields[1].toLongLong(&ok) : 0;
        if (ok && fields.size() == 4)
        {
            entry.length = fields[2].toLongLong(&ok);
            entry.digest = fields[3];
        }
        if (!ok || entry.end < 0 || (csvLength >= 0 && entry.end > csvLength))
            break;
        entry.lineEnd = lineEnd + 1;
        entries.push_back(std::move(entry));
        at = lineEnd + 1;
    }
    // A kill between an entry and its row leaves the entry last. When another job appended to the
    // same file meanwhile, its end lies within the file, but other bytes stand at its place: the
    // last entries are checked until one's row is found there (those before it were written
    // before it). An entry without digest cannot be checked and counts.
    if (csvFd >= 0)
    {
        while (!entries.empty() && !entries.back().digest.isEmpty() &&
               !rowStandsAt(csvFd, entries.back().end, entries.back().length, entries.back().digest))
            entries.pop_back();
    }
    for (const Entry& entry : entries)
    {
        m_ids.insert(QString::fromLatin1(entry.id));
        m_lastEnd = std::max(m_lastEnd, entry.end);
    }
    // The ledger is cut after the last entry kept, so a dropped or torn line doesn't stay in front
    // of entries added later, where it would end the next parse too early.
    const qsizetype valid = entries.empty() ? first.size() : entries.back().lineEnd;
    if (valid < content.size())
        return rewrite(content.left(valid), error);
    m_size = content.size();
    return true;
}

bool CsvRowLedger::add(const QString& id, qint64 end, QString* error, const QByteArray& row)
{
    // load splits lines at spaces and line feeds, so the id must hold neither, and must survive
    // Latin-1. An id c42 with an 80-byte row that ends at 580 gives "c42 580 80 " and the digest;
    // without row bytes it is just "c42 580".
    QByteArray line = id.toLatin1() + ' ' + QByteArray::number(end);
    if (!row.isEmpty())
        line += ' ' + QByteArray::number(row.size()) + ' ' + rowDigest(row);
    line += '\n';
    QString reason;
    int failure = 0;
    const int fd =
        SharedPlace::dataFolder().openFile(m_path, O_WRONLY | O_CREAT | O_APPEND, &reason, &failure);
    struct stat info;
    if (fd >= 0)
    {
        if (::fstat(fd, &info) != 0)
            failure = errno;
        else if (!writeAll(fd, line.constData(), line.size(), &failure))
        {
            // Removes a partly written line, which the next entry would otherwise be joined to. If
            // the cut fails as well, the reset of m_size below makes load read the file and drop
            // the tail.
            if (m_size >= 0)
                (void)::ftruncate(fd, m_size);
        }
        if (failure != 0)
            reason = systemError(failure);
        ::close(fd);
    }
    if (failure != 0)
    {
        m_size = -1;
        *error = QStringLiteral("its row ledger '%1' cannot be written: %2").arg(m_path, reason);
        return false;
    }
    m_addedDevice = info.st_dev;
    m_addedInode = info.st_ino;
    // The length undoLastAdd cuts back to. It has to be taken before m_size grows by the new line.
    m_sizeBeforeAdd = m_size;
    m_lastAdded = id;
    m_ids.insert(id);
    m_lastEnd = std::max(m_lastEnd, end);
    if (m_size >= 0)
        m_size += line.size();
    return true;
}

// Valid for the latest successful add only. m_lastEnd keeps the value of the removed entry, which
// does no harm because the reset of m_size makes the next load work it out again.
void CsvRowLedger::undoLastAdd()
{
    // Cut back on the file the entry went to, never on what the name may hold by now.
    if (m_sizeBeforeAdd >= 0)
    {
        int code = 0;
        const int fd = SharedPlace::dataFolder().openFile(m_path, O_WRONLY, nullptr, &code);
        struct stat info;
        if (fd >= 0 && ::fstat(fd, &info) == 0 && quint64(info.st_dev) == m_addedDevice &&
            quint64(info.st_ino) == m_addedInode)
            (void)::ftruncate(fd, m_sizeBeforeAdd);
        if (fd >= 0)
            ::close(fd);
    }
    m_ids.remove(m_lastAdded);
    // Read again at the next use.
    m_size = -1;
    // A second call without an add in between then cuts nothing off the file.
    m_sizeBeforeAdd = -1;
}

QString newSharedCsvFilePath(const QString& csvFileName, const QString& dateTimeFormat, const QDateTime& now,
                             const QString& replacement)
{
    const QString time =
        dateTimeFormat == FieldValues::IsoFormat ? now.toString(Qt::ISODate) : now.toString(dateTimeFormat);
    // The time is cleaned before it enters the name, because ISO text holds colons and a free
    // format can yield a path separator.
    const QString stamp = ExportFileNames::invalidCharReplacement(time, replacement);
    if (ExportFileNames::isSharePath(csvFileName))
    {
        // "\\server\share\folder\name.csv": the folder stays as it is, only the name changes.
        QString unc = csvFileName;
        // Both kinds of slash are made one, so that the last separator is found however the share
        // path was typed.
        unc.replace(QLatin1Char('/'), QLatin1Char('\\'));
        const qsizetype slash = unc.lastIndexOf(QLatin1Char('\\'));
        const QString fileName = unc.mid(slash + 1);
        // Searched in the file name alone, so dots in the server or folder names don't count.
        // "calls.v1.csv" splits into "calls" and "v1.csv", and the stamp goes between them.
        const qsizetype dot = fileName.indexOf(QLatin1Char('.'));
        const QString base = dot < 0 ? fileName : fileName.left(dot);
        const QString suffix = dot < 0 ? QString() : fileName.mid(dot + 1);
        return unc.left(slash + 1) + base + QLatin1Char('_') + stamp + QLatin1Char('.') + suffix;
    }
    const QFileInfo info(csvFileName);
    const QString name =
        info.baseName() + QLatin1Char('_') + stamp + QLatin1Char('.') + info.completeSuffix();
    // A relative name is resolved against the current directory here, so the result is an absolute
    // path.
    return QDir(info.absolutePath()).filePath(name);
}

} // namespace Zor::Vyr
