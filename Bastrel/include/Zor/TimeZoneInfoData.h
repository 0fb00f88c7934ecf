#pragma once

#include <Zor/IRefObject.h>
#include <Zor/LogObject.h>
#include <Zor/ObjectData.h>
#include <Zor/String.h>

#include <cstdarg>

namespace Zor
{

class TzZone;

// Data of a TimeZoneInfo: the loaded zone rules (owned; null when no zone is loaded) and the
// identifier they were loaded from. Copies load nothing anew: they get their own copy of the rules.
class TimeZoneInfoData : public ObjectData
{
public:
    // No zone (the null zone); use count 1.
    TimeZoneInfoData();
    // The same identifier with its own copy of the rules; use count 1.
    TimeZoneInfoData(const TimeZoneInfoData& In_Other);

    // A copy with use count 1.
    ObjectData* getCopy() const override;
    // Type "TimeZoneInfo".
    const TypeClass& getType() const override;
    // Orders by identifier.
    int _compare(const ObjectData& In_Other) const override;
    // Appends the (empty) text form.
    void toDebugString(String& Out_sText) const override;
    // The byte form is the stream id alone, which reads back as the null zone: any other zone
    // is refused rather than delivered as the null one.
    bool Write(ObjectsByteFormat* In_pFormat) const override;

    // Loads the zone of the identifier (a null identifier: no zone); logs and answers false when
    // it cannot be loaded.
    bool setCurrentTimeZone(const String& In_sIdentifier);
    // The identifier of the loaded zone (null when none is loaded).
    const String& getCurrentTimeZone() const { return m_sIdentifier; }
    // False after an identifier failed to load.
    bool isValid() const { return !m_bFailed; }
    // The loaded rules, null when none.
    const TzZone* zone() const { return m_pZone; }

    // The logger "TimeZoneInfo", made on first use.
    LogObject* getLogObject() const;
    // The logger "TimeZoneInfo".
    operator LogObject*() const { return getLogObject(); }
    // Logs through the logger "TimeZoneInfo".
    void Log(LogEntryType In_nType, const char* In_pSourceFile, int In_nLine, LogSeverity In_nSeverity,
             const char* In_pFormat, ...) const __attribute__((format(printf, 6, 7)));
    // A format with exactly one argument: without this the Section form below would match as well.
    template <class Argument>
    void Log(LogEntryType In_nType, const char* In_pSourceFile, int In_nLine, LogSeverity In_nSeverity,
             const char* In_pFormat, Argument In_Argument) const
    {
        static_assert(LogObject::isPrintfArgument<Argument>, "a printf argument is a number or a pointer");
        void (TimeZoneInfoData::*printfForm)(LogEntryType, const char*, int, LogSeverity, const char*, ...)
            const = &TimeZoneInfoData::Log;
        (this->*printfForm)(In_nType, In_pSourceFile, In_nLine, In_nSeverity, In_pFormat, In_Argument);
    }
    // Logs the Section as XML text through the logger "TimeZoneInfo", one entry per line.
    void Log(LogEntryType In_nType, const char* In_pSourceFile, int In_nLine, LogSeverity In_nSeverity,
             const Section& In_Section, bool In_bElementsOnly) const;
    // Logs through the logger "TimeZoneInfo".
    void vLog(LogEntryType In_nType, const char* In_pSourceFile, int In_nLine, LogSeverity In_nSeverity,
              const char* In_pFormat, va_list In_Args) const __attribute__((format(printf, 6, 0)));

    // The database directory (empty or ending with a separator).
    static std::string getDirectory();
    // Sets the database directory.
    static void setDirectory(const std::string& In_sDirectory);

protected:
    // Frees the rules.
    ~TimeZoneInfoData() override;

private:
    mutable IRefObject<LogObject> m_Logger;
    TzZone* m_pZone = nullptr;
    String m_sIdentifier;
    bool m_bFailed = false;
};

} // namespace Zor
