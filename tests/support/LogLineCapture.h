#pragma once

#include "SlowSinkReport.h"

#include <Zor/LogModule.h>

#include <QString>
#include <QStringList>

#include <mutex>
#include <string>
#include <vector>

// A log sink that keeps every line it receives but the front end's slow-sink report, for the life
// of the object, with the global threshold lowered to TRACE meanwhile.
class LogCapture : public Zor::LogModule
{
public:
    LogCapture() : m_savedSeverity(Zor::LogModule::s_dwSeverity.load())
    {
        m_nThreshold = Zor::LOG_TRACE;
        Zor::LogModule::SetGlobalInfoSeverity(Zor::LOG_TRACE);
    }
    ~LogCapture() override
    {
        unregisterSink();
        Zor::LogModule::SetGlobalInfoSeverity(m_savedSeverity);
    }

    void Output(Zor::LogEntryType In_nType, Zor::LogSeverity In_nSeverity, const char*, int) override
    {
        if (Ignore(In_nType, In_nSeverity, m_nThreshold) || ZorTest::isSlowSinkReport())
            return;
        std::lock_guard<std::mutex> guard(m_lock);
        m_lines.emplace_back(s_pBuffer, static_cast<size_t>(s_Offset + s_StrLen));
    }

    // Every line so far.
    QStringList lines() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        QStringList result;
        for (const std::string& line : m_lines)
            result.append(QString::fromStdString(line));
        return result;
    }
    // The lines that contain the text.
    QStringList linesWith(const QString& text) const { return lines().filter(text); }
    // Forgets the lines so far.
    void clear()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_lines.clear();
    }

private:
    Zor::LogSeverity m_savedSeverity;
    mutable std::mutex m_lock;
    std::vector<std::string> m_lines;
};
