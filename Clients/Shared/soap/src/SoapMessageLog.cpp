#include <Zor/Vyr/Soap/SoapMessageLog.h>

#include <logging.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Zor::Vyr::Soap
{

int registerMessageLogging(struct soap* soap)
{
    return soap_register_plugin(soap, logging);
}

void setMessageLogs(struct soap* soap, FILE* inbound, FILE* outbound)
{
    soap_set_logging_inbound(soap, inbound);
    soap_set_logging_outbound(soap, outbound);
}

namespace
{

// Opens the log file for appending, owner-only; -1 when that fails or something else than a
// regular file stands there.
int openLogFile(const std::string& path)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return -1;
    struct stat status
    {
    };
    // The messages may hold personal data: owner only, also for a file made by an older version.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
        ((status.st_mode & 077) != 0 && ::fchmod(fd, 0600) != 0))
    {
        ::close(fd);
        return -1;
    }
    return fd;
}

int lockFile(int fd, int operation)
{
    int result;
    do
        result = ::flock(fd, operation);
    while (result != 0 && errno == EINTR);
    return result;
}

} // namespace

// The cookie of the stream: the file and the redactor in front of it.
struct SoapMessageLog::Sink
{
    int fd = -1;
    LogRedactor redactor;
    std::string path;
    uint64_t maxBytes = 0;

    bool writeAll(const std::string& text)
    {
        size_t done = 0;
        while (done < text.size())
        {
            ssize_t written = ::write(fd, text.data() + done, text.size() - done);
            if (written < 0)
            {
                if (errno == EINTR)
                    continue;
                return false;
            }
            done += static_cast<size_t>(written);
        }
        return true;
    }

    // Opens the file under the name again; false when that fails.
    bool reopen()
    {
        const int next = openLogFile(path);
        if (next < 0)
            return false;
        ::close(fd);
        fd = next;
        return true;
    }

    // True when `own` is the file that the name stands for.
    bool isNamed(const struct stat& own) const
    {
        struct stat named
        {
        };
        return ::lstat(path.c_str(), &named) == 0 && named.st_dev == own.st_dev && named.st_ino == own.st_ino;
    }

    // Writes the text within the maximum, under the lock of the file so that the logs of one
    // name take turns: follows the name when another log has renamed the file (or it was
    // removed), and renames a file that the text would take past the maximum to "<path>.1". What
    // cannot be written within the maximum is left out: the log must never grow past its bound.
    bool writeBounded(const std::string& text)
    {
        if (maxBytes == 0 || text.empty())
            return writeAll(text);
        // A few turns at most: each follows a rename that another log made meanwhile.
        for (int turn = 0; turn < 8; ++turn)
        {
            struct stat own
            {
            };
            if (::fstat(fd, &own) != 0)
                return true;
            if (!isNamed(own))
            {
                if (!reopen())
                    return true;
                continue;
            }
            if (lockFile(fd, LOCK_EX) != 0)
                return true;
            // Renamed while this log waited for the lock, or grown since.
            if (::fstat(fd, &own) != 0 || !isNamed(own))
            {
                lockFile(fd, LOCK_UN);
                continue;
            }
            // A single text larger than the maximum still goes into an empty file.
            if (own.st_size != 0 && static_cast<uint64_t>(own.st_size) + text.size() > maxBytes)
            {
                // Closing the full file (in reopen) releases the lock.
                if (::rename(path.c_str(), (path + ".1").c_str()) == 0 && reopen())
                    continue;
                lockFile(fd, LOCK_UN);
                return true;
            }
            const bool written = writeAll(text);
            lockFile(fd, LOCK_UN);
            return written;
        }
        return true;
    }

    static ssize_t write(void* cookie, const char* buffer, size_t size)
    {
        auto* sink = static_cast<Sink*>(cookie);
        if (!sink->writeBounded(sink->redactor.feed(std::string_view(buffer, size))))
            return -1;
        return static_cast<ssize_t>(size);
    }

    static int close(void* cookie)
    {
        auto* sink = static_cast<Sink*>(cookie);
        bool ok = sink->writeBounded(sink->redactor.finish());
        int result = ::close(sink->fd);
        delete sink;
        return ok && result == 0 ? 0 : -1;
    }
};

SoapMessageLog::SoapMessageLog(const std::string& path, std::vector<std::string> secrets, uint64_t maxBytes)
{
    int fd = openLogFile(path);
    if (fd < 0)
        return;
    auto* sink = new Sink{fd, LogRedactor(std::move(secrets)), path, maxBytes};
    cookie_io_functions_t functions{nullptr, &Sink::write, nullptr, &Sink::close};
    m_stream = ::fopencookie(sink, "a", functions);
    if (!m_stream)
    {
        ::close(fd);
        delete sink;
        return;
    }
    // Every write of the plug-in goes straight to the redactor, which holds back only what may
    // be the start of a secret: the file is current after each message.
    ::setvbuf(m_stream, nullptr, _IONBF, 0);
}

SoapMessageLog::~SoapMessageLog()
{
    close();
}

void SoapMessageLog::close()
{
    if (m_stream)
        ::fclose(m_stream);
    m_stream = nullptr;
}

} // namespace Zor::Vyr::Soap
