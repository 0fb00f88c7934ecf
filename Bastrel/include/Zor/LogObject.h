#pragma once

#include <Zor/IRefObject.h>
#include <Zor/LogModule.h>
#include <Zor/ObjectData.h>
#include <Zor/RecursiveLock.h>
#include <Zor/String.h>
#include <Zor/TMap.h>

#include <atomic>
#include <cstdarg>
#include <type_traits>

namespace Zor
{

class Section;

// A named logger: its own threshold, an on/off switch and an optional header; every holder of
// the same name shares one logger from the process-wide registry. Entries go to the logging
// front end under the name the caller passes (the logger's own name by default).
class LogObject : public ObjectData
{
public:
    // Type "LogObject" (base "Object", no default data, no stream id).
    static TypeClass s_TypeClass;

    // A private logger "__private__" of the owner; not registered.
    explicit LogObject(void* In_pOwner);
    // Copies name, threshold, switch, owner and header.
    LogObject(const LogObject& In_Other);
    // Copies name, threshold, switch, owner and header.
    LogObject& operator=(const LogObject& In_Other);

    // Null: a logger is never copied as data.
    ObjectData* getCopy() const override { return nullptr; }
    // Type "LogObject".
    const TypeClass& getType() const override { return s_TypeClass; }
    // Orders by address.
    int _compare(const ObjectData& In_Other) const override;
    // Appends "LogObject '<name>'".
    void toDebugString(String& Out_sText) const override;

    // Logs under the logger's own name.
    virtual void Log(LogEntryType In_nType, const char* In_pSourceFile, int In_nLine,
                     LogSeverity In_nSeverity, const char* In_pFormat, ...) const
        __attribute__((format(printf, 6, 7)));
    // Logs under the given name.
    virtual void Log(const String& In_sName, LogEntryType In_nType, const char* In_pSourceFile, int In_nLine,
                     LogSeverity In_nSeverity, const char* In_pFormat, ...) const
        __attribute__((format(printf, 7, 8)));
    // Types a printf format can take.
    template <class T>
    static constexpr bool isPrintfArgument =
        std::is_arithmetic_v<T> || std::is_pointer_v<T> || std::is_enum_v<T> || std::is_null_pointer_v<T>;

    // A format with exactly one argument: without this, such a call would be as good a match
    // for the Section forms below (a text converts to a Section, an argument to bool).
    template <class Argument>
    void Log(LogEntryType In_nType, const char* In_pSourceFile, int In_nLine, LogSeverity In_nSeverity,
             const char* In_pFormat, Argument In_Argument) const
    {
        static_assert(isPrintfArgument<Argument>, "a printf argument is a number or a pointer");
        void (LogObject::*printfForm)(LogEntryType, const char*, int, LogSeverity, const char*, ...) const =
            &LogObject::Log;
        (this->*printfForm)(In_nType, In_pSourceFile, In_nLine, In_nSeverity, In_pFormat, In_Argument);
    }
    // A format with exactly one argument, under the given name (see above).
    template <class Argument>
    void Log(const String& In_sName, LogEntryType In_nType, const char* In_pSourceFile, int In_nLine,
             LogSeverity In_nSeverity, const char* In_pFormat, Argument In_Argument) const
    {
        static_assert(isPrintfArgument<Argument>, "a printf argument is a number or a pointer");
        void (LogObject::*printfForm)(const String&, LogEntryType, const char*, int, LogSeverity, const char*,
                                      ...) const = &LogObject::Log;
        (this->*printfForm)(In_sName, In_nType, In_pSourceFile, In_nLine, In_nSeverity, In_pFormat,
                            In_Argument);
    }
    // Logs the Section as XML text under the logger's own name, one entry per line.
    virtual void Log(LogEntryType In_nType, const char* In_pSourceFile, int In_nLine,
                     LogSeverity In_nSeverity, const Section& In_Section, bool In_bElementsOnly) const;
    // Logs the Section as XML text under the given name, one entry per line.
    virtual void Log(const String& In_sName, LogEntryType In_nType, const char* In_pSourceFile, int In_nLine,
                     LogSeverity In_nSeverity, const Section& In_Section, bool In_bElementsOnly) const;
    // Logs under the logger's own name.
    virtual void vLog(LogEntryType In_nType, const char* In_pSourceFile, int In_nLine,
                      LogSeverity In_nSeverity, const char* In_pFormat, va_list In_Args) const
        __attribute__((format(printf, 6, 0)));
    // Logs under the given name; never throws.
    virtual void vLog(const String& In_sName, LogEntryType In_nType, const char* In_pSourceFile, int In_nLine,
                      LogSeverity In_nSeverity, const char* In_pFormat, va_list In_Args) const
        __attribute__((format(printf, 7, 0)));

    // The logger's name.
    const String& getName() const { return m_sName; }
    // The logger's own threshold.
    LogSeverity GetLogSeverity() const { return m_nSeverity.load(std::memory_order_relaxed); }
    // Sets the logger's own threshold.
    void SetLogSeverity(LogSeverity In_nSeverity)
    {
        m_nSeverity.store(In_nSeverity, std::memory_order_relaxed);
    }
    // Switches the logger on or off.
    void SetLogging(bool In_bEnabled) { m_bEnabled.store(In_bEnabled, std::memory_order_relaxed); }
    // True for a private logger (one with an owner).
    bool isPrivate() const { return m_pOwner != nullptr; }
    // Installs a header written after the name field (not owned; must not be null); returns the previous one.
    LogModule::LogHeader* setLoggerHeader(LogModule::LogHeader* In_pHeader);
    // Whether an entry of this type and severity would be written by this logger.
    bool WouldLog(int In_nType, LogSeverity In_nSeverity) const;

    // The registered logger of that name, created on first request; the registry holds it.
    static LogObject* getLogObject(const String& In_sName);
    // Removes the name from the registry; the logger lives on while others hold it.
    static void releaseLogObject(const String& In_sName);
    // Empties the registry.
    static void cleanUp();
    // Gives the registry data of its own (run once while the library loads).
    static void initialize();

    // The registry: name -> logger.
    static TMap<String, IRefObject<LogObject>> s_LogObjectMap;
    // Guards the registry.
    static RecursiveLock s_LogObjectMapLock;

protected:
    // A registered logger of that name: threshold TRACE, on, no owner, no header.
    explicit LogObject(const String& In_sName);
    // Destroys the logger.
    ~LogObject() override = default;

private:
    bool passes(int In_nType, LogSeverity In_nSeverity) const;

    String m_sName;
    std::atomic<LogSeverity> m_nSeverity{LOG_TRACE};
    std::atomic<bool> m_bEnabled{true};
    void* m_pOwner = nullptr;
    std::atomic<LogModule::LogHeader*> m_pHeader{nullptr};
};

} // namespace Zor
