/*
 * Trims a folder of log files in two passes: first by total size, then by age. Each run turns the
 * two setting texts into limits, warning about a text it cannot use and going on with the value
 * the parser returned. Both passes list the folder with the same name pattern and send each
 * removal through deleteFile, which logs the attempt and its result. The clock and the remover are
 * replaceable functions, so a run can work without the system time or real deletions.
 */
#include "app/LogHistoryCleanup.h"

#include <Zor/LogTypes.h>
#include <Zor/Vyr/EmptyLogHeader.h>
#include <Zor/Vyr/LogHistoryLimits.h>
#include <Zor/Vyr/LogMessage.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <limits>

namespace Zor::Vyr
{

// Printed in the warning of run; the age really used after a bad text comes from
// logHistoryAgeLimit, so the two must agree.
const char* const LogHistoryCleanup::s_defaultAge = "0;1;0";

// The folder is made absolute here, so a later change of the working directory does not redirect
// deletions.
LogHistoryCleanup::LogHistoryCleanup(const QString& folder, const QString& namePattern,
                                     Zor::LogObject* logger)
    : m_folder(QDir(folder).absolutePath()), m_namePattern(namePattern), m_logger(logger),
      m_clock([] { return QDateTime::currentDateTime(); }),
      m_remover([](const QString& path) { return QFile::remove(path); })
{
}

qint64 LogHistoryCleanup::sizeLimitBytes(const QVariant& megabytes, bool* ok)
{
    // The configuration program reads the value the same way (shared code).
    const qint64 count = logHistoryMegabytes(megabytes, ok);
    // Dividing the maximum first avoids a signed overflow: 8796093022207 megabytes still fit, one
    // more would reach 2^63.
    if (count > std::numeric_limits<qint64>::max() / s_nBytesPerMegabyte)
        return std::numeric_limits<qint64>::max();
    return count * s_nBytesPerMegabyte;
}

LogHistoryCleanup::Age LogHistoryCleanup::ageLimit(const QVariant& text, bool* ok)
{
    const LogHistoryAge limit = logHistoryAgeLimit(text, ok);
    Age age;
    age.years = limit.years;
    age.months = limit.months;
    age.days = limit.days;
    return age;
}

int LogHistoryCleanup::periodSeconds(const QVariant& seconds)
{
    qint64 value = 0;
    if (!parseLogHistoryCount(seconds.toString(), &value))
        return s_nDefaultPeriodSeconds;
    // "30" becomes 60 and "9999999" becomes 2147483, which is 2147483000 ms and still fits an int.
    return static_cast<int>(std::clamp<qint64>(value, s_nMinimumPeriodSeconds, s_nMaximumPeriodSeconds));
}

QDateTime LogHistoryCleanup::cutOff(const QDateTime& now, const Age& age)
{
    // Calendar steps depend on their order: 31 March 2024 less one month is 29 February, less one
    // day 28 February.
    return now.addYears(-age.years).addMonths(-age.months).addDays(-age.days);
}

bool LogHistoryCleanup::deleteFile(const QString& fileName, const QString& reason)
{
    LogMessage(m_logger, emptyHeader(), Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO)
        << "Deleting file " << fileName << " by " << reason;
    // An absolute name passes through unchanged, so bare names and full paths both work.
    const QString path = QDir(m_folder).absoluteFilePath(fileName);
    if (m_remover(path))
    {
        LogMessage(m_logger, emptyHeader(), Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO) << fileName << " deleted";
        return true;
    }
    LogMessage(m_logger, emptyHeader(), Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR)
        << "Failed to delete file " << fileName;
    return false;
}

void LogHistoryCleanup::run(const QVariant& maxSizeMegabytes, const QVariant& deleteAfter)
{
    bool sizeOk = true;
    const qint64 limit = sizeLimitBytes(maxSizeMegabytes, &sizeOk);
    if (!sizeOk)
        LogMessage(m_logger, emptyHeader(), Zor::LOG_ALWAYS, Zor::LOG_TYPE_WARNING)
            << "MaxLogHistorySize \"" << maxSizeMegabytes.toString().left(32)
            << "\" is no number of megabytes; using " << s_nDefaultSizeMegabytes;
    bool ageOk = true;
    const Age age = ageLimit(deleteAfter, &ageOk);
    if (!ageOk)
        LogMessage(m_logger, emptyHeader(), Zor::LOG_ALWAYS, Zor::LOG_TYPE_WARNING)
            << "DeleteHistoryLoggingAfter \"" << deleteAfter.toString().left(32)
            << "\" is not years;months;days; using " << s_defaultAge;

    const QDir folder(m_folder);
    const QStringList filter{m_namePattern};
    const QDir::Filters kinds = QDir::Files | QDir::NoSymLinks | QDir::Hidden;

    // Size: the oldest files go first. A file that cannot be deleted ends the loop, which would
    // otherwise try it again for ever.
    for (;;)
    {
        // Listed afresh each round, so the total reflects the last deletion and files added
        // meanwhile.
        const QFileInfoList files = folder.entryInfoList(filter, kinds, QDir::Time | QDir::Reversed);
        qint64 total = 0;
        for (const QFileInfo& file : files)
            total += file.size();
        if (total <= limit || files.isEmpty())
            break;
        if (!deleteFile(files.first().fileName(), QStringLiteral("history logs size")))
            break;
    }

    const QDateTime limitTime = cutOff(m_clock(), age);
    LogMessage(m_logger, emptyHeader(), Zor::LOG_DEBUG, Zor::LOG_TYPE_INFO)
        << "Deleting log history files older than local time "
        << limitTime.toLocalTime().toString(Qt::ISODate) << " at " << m_folder;
    // A failed deletion does not stop this pass, since its list is fixed and each file is tried
    // once.
    for (const QFileInfo& file : folder.entryInfoList(filter, kinds, QDir::Name))
        if (file.lastModified() < limitTime)
            deleteFile(file.absoluteFilePath(), QStringLiteral("modified time age"));
}

} // namespace Zor::Vyr
