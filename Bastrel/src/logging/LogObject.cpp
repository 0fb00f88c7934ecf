/*
 * Filters log entries for named loggers, forwards them to LogModule, and keeps a registry that
 * hands out one logger per name. The printf-style Log overloads pack their arguments and call
 * vLog, which tests the enabled flag and the severity and then passes the entry on with the
 * logger's optional header. The Section overloads turn a document into text first and send it line
 * by line through the named printf form. Lookup, release and clean-up of registered loggers share
 * one recursive lock, so the registry can be used from several threads.
 */
#include <Zor/LogObject.h>

#include <Zor/LockGuard.h>
#include <Zor/Object.h>
#include <Zor/Section.h>

#include "library/LoadOrder.h"

#include <cstring>
#include <functional>

namespace Zor
{

TypeClass LogObject::s_TypeClass ZOR_LOAD_ORDER(ZOR_LOAD_TYPE_LOGOBJECT){"LogObject", &Object::s_TypeClass,
                                                                         nullptr, 0};
// The lock has an order number one below that of the map, so the two are set up in sequence at
// load.
RecursiveLock LogObject::s_LogObjectMapLock ZOR_LOAD_ORDER(ZOR_LOAD_LOGGER_REGISTRY);
TMap<String, IRefObject<LogObject>> LogObject::s_LogObjectMap ZOR_LOAD_ORDER(ZOR_LOAD_LOGGER_REGISTRY + 1);

namespace
{
const char s_InvalidName[] = "<invalid>";

// The finishing step of the load: the registry gets data of its own.
struct RegistryFinish
{
    RegistryFinish() { LogObject::initialize(); }
} s_RegistryFinish ZOR_LOAD_ORDER(ZOR_LOAD_FINISH_LOGGER_REGISTRY);
} // namespace

LogObject::LogObject(const String& In_sName) : ObjectData(0), m_sName(In_sName) {}

// A private logger carries a fixed name and is not entered in the registry, so getLogObject does
// not find it; whoever creates it keeps track of it.
LogObject::LogObject(void* In_pOwner) : ObjectData(0), m_sName("__private__"), m_pOwner(In_pOwner) {}

// Atomics cannot be copied as members, so each one is loaded and its value starts the new one. The
// header is copied as a pointer: both loggers then refer to the same header.
LogObject::LogObject(const LogObject& In_Other)
    : ObjectData(In_Other), m_sName(In_Other.m_sName), m_nSeverity(In_Other.GetLogSeverity()),
      m_bEnabled(In_Other.m_bEnabled.load(std::memory_order_relaxed)), m_pOwner(In_Other.m_pOwner),
      m_pHeader(In_Other.m_pHeader.load(std::memory_order_relaxed))
{
}

LogObject& LogObject::operator=(const LogObject& In_Other)
{
    if (this != &In_Other)
    {
        ObjectData::operator=(In_Other);
        m_sName = In_Other.m_sName;
        m_nSeverity.store(In_Other.GetLogSeverity(), std::memory_order_relaxed);
        m_bEnabled.store(In_Other.m_bEnabled.load(std::memory_order_relaxed), std::memory_order_relaxed);
        m_pOwner = In_Other.m_pOwner;
        m_pHeader.store(In_Other.m_pHeader.load(std::memory_order_relaxed), std::memory_order_relaxed);
    }
    return *this;
}

// Orders loggers by address, so two loggers with the same name still count as different. std::less
// gives a total order for unrelated pointers, which the built-in operator does not promise.
int LogObject::_compare(const ObjectData& In_Other) const
{
    if (this == &In_Other)
        return 0;
    return std::less<const ObjectData*>()(this, &In_Other) ? -1 : 1;
}

void LogObject::toDebugString(String& Out_sText) const
{
    Out_sText.append("LogObject '");
    Out_sText.append(m_sName.c_str());
    Out_sText.append("'");
}

bool LogObject::passes(int In_nType, LogSeverity In_nSeverity) const
{
    // This flag switches off the severity filter, not the output: while it is set, each entry
    // passes whatever its type or severity.
    if (LogModule::s_bDisabledAll.load(std::memory_order_relaxed))
        return true;
    // Only these two types are subject to the thresholds; an entry of another type passes at
    // whatever severity it has.
    if (In_nType != LOG_TYPE_INFO && In_nType != LOG_TYPE_A)
        return true;
    // Both thresholds must be met, so the stricter one decides: with 3 in LogModule and 5 in this
    // logger, severity 4 is dropped and 5 passes.
    return In_nSeverity >= LogModule::s_dwSeverity.load(std::memory_order_relaxed) &&
           In_nSeverity >= GetLogSeverity();
}

// Makes the same two tests as vLog, so a caller can ask first and save the cost of preparing an
// entry that would be dropped.
bool LogObject::WouldLog(int In_nType, LogSeverity In_nSeverity) const
{
    return m_bEnabled.load(std::memory_order_relaxed) && passes(In_nType, In_nSeverity);
}

// Links the new header below the name header before the exchange makes it visible to logging
// threads. Null takes the header away. The previous header is returned and not freed here, so the
// caller has to deal with it.
LogModule::LogHeader* LogObject::setLoggerHeader(LogModule::LogHeader* In_pHeader)
{
    if (In_pHeader)
        In_pHeader->m_pParent = LogModule::nameHeader();
    return m_pHeader.exchange(In_pHeader);
}

void LogObject::Log(LogEntryType In_nType, const char* In_pSourceFile, int In_nLine, LogSeverity In_nSeverity,
                    const char* In_pFormat, ...) const
{
    va_list args;
    va_start(args, In_pFormat);
    vLog(In_nType, In_pSourceFile, In_nLine, In_nSeverity, In_pFormat, args);
    va_end(args);
}

void LogObject::Log(const String& In_sName, LogEntryType In_nType, const char* In_pSourceFile, int In_nLine,
                    LogSeverity In_nSeverity, const char* In_pFormat, ...) const
{
    va_list args;
    va_start(args, In_pFormat);
    vLog(In_sName, In_nType, In_pSourceFile, In_nLine, In_nSeverity, In_pFormat, args);
    va_end(args);
}

void LogObject::Log(LogEntryType In_nType, const char* In_pSourceFile, int In_nLine, LogSeverity In_nSeverity,
                    const Section& In_Section, bool In_bElementsOnly) const
{
    Log(m_sName, In_nType, In_pSourceFile, In_nLine, In_nSeverity, In_Section, In_bElementsOnly);
}

void LogObject::Log(const String& In_sName, LogEntryType In_nType, const char* In_pSourceFile, int In_nLine,
                    LogSeverity In_nSeverity, const Section& In_Section, bool In_bElementsOnly) const
{
    // Tested before the document is written out, since that is the costly part. Unless a derived
    // class replaces the named form, vLog tests again for each line, so disabling the logger
    // midway drops the remaining lines.
    if (!m_bEnabled.load(std::memory_order_relaxed) || !passes(In_nType, In_nSeverity))
        return;
    try
    {
        String text;
        if (!In_Section.WriteToString(text, true, In_bElementsOnly, true, Section::s_defaultWriteCharset,
                                      String::s_defaultCharset, Section::s_pDebugWriterHook))
            return;
        // The printf form under a name (through the virtual table, as a derived logger may replace it).
        void (LogObject::*logWithName)(const String&, LogEntryType, const char*, int, LogSeverity,
                                       const char*, ...) const = &LogObject::Log;
        // One entry per line, empty lines included; text after the last line feed only when
        // there is some.
        const char* line = text.c_str();
        const char* end = line + text.size();
        // For example, the text "a", line feed, line feed, "b" gives three entries: "a", an empty
        // one and "b". The text "a", line feed gives one, because line then equals end.
        while (line < end)
        {
            const char* feed = static_cast<const char*>(memchr(line, '\n', static_cast<size_t>(end - line)));
            const char* stop = feed ? feed : end;
            // The line is not zero-terminated inside the text, hence the copy. It is passed as an
            // argument to "%s", so percent signs in the document are not taken for format
            // directives.
            const String piece(line, static_cast<uint32_t>(stop - line));
            (this->*logWithName)(In_sName, In_nType, In_pSourceFile, In_nLine, In_nSeverity, "%s",
                                 piece.c_str());
            if (!feed)
                break;
            line = feed + 1;
        }
    }
    catch (...)
    {
        // Logging never passes a failure to the caller.
    }
}

void LogObject::vLog(LogEntryType In_nType, const char* In_pSourceFile, int In_nLine,
                     LogSeverity In_nSeverity, const char* In_pFormat, va_list In_Args) const
{
    vLog(m_sName, In_nType, In_pSourceFile, In_nLine, In_nSeverity, In_pFormat, In_Args);
}

void LogObject::vLog(const String& In_sName, LogEntryType In_nType, const char* In_pSourceFile, int In_nLine,
                     LogSeverity In_nSeverity, const char* In_pFormat, va_list In_Args) const
{
    // Dropped entries cost these tests and no lock.
    if (!m_bEnabled.load(std::memory_order_relaxed) || !passes(In_nType, In_nSeverity))
        return;
    LogModule::LogHeader* header = m_pHeader.load(std::memory_order_relaxed);
    try
    {
        // The copy is made inside the try block, so that a failure while copying the name does not
        // reach the caller either.
        const String name(In_sName);
        LogModule::logNamed(In_nType, In_pSourceFile, In_nLine, In_nSeverity, name.c_str(), name.size(),
                            header, In_pFormat, In_Args);
    }
    catch (...)
    {
        try
        {
            // sizeof counts the terminating zero as well, so the name length passed is 10 - 1 = 9.
            LogModule::logNamed(In_nType, In_pSourceFile, In_nLine, In_nSeverity, s_InvalidName,
                                sizeof s_InvalidName - 1, header, In_pFormat, In_Args);
        }
        catch (...)
        {
        }
    }
}

// Search and insertion happen under one hold of the lock, so two threads asking for the same name
// get the same logger. The result is a plain pointer kept alive by the registry's reference; a
// caller that uses it beyond releaseLogObject or cleanUp needs a reference of its own.
LogObject* LogObject::getLogObject(const String& In_sName)
{
    LockGuard guard(s_LogObjectMapLock);
    IRefObject<LogObject> found = s_LogObjectMap.find(In_sName);
    if (found.ptr())
        return found.ptr();
    LogObject* logger = new LogObject(In_sName);
    s_LogObjectMap.insert(In_sName, IRefObject<LogObject>(logger));
    return logger;
}

// Gives up only the registry's reference. A logger that is still referenced elsewhere lives on,
// but the next getLogObject with this name creates a new one.
void LogObject::releaseLogObject(const String& In_sName)
{
    LockGuard guard(s_LogObjectMapLock);
    s_LogObjectMap.erase(In_sName);
}

void LogObject::cleanUp()
{
    LockGuard guard(s_LogObjectMapLock);
    s_LogObjectMap.clear();
}

// Takes no lock, so it belongs in the load step, before other threads use the registry.
void LogObject::initialize()
{
    s_LogObjectMap.makeUnique();
}

} // namespace Zor
