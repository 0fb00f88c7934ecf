#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>

#include <functional>

namespace Zor
{
class LogObject;
} // namespace Zor

namespace Zor::Vyr
{

// Keeps the packed log history ("<program>*.gz" in one folder) within a total size and a maximum
// age. One run deletes the oldest files while the total is above the size limit, then every file
// modified before the age cut-off. Texts of the settings that are not valid fall back to the
// defaults, so a typing error never deletes the whole history.
class LogHistoryCleanup
{
public:
    // Years, months and days back from now.
    struct Age
    {
        int years = 0;
        int months = 1;
        int days = 0;
        bool operator==(const Age& other) const = default;
    };

    static constexpr qint64 s_nDefaultSizeMegabytes = 100;
    static constexpr qint64 s_nBytesPerMegabyte = 1048576;
    static const char* const s_defaultAge;
    static constexpr int s_nDefaultPeriodSeconds = 3600;
    // A shorter period would keep the main thread listing the folder without pause.
    static constexpr int s_nMinimumPeriodSeconds = 60;
    // The longest period a single-shot timer holds (its interval is an int of milliseconds).
    static constexpr int s_nMaximumPeriodSeconds = 2147483;

    // Files of the folder matching the name pattern ("Zor.Ferrow*.gz"); lines go to the logger.
    LogHistoryCleanup(const QString& folder, const QString& namePattern, Zor::LogObject* logger);

    // The clock of the age cut-off (local time); the system clock by default.
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }
    // Removes one file; QFile::remove by default.
    void setRemover(std::function<bool(const QString&)> remover) { m_remover = std::move(remover); }

    // One run with the settings' texts (MaxLogHistorySize in megabytes, DeleteHistoryLoggingAfter
    // as "years;months;days").
    void run(const QVariant& maxSizeMegabytes, const QVariant& deleteAfter);

    // The size limit in bytes: a whole number of megabytes (0 allowed); the default for any other
    // text, with ok false. Very large numbers are capped instead of overflowing.
    static qint64 sizeLimitBytes(const QVariant& megabytes, bool* ok = nullptr);
    // Three whole numbers >= 0 separated by ";"; the default for any other text, with ok false.
    static Age ageLimit(const QVariant& text, bool* ok = nullptr);
    // The check period in seconds: a whole number, kept between the minimum and the maximum; the
    // default for any other text.
    static int periodSeconds(const QVariant& seconds);
    // The cut-off: now minus the years, then the months, then the days.
    static QDateTime cutOff(const QDateTime& now, const Age& age);

    // Logs "Deleting file <name> by <reason>", removes the file, logs the result; true when removed.
    bool deleteFile(const QString& fileName, const QString& reason);

private:
    QString m_folder;
    QString m_namePattern;
    Zor::LogObject* m_logger;
    std::function<QDateTime()> m_clock;
    std::function<bool(const QString&)> m_remover;
};

} // namespace Zor::Vyr
