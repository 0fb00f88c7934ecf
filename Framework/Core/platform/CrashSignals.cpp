/*
 * Writes a text report when a thread hits one of four fatal signals, then lets the signal end the
 * process in the usual way. Installing prepares what a handler cannot obtain by itself: the opened
 * folder, the program path, the zone offset, a loaded unwinder and an alternate stack. The handler
 * lets one thread through, restores the terminal, writes the report with fixed buffers and plain
 * system calls, and sets the default action. The state sits in globals that are filled before the
 * handlers go in; only the terminal and the crashing thread's id change later, through atomics.
 */
#include "CrashSignals.h"

#include <Zor/Vyr/WriteAll.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <ucontext.h>
#include <unistd.h>

#include <sys/prctl.h>

namespace Zor::Vyr
{
namespace
{

// The index of a signal here is also its index in g_previous, so both must keep the same order and
// length.
constexpr int s_Signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
constexpr int s_nSignals = sizeof(s_Signals) / sizeof(s_Signals[0]);

// Filled before the handlers are installed and only read by them afterwards.
char g_folder[2048];
// The report folder, opened at install: a crash writes into it whatever its name holds by then
// (it may lie in a folder a group shares).
int g_folderFd = -1;
char g_programPath[2048];
// Points into g_programPath, just behind its last slash, so it owns no memory of its own.
const char* g_programName = g_programPath;
// Seconds to add to UTC to get local time, as found at install.
long g_utcOffsetSeconds = 0;
// The actions found at install, given back by remove() or when an install fails halfway.
struct sigaction g_previous[s_nSignals];
std::atomic<bool> g_installed{false};
// Thread id of the first thread to crash, 0 before that. It is not reset, so at most one report is
// written per process.
std::atomic<pid_t> g_crashingThread{0};

// The terminal to put back: the descriptor is published after the settings.
struct termios g_terminalSaved;
// Holds -1 while there is no terminal to restore.
std::atomic<int> g_terminalFd{-1};

// ---- async-signal-safe text building ----

class Text
{
public:
    // The buffer belongs to the caller, must outlive this object and must hold at least one byte
    // for the terminator.
    Text(char* In_pBuffer, size_t In_nCapacity) : m_pBuffer(In_pBuffer), m_nCapacity(In_nCapacity)
    {
        m_pBuffer[0] = 0;
    }

