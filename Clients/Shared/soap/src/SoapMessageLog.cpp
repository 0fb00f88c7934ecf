#include <Zor/Vyr/Soap/SoapMessageLog.h>

#include <logging.h>

#include <cerrno>
#include <fcntl.h>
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

// The cookie of the stream: the file and the redactor in front of it.
struct SoapMessageLog::Sink
{
    int fd = -1;
    LogRedactor redactor;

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

    static ssize_t write(void* cookie, const char* buffer, size_t size)
    {
        auto* sink = static_cast<Sink*>(cookie);
        if (!sink->writeAll(sink->redactor.feed(std::string_view(buffer, size))))
            return -1;
        return static_cast<ssize_t>(size);
    }

    static int close(void* cookie)
    {
        auto* sink = static_cast<Sink*>(cookie);
        bool ok = sink->writeAll(sink->redactor.finish());
        int result = ::close(sink->fd);
        delete sink;
        return ok && result == 0 ? 0 : -1;
    }
};

SoapMessageLog::SoapMessageLog(const std::string& path, std::vector<std::string> secrets)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    struct stat status
    {
    };
    // The messages may hold personal data: owner only, also for a file made by an older version.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
        ((status.st_mode & 077) != 0 && ::fchmod(fd, 0600) != 0))
    {
        ::close(fd);
        return;
    }
    auto* sink = new Sink{fd, LogRedactor(std::move(secrets))};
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
