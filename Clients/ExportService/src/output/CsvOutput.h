#pragma once

#include "output/FieldValues.h"
#include "output/OutputEnvironment.h"

#include <Zor/Vyr/SharedPlace.h>

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <utility>

namespace Zor::Vyr
{

// The columns of a job's CSV metadata: the job setting Metadata split at "," (empty pieces
// stay and give an empty cell), with the delimiter of CsvDelimiter. Lines are UTF-8 without
// byte-order mark and end with CR LF. A cell that holds the delimiter, a double quote or a line
// break is quoted as RFC 4180 says (quotes doubled); line breaks inside a value are written as
// LF, so that CR LF only ever ends a row and a torn last row can be told from a whole one.
class CsvLayout
{
public:
    CsvLayout(const QString& metadataFields, int csvDelimiter);

    // The delimiter of a ModelCsvDelimiter value: ";" (Semikolon and any other), "," or tab.
    static char delimiterOf(int csvDelimiter);
    // Appends one cell, quoted where needed.
    static void appendCell(QByteArray& line, const QString& value, char delimiter);
    // The cells as one line with its CR LF.
    static QByteArray line(const QStringList& cells, char delimiter);

    // The header line of translated labels (made once, then kept).
    QByteArray headerLine(const LabelTextLookup& labelText) const;
    // The row of one conversation.
    QByteArray rowLine(const FieldValues& values) const;

    char delimiter() const { return m_delimiter; }
    const QStringList& keys() const { return m_keys; }

private:
    QStringList m_keys;
    QList<int> m_fields;
    char m_delimiter;
    mutable QByteArray m_header;
};

// The outcome of a CSV write.
struct CsvWriteResult
{
    bool ok = false;
    // The file did not exist before.
    bool created = false;
    // Bytes of a torn last row that were cut off before appending.
    qint64 repairedBytes = 0;
    // The file holds the conversation's row already: nothing was written.
    bool alreadyWritten = false;
    // The failure, for the job's error list.
    QString error;
};

// Which conversations a run's single CSV file holds a row of, so that a conversation exported
// again (its result lost in a crash, or tried again) gets no second row. A text file: the CSV
// file's path on the first line, then one line per row, written before the row: "<id> <end>
// <length> <digest>", where end is the CSV file's length once the row is in, length the row's
// bytes and digest the start of their SHA-256 in hex; or "<id> 0" for a row on a share, written
// after it (its place is not known). An entry whose end lies beyond the CSV file's whole rows
// belongs to a row that never got there, and one whose place holds other bytes (another job
// appended to the same file after a kill cut its row off) to a row that is not there: both are
// dropped, with the entries after them. A ledger of another CSV file counts as empty. Used under
// the CSV file's lock. It lies in the data folder: a link or anything but a regular file under
// its name is refused (the CSV write fails with the cause) and left as it is.
class CsvRowLedger
{
public:
    explicit CsvRowLedger(QString path) : m_path(std::move(path)) {}

    // "<job id>.csvrows" in the working directory, beside the job's database.
    static QString pathFor(const QString& workingDirectory, const QString& jobId);

    const QString& path() const { return m_path; }
    // Reads the entries of the CSV file whose whole rows end at csvLength (-1: not known, every
    // entry counts) and cuts off those of rows that are not there; with csvFd (the CSV file open
    // for reading) the last entries' places are read to check that their rows stand there. False,
    // with the reason, when the ledger cannot be read or written.
    bool load(const QString& csvPath, qint64 csvLength, QString* error, int csvFd = -1);
    bool contains(const QString& id) const { return m_ids.contains(id); }
    // Adds an entry after the loaded ones; with the row's bytes, the entry records them to be
    // checked.
    bool add(const QString& id, qint64 end, QString* error, const QByteArray& row = QByteArray());
    // Takes the last entry added back: its row could not be written.
    void undoLastAdd();

private:
    bool rewrite(const QByteArray& content, QString* error);

    QString m_path;
    // What was read or written last; the file is read again when its size differs.
    QString m_csvPath;
    QSet<QString> m_ids;
    qint64 m_size = -1;
    qint64 m_lastEnd = 0;
    qint64 m_sizeBeforeAdd = -1;
    QString m_lastAdded;
    // The file the last entry went to (device and inode), which an undo cuts back.
    quint64 m_addedDevice = 0;
    quint64 m_addedInode = 0;
};

// CSV files as whole units: a per-conversation file is replaced as a whole (a conversation
// exported again gets its one row anew, not a second one); the job's shared file grows by whole
// rows, each append one write (synced by the export with the conversation's other files), and a
// row torn by a crash is cut off before the next append.
class CsvFile
{
public:
    // Each file is reached as the place says (below its base never through a link); a link or
    // anything but a regular file under its name is refused with the cause, and left as it is.

    // Replaces the file by the header and the rows; the caller syncs it (DurableFiles).
    static CsvWriteResult writeWhole(const QString& path, const QByteArray& header, const QByteArray& rows,
                                     const SharedPlace& place = SharedPlace::exportFolder());
    // Appends the rows (after the header when the file is new or empty) under an exclusive lock
    // that it waits for at most lockTimeoutMs; `sync` flushes them to disk before returning.
    static CsvWriteResult append(const QString& path, const QByteArray& header, const QByteArray& rows,
                                 int lockTimeoutMs = 10000, bool sync = true,
                                 const SharedPlace& place = SharedPlace::exportFolder());
    // Appends the row of conversation `rowId` unless the ledger has it in the file already; the
    // ledger's entry is written first.
    static CsvWriteResult appendOnce(const QString& path, const QByteArray& header, const QByteArray& row,
                                     CsvRowLedger& ledger, const QString& rowId, int lockTimeoutMs = 10000,
                                     bool sync = true,
                                     const SharedPlace& place = SharedPlace::exportFolder());
    // Where a file of our rows ends whole: after its last CR LF; 0 when it holds none and does not
    // end with a line feed (a torn first write); its size when it holds no CR LF but ends with a
    // line feed (a file we did not write, left alone). -1 when it cannot be read.
    static qint64 wholeLength(int fd, qint64 size);
};

// The name of a new shared CSV file of a run: the folder, the base name (up to the first ".")
// and the complete suffix of `csvFileName`, with "_" and the time in `dateTimeFormat` ("ISO":
// ISO 8601) cleaned by `replacement` between base name and suffix.
QString newSharedCsvFilePath(const QString& csvFileName, const QString& dateTimeFormat, const QDateTime& now,
                             const QString& replacement);

} // namespace Zor::Vyr