    Text& add(const char* In_pText)
    {
        // A null text adds nothing.
        while (In_pText && *In_pText)
            put(*In_pText++);
        return *this;
    }
    // The width counts digits without the sign: 7 with width 2 gives "07", and -5 gives "-05".
    // Longer numbers are not cut.
    Text& decimal(int64_t In_nValue, int In_nWidth = 0)
    {
        char digits[24];
        int count = 0;
        const bool negative = In_nValue < 0;
        // Negating as unsigned keeps the smallest int64_t defined, whose positive value does not
        // fit into int64_t.
        uint64_t value = negative ? 0 - static_cast<uint64_t>(In_nValue) : static_cast<uint64_t>(In_nValue);
        // The digits come out lowest first and are written backwards below. The loop runs at least
        // once, so that 0 gives "0".
        do
        {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        if (negative)
            put('-');
        for (int pad = count; pad < In_nWidth; ++pad)
            put('0');
        while (count > 0)
            put(digits[--count]);
        return *this;
    }
    Text& hex(uintptr_t In_nValue)
    {
        add("0x");
        // Goes from the highest four bits down and keeps leading zeros, so a 64-bit address has 16
        // digits.
        for (int shift = static_cast<int>(sizeof(uintptr_t) * 8) - 4; shift >= 0; shift -= 4)
            put("0123456789abcdef"[(In_nValue >> shift) & 0xF]);
        return *this;
    }
    bool overflow() const { return m_bOverflow; }
    const char* c_str() const { return m_pBuffer; }
    size_t size() const { return m_nSize; }

private:
    void put(char In_cChar)
    {
        // Keeps one byte for the terminator. Once the buffer is full, further characters are
        // dropped and the flag stays set, so the text is cut but still terminated.
        if (m_nSize + 1 >= m_nCapacity)
        {
            m_bOverflow = true;
            return;
        }
        m_pBuffer[m_nSize++] = In_cChar;
        m_pBuffer[m_nSize] = 0;
    }

    char* m_pBuffer;
    size_t m_nCapacity;
    size_t m_nSize = 0;
    bool m_bOverflow = false;
};

void writeText(int In_nFd, const Text& In_Text)
{
    writeAll(In_nFd, In_Text.c_str(), In_Text.size());
}

// Calendar fields of seconds since 1970 (proleptic Gregorian, no library call).
struct Civil
{
    int64_t year;
    int month, day, hour, minute, second;
};

// Works on years that start on 1 March, which puts the leap day at the end of a year. For example,
// 1709647629 is day 19787 plus 50829 seconds, which becomes 2024-03-05 14:07:09.
Civil civilFrom(int64_t In_nSeconds)
{
    int64_t days = In_nSeconds / 86400;
    int64_t rest = In_nSeconds % 86400;
    // Division rounds toward zero, so times before 1970 need a step down: -1 becomes day -1 and
    // second 86399, the last second of 1969.
    if (rest < 0)
    {
        rest += 86400;
        --days;
    }
    // Counts the days from 1 March of year 0 instead: 19787 becomes 739255.
    days += 719468;
    // An era is 400 years or 146097 days. The subtraction makes negative days round down; 739255
    // lies in era 5, at day 8770.
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    // Takes out the leap days gathered so far before dividing by 365: (8770 - 6) / 365 gives year
    // 24 of the era.
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Five months from March on have 153 days together, which gives the month without a table.
    // Here 0 is March and 11 is February; day 4 of the year gives month 0 and, below, the 5th.
    const int64_t shifted = (5 * dayOfYear + 2) / 153;
    Civil civil;
    civil.day = static_cast<int>(dayOfYear - (153 * shifted + 2) / 5 + 1);
    civil.month = static_cast<int>(shifted < 10 ? shifted + 3 : shifted - 9);
    // January and February close a year that began in March, so they belong to the next calendar
    // year.
    civil.year = yearOfEra + era * 400 + (civil.month <= 2 ? 1 : 0);
    civil.hour = static_cast<int>(rest / 3600);
    civil.minute = static_cast<int>(rest / 60 % 60);
    civil.second = static_cast<int>(rest % 60);
    return civil;
}

// "2024-03-05T14:07:09" or, with the file form, "2024-03-05_14-07-09".
void addTime(Text& Out_Text, int64_t In_nSeconds, bool In_bFileForm)
{
    const Civil civil = civilFrom(In_nSeconds);
    Out_Text.decimal(civil.year, 4).add("-").decimal(civil.month, 2).add("-").decimal(civil.day, 2);
    Out_Text.add(In_bFileForm ? "_" : "T").decimal(civil.hour, 2).add(In_bFileForm ? "-" : ":");
    Out_Text.decimal(civil.minute, 2).add(In_bFileForm ? "-" : ":").decimal(civil.second, 2);
}

const char* crashSignalName(int In_nSignal)
{
    switch (In_nSignal)
    {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    default:
        return "signal";
    }
}

const char* codeName(int In_nSignal, int In_nCode)
{
    // The codes for signals sent by a process are the same for every signal, so they are looked up
    // first. The others are numbered anew for each signal: 1 is SEGV_MAPERR for SIGSEGV but
    // FPE_INTDIV for SIGFPE.
    switch (In_nCode)
    {
    case SI_USER:
        return "SI_USER";
    case SI_TKILL:
        return "SI_TKILL";
    case SI_QUEUE:
        return "SI_QUEUE";
    default:
        break;
    }
    if (In_nSignal == SIGSEGV)
    {
        switch (In_nCode)
        {
        case SEGV_MAPERR:
            return "SEGV_MAPERR";
        case SEGV_ACCERR:
            return "SEGV_ACCERR";
        }
    }
    else if (In_nSignal == SIGBUS)
    {
        switch (In_nCode)
        {
        case BUS_ADRALN:
            return "BUS_ADRALN";
        case BUS_ADRERR:
            return "BUS_ADRERR";
        case BUS_OBJERR:
            return "BUS_OBJERR";
        }
    }
    else if (In_nSignal == SIGILL)
    {
        switch (In_nCode)
        {
        case ILL_ILLOPC:
            return "ILL_ILLOPC";
        case ILL_ILLOPN:
            return "ILL_ILLOPN";
        case ILL_ILLADR:
            return "ILL_ILLADR";
        case ILL_ILLTRP:
            return "ILL_ILLTRP";
        case ILL_PRVOPC:
            return "ILL_PRVOPC";
        case ILL_PRVREG:
            return "ILL_PRVREG";
        case ILL_COPROC:
            return "ILL_COPROC";
        case ILL_BADSTK:
            return "ILL_BADSTK";
        }
    }
    else if (In_nSignal == SIGFPE)
    {
        switch (In_nCode)
        {
        case FPE_INTDIV:
            return "FPE_INTDIV";
        case FPE_INTOVF:
            return "FPE_INTOVF";
        case FPE_FLTDIV:
            return "FPE_FLTDIV";
        case FPE_FLTOVF:
            return "FPE_FLTOVF";
        case FPE_FLTUND:
            return "FPE_FLTUND";
        case FPE_FLTRES:
            return "FPE_FLTRES";
        case FPE_FLTINV:
            return "FPE_FLTINV";
        case FPE_FLTSUB:
            return "FPE_FLTSUB";
        }
    }
    return "unknown";
}

uintptr_t instructionPointer(void* In_pContext)
{
    if (!In_pContext)
        return 0;
    // The context holds the registers at the point of the fault, while the backtrace starts inside
    // the handler.
    const ucontext_t* context = static_cast<const ucontext_t*>(In_pContext);
#if defined(__x86_64__)
    return static_cast<uintptr_t>(context->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
    return static_cast<uintptr_t>(context->uc_mcontext.gregs[REG_EIP]);
#elif defined(__aarch64__)
    return static_cast<uintptr_t>(context->uc_mcontext.pc);
#else
    (void)context;
    return 0;
#endif
}

// Opens a new report file, 0600, never through a link and never over an existing file.
int openReport(int64_t In_nLocalSeconds, pid_t In_nPid, pid_t In_nTid, Text& Out_Path)
{
    // The first name looks like "app.2024-03-05_14-07-09.4711.crash". If it is taken, the second
    // try adds the thread id, as in "4711-4712".
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        // Static, to keep 4096 bytes off the small alternate stack. The gate in crashDumpHandler
        // lets a single thread come here, so the buffer is not shared.
        static char nameBuffer[4096];
        Text name(nameBuffer, sizeof nameBuffer);
        name.add(g_programName).add(".");
        addTime(name, In_nLocalSeconds, true);
        name.add(".").decimal(In_nPid);
        if (attempt > 0)
            name.add("-").decimal(In_nTid);
        name.add(".crash");
        // A cut name could lose its process id or ending, so no file is opened under it.
        if (name.overflow())
            return -1;
        const int fd =
            ::openat(g_folderFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0)
        {
            // This path only serves the notice on stderr; the file itself was opened relative to
            // the folder descriptor.
            Out_Path.add(g_folder).add("/").add(name.c_str());
            return fd;
        }
        // Only a name clash can be cured by another name.
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

void copyFile(const char* In_pPath, int In_nTarget)
{
    const int fd = ::open(In_pPath, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    char chunk[4096];
    for (;;)
    {
        // Reads until the end instead of asking for the size, because files under /proc report a
        // size of 0.
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        writeAll(In_nTarget, chunk, static_cast<size_t>(got));
    }
    ::close(fd);
}

// A pipe that nobody drains would block the dying process for good: only terminals and files
// hear about the report.
bool stderrTakesNotice()
{
    struct stat info = {};
    return ::fstat(STDERR_FILENO, &info) == 0 && (S_ISCHR(info.st_mode) || S_ISREG(info.st_mode));
}

// Each part goes to the file as soon as it is built, the plain facts before the backtrace. A
// second fault while walking a damaged stack therefore still leaves the signal, address and thread
// on disk.
void writeReport(int In_nSignal, const siginfo_t* In_pInfo, void* In_pContext, pid_t In_nTid)
{
    struct timespec now = {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const int64_t utcSeconds = static_cast<int64_t>(now.tv_sec);
    const int64_t localSeconds = utcSeconds + g_utcOffsetSeconds;
    const pid_t pid = ::getpid();

    char pathBuffer[4096];
    Text path(pathBuffer, sizeof pathBuffer);
    const int fd = openReport(localSeconds, pid, In_nTid, path);
    if (fd < 0)
        return;

    // Used in turn by head, what and notice; each new Text starts the buffer over, so one must be
    // written out before the next is built. The path has its own buffer because the notice needs
    // it at the end.
    char lineBuffer[4608];
    Text head(lineBuffer, sizeof lineBuffer);
    head.add(g_programName).add(" crashed at ");
    addTime(head, localSeconds, false);
    head.add(" (");
    addTime(head, utcSeconds, false);
    head.add("Z UTC)\nFull path: ").add(g_programPath).add("\nPID was ").decimal(pid).add("\n\n");
    writeText(fd, head);

    char threadName[16] = {};
    ::prctl(PR_GET_NAME, threadName, 0, 0, 0);
    threadName[15] = 0;
    Text what(lineBuffer, sizeof lineBuffer);
    what.add("Signal: ").add(crashSignalName(In_nSignal)).add(" (").decimal(In_nSignal).add("), code ");
    what.add(codeName(In_nSignal, In_pInfo ? In_pInfo->si_code : 0)).add(" (");
    what.decimal(In_pInfo ? In_pInfo->si_code : 0).add(")\n");
    what.add("Fault address: ").hex(reinterpret_cast<uintptr_t>(In_pInfo ? In_pInfo->si_addr : nullptr));
    what.add("\nInstruction: ").hex(instructionPointer(In_pContext));
    what.add("\nThread: ").decimal(In_nTid).add(" \"").add(threadName).add("\"\n\nBacktrace:\n");
    writeText(fd, what);

    void* frames[128];
    // Takes at most 128 frames. Their symbols go straight to the descriptor, because
    // backtrace_symbols would call malloc, whose state may be damaged or locked at a crash.
    const int count = ::backtrace(frames, 128);
    ::backtrace_symbols_fd(frames, count, fd);

    static const char mapsTitle[] = "\nMemory map:\n";
    writeAll(fd, mapsTitle, sizeof mapsTitle - 1);
    // With the load addresses of the modules, raw backtrace addresses can be matched to symbols
    // later.
    copyFile("/proc/self/maps", fd);
    ::fsync(fd);
    ::close(fd);

    if (stderrTakesNotice())
    {
        Text notice(lineBuffer, sizeof lineBuffer);
        notice.add("Crash report written to ").add(path.c_str()).add("\n");
        writeText(STDERR_FILENO, notice);
    }
}

void restoreTerminal()
{
    // The acquire pairs with the release in rememberTerminal: whoever sees the descriptor also
    // sees the settings stored before it.
    const int fd = g_terminalFd.load(std::memory_order_acquire);
    if (fd < 0)
        return;
    // From a background process group tcsetattr would stop the dying process with SIGTTOU.
    sigset_t ttou;
    sigset_t previous;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    ::sigprocmask(SIG_BLOCK, &ttou, &previous);
    ::tcsetattr(fd, TCSANOW, &g_terminalSaved);
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
}

void setDefault(int In_nSignal)
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(In_nSignal, &action, nullptr);
}

extern "C" void crashDumpHandler(int In_nSignal, siginfo_t* In_pInfo, void* In_pContext)
{
    const int savedErrno = errno;
    const pid_t self = ::gettid();
    pid_t expected = 0;
    // When the exchange fails, expected receives the id stored there, which tells a second fault
    // of this thread from a crash of another one.
    if (!g_crashingThread.compare_exchange_strong(expected, self))
    {
        if (expected == self)
        {
            // A fault inside the report writer: give up on the report, keep the core.
            setDefault(In_nSignal);
            ::raise(In_nSignal);
            // A signal is blocked while its own handler runs, so the raised one stays pending and
            // meets the default action after this return.
            return;
        }
        // Another thread writes its report and ends the process; wait for that.
        for (;;)
            ::pause();
    }
    // Comes before the report, so that the terminal is usable again even if writing the report
    // faults.
    restoreTerminal();
    writeReport(In_nSignal, In_pInfo, In_pContext, self);
    // Must precede the return: with this handler still in place, the repeated fault would enter it
    // again and not end the process.
    setDefault(In_nSignal);
    // A fault of the hardware repeats when the handler returns and then meets the default
    // action; a signal sent by kill or raise has to be raised again.
    if (!In_pInfo || In_pInfo->si_code <= 0)
        ::raise(In_nSignal);
    errno = savedErrno;
}

// One alternate stack per thread, freed when the thread ends.
struct AltStack
{
    void* memory = nullptr;
    size_t size = 0;

    ~AltStack()
    {
        if (!memory)
            return;
        stack_t current = {};
        // Switches the stack off only if it is still this one, as other code may have set another
        // since. The kernel must let go of it before the memory is unmapped. The stack starts one
        // page above the mapping because of the guard page.
        if (::sigaltstack(nullptr, &current) == 0 && current.ss_sp == static_cast<char*>(memory) + pageSize())
        {
            stack_t off = {};
            off.ss_flags = SS_DISABLE;
            ::sigaltstack(&off, nullptr);
        }
        ::munmap(memory, size);
    }

    static size_t pageSize() { return static_cast<size_t>(::sysconf(_SC_PAGESIZE)); }
};

thread_local AltStack t_altStack;

} // namespace

namespace
{

// The report folder made or opened as it is (never through a link), this user's and 0700; the
// descriptor, or -1.
int openReportFolder(const char* In_pFolder)
{
    if (!In_pFolder || !*In_pFolder)
        return -1;
    if (::mkdir(In_pFolder, 0700) != 0 && errno != EEXIST)
        return -1;
    // The owner and mode are checked and changed on this descriptor, so they concern the folder
    // really opened, even if its name is changed meanwhile.
    const int fd = ::open(In_pFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat info = {};
    if (::fstat(fd, &info) != 0 || info.st_uid != ::geteuid() ||
        ((info.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0))
    {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

bool CrashSignals::prepareFolder(const char* In_pFolder)
{
    const int fd = openReportFolder(In_pFolder);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

bool CrashSignals::install(const char* In_pReportFolder, const char* In_pProgramPath)
{
    // A repeated call succeeds without looking at its arguments; the folder and path of the first
    // call stay.
    if (g_installed.load())
        return true;
    // At most 2047 characters fit beside the terminator, which the strcpy calls below rely on.
    if (!In_pReportFolder || !In_pProgramPath || std::strlen(In_pReportFolder) >= sizeof g_folder ||
        std::strlen(In_pProgramPath) >= sizeof g_programPath)
        return false;
    const int folderFd = openReportFolder(In_pReportFolder);
    if (folderFd < 0)
        return false;
    // remove() leaves the descriptor open, so one from an earlier install is closed here, after
    // the new folder has proved usable.
    if (g_folderFd >= 0)
        ::close(g_folderFd);
    g_folderFd = folderFd;
    std::strcpy(g_folder, In_pReportFolder);
    std::strcpy(g_programPath, In_pProgramPath);
    // "/usr/bin/app" gives "app"; a path without a slash is used whole.
    const char* slash = std::strrchr(g_programPath, '/');
    g_programName = slash ? slash + 1 : g_programPath;

    // localtime is no signal-safe call: take the zone offset now.
    const time_t now = ::time(nullptr);
    struct tm local = {};
    g_utcOffsetSeconds = ::localtime_r(&now, &local) ? local.tm_gmtoff : 0;

    // The first backtrace loads the unwinder, which allocates; do that outside a handler.
    void* frames[4];
    ::backtrace(frames, 4);

    // Set before prepareThread, which does nothing while the flag is false.
    g_installed.store(true);
    prepareThread();

    for (int index = 0; index < s_nSignals; ++index)
    {
        struct sigaction action = {};
        action.sa_sigaction = crashDumpHandler;
        // Leaves the other crash signals unblocked, so a different fault inside the handler enters
        // it again and takes the branch for the same thread.
        sigemptyset(&action.sa_mask);
        // SA_ONSTACK lets the handler run after a stack overflow, when the normal stack has no
        // room left. SA_SIGINFO supplies the code, address and registers.
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        if (::sigaction(s_Signals[index], &action, &g_previous[index]) != 0)
        {
            // Gives back the handlers already replaced, so that a failed install changes no signal
            // action.
            for (int undo = 0; undo < index; ++undo)
                ::sigaction(s_Signals[undo], &g_previous[undo], nullptr);
            g_installed.store(false);
            return false;
        }
    }
    return true;
}

bool CrashSignals::remove()
{
    if (!g_installed.load())
        return false;
    bool ok = true;
    // The call stands before "&& ok", so each signal is restored even after an earlier one failed.
    for (int index = 0; index < s_nSignals; ++index)
        ok = ::sigaction(s_Signals[index], &g_previous[index], nullptr) == 0 && ok;
    g_installed.store(false);
    return ok;
}

bool CrashSignals::installed()
{
    return g_installed.load();
}

void CrashSignals::prepareThread()
{
    if (!g_installed.load() || t_altStack.memory)
        return;
    stack_t current = {};
    // A stack that other code set up for this thread stays in use and remains that code's to free.
    if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE))
        return;
    const size_t page = AltStack::pageSize();
    long minimum = ::sysconf(_SC_MINSIGSTKSZ);
    size_t usable = 65536;
    // Takes four times the system's minimum if that exceeds 65536, then rounds up to whole pages:
    // a minimum of 20000 gives 80000, or 81920 with pages of 4096. A failed sysconf gives -1 and
    // leaves 65536.
    if (minimum > 0 && static_cast<size_t>(minimum) * 4 > usable)
        usable = static_cast<size_t>(minimum) * 4;
    usable = (usable + page - 1) / page * page;
    // One guard page below the stack, so that an overflow of the handler itself faults.
    const size_t total = usable + page;
    void* memory = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return;
    ::mprotect(memory, page, PROT_NONE);
    stack_t stack = {};
    // The stack grows down from the top of this area toward the guard page.
    stack.ss_sp = static_cast<char*>(memory) + page;
    stack.ss_size = usable;
    if (::sigaltstack(&stack, nullptr) != 0)
    {
        ::munmap(memory, total);
        return;
    }
    // Recorded only once the kernel has accepted the stack. The size includes the guard page,
    // since the destructor unmaps the whole area.
    t_altStack.memory = memory;
    t_altStack.size = total;
}

void CrashSignals::rememberTerminal(int In_nFd, const struct termios& In_Saved)
{
    // Withdraws the old descriptor first, so a crash during the copy finds -1 and does not apply
    // half-written settings. Only one terminal is held; a later call replaces the earlier one.
    g_terminalFd.store(-1, std::memory_order_release);
    g_terminalSaved = In_Saved;
    g_terminalFd.store(In_nFd, std::memory_order_release);
}

void CrashSignals::forgetTerminal(int In_nFd)
{
    int expected = In_nFd;
    // Clears the entry only if it still names this descriptor, so a terminal remembered since then
    // is kept.
    g_terminalFd.compare_exchange_strong(expected, -1, std::memory_order_acq_rel);
}

} // namespace Zor::Vyr
