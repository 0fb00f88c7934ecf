#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

struct soap;

namespace Zor::Vyr::Soap
{

// Registers gSOAP's message-logging plug-in ("SOAP-LOGGING/1.4") with the context; 0 when done.
int registerMessageLogging(struct soap* soap);
// Points the plug-in's inbound and outbound logs at the streams (null: that direction unlogged).
void setMessageLogs(struct soap* soap, FILE* inbound, FILE* outbound);

// Removes secrets from a stream of HTTP and SOAP message text before it reaches a log file:
// the credentials of every "Authorization:" header line (also "Proxy-Authorization:"; the scheme
// word stays), the content of every password element (any prefix, any attributes), and every
// occurrence of the literal secrets it was given. Text arrives in arbitrary pieces; a secret
// split between two pieces is still removed. Each secret becomes "***".
class LogRedactor
{
public:
    // `secrets`: further texts to hide wherever they appear (empty ones are ignored).
    explicit LogRedactor(std::vector<std::string> secrets = {});

    // Takes the next piece and returns the text that is safe to write now.
    std::string feed(std::string_view piece);
    // Ends the stream: returns what was still held back, with an unfinished secret removed.
    std::string finish();

private:
    enum class State
    {
        Text,
        InSecretElement,
        InHeaderValue
    };

    std::string process(bool final);
    size_t holdBackFrom(size_t from) const;

    std::vector<std::string> m_secrets;
    std::string m_pending;
    State m_state = State::Text;
};

// One SOAP message log file ("recv.log", "send.log") seen through a C stream that the message
// logging plug-in writes into: the stream redacts every secret (LogRedactor) before the bytes
// reach the file. The file is appended to, created 0600 and narrowed to 0600 when it is wider;
// a symbolic link in its place is not followed. A file that a write would take past the maximum
// size is renamed to "<path>.1" (replacing the one before) and a new file begun, so the two never
// hold much more than twice the maximum; several logs of the same path (one per session) take
// turns through a lock on the file, and one whose file was renamed by another follows to the new.
class SoapMessageLog
{
public:
    // Opens the file; `stream()` is null when that failed. `maxBytes` 0: no maximum.
    SoapMessageLog(const std::string& path, std::vector<std::string> secrets, uint64_t maxBytes = 0);
    // Closes the stream (writing what was held back).
    ~SoapMessageLog();
    SoapMessageLog(const SoapMessageLog&) = delete;
    SoapMessageLog& operator=(const SoapMessageLog&) = delete;

    // The stream to hand to the plug-in; null when the file did not open.
    FILE* stream() const { return m_stream; }
    // Closes the stream now.
    void close();

private:
    struct Sink;
    FILE* m_stream = nullptr;
};

} // namespace Zor::Vyr::Soap
