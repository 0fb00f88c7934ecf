#include <Zor/Vyr/Soap/SoapReceiveWatch.h>

#include <Zor/Vyr/Soap/SoapTransport.h>

#include <stdsoap2.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <strings.h>

namespace Zor::Vyr
{

namespace
{

const char kReceiveWatchId[] = "ZOR-RECEIVEWATCH/1.0";

struct ReceiveWatch
{
    size_t (*frecv)(struct soap*, char*, size_t);
    SOAP_SOCKET (*fopen)(struct soap*, const char*, const char*, int);
    int (*fpreparerecv)(struct soap*, const char*, size_t);
    int (*fparsehdr)(struct soap*, const char*, const char*);
    ReceiveRecord record;
};

ReceiveWatch* receiveWatch(struct soap* soap)
{
    return static_cast<ReceiveWatch*>(soap_lookup_plugin(soap, kReceiveWatchId));
}

// gSOAP's time-outs: seconds when positive, microseconds when negative.
std::chrono::microseconds timeoutOf(int value)
{
    return value >= 0 ? std::chrono::microseconds(std::chrono::seconds(value))
                      : std::chrono::microseconds(-value);
}

void countReceived(ReceiveRecord& record, const char* buffer, size_t length)
{
    record.received += length;
    if (record.bodyReceived >= 0)
    {
        record.bodyReceived += static_cast<int64_t>(length);
        return;
    }
    static constexpr char kHeaderEnd[] = "\r\n\r\n";
    for (size_t i = 0; i < length; ++i)
    {
        if (buffer[i] == kHeaderEnd[record.headerEndMatched])
            ++record.headerEndMatched;
        else
            record.headerEndMatched = buffer[i] == '\r' ? 1 : 0;
        if (record.headerEndMatched == 4)
        {
            record.bodyReceived = static_cast<int64_t>(length - i - 1);
            return;
        }
    }
}

size_t watchedReceive(struct soap* soap, char* buffer, size_t length)
{
    ReceiveWatch* watch = receiveWatch(soap);
    const auto start = std::chrono::steady_clock::now();
    const size_t got = watch->frecv(soap, buffer, length);
    if (got > 0)
    {
        countReceived(watch->record, buffer, got);
        return got;
    }
    // gSOAP waits for data at most the receive timeout and checks the transfer time before each
    // read; a read that ends early with no error is the peer's end of the connection.
    const auto waited = std::chrono::steady_clock::now() - start;
    ReceiveRecord& record = watch->record;
    record.errnum = soap->errnum;
    if (soap->recv_timeout != 0 && waited >= timeoutOf(soap->recv_timeout))
        record.end = ReceiveEnd::ReceiveTimeout;
    else if (soap->transfer_timeout != 0 &&
             std::difftime(std::time(nullptr), static_cast<time_t>(soap->start)) >
                 std::chrono::duration<double>(timeoutOf(soap->transfer_timeout)).count())
        record.end = ReceiveEnd::TransferTimeout;
    else if (soap->errnum != 0)
        record.end = ReceiveEnd::SocketError;
    else
        record.end = ReceiveEnd::Closed;
    return 0;
}

SOAP_SOCKET watchedOpen(struct soap* soap, const char* endpoint, const char* host, int port)
{
    ReceiveWatch* watch = receiveWatch(soap);
    const SOAP_SOCKET socket = watch->fopen(soap, endpoint, host, port);
    watch->record.openFailed = !soap_valid_socket(socket);
    return socket;
}

// gSOAP keeps one list of every attribute name (namespace declarations among them) that the
// answer has shown, and looks each attribute up in it from its start: an answer of many names
// costs time that grows with their square (100,000: most of a minute of CPU). The list is looked
// at whenever a piece of the answer arrives (16 KiB at most through TLS), before gSOAP parses
// it: past the bound the answer is refused, so that its cost stays linear in its size.
int watchedPrepareReceive(struct soap* soap, const char* data, size_t length)
{
    ReceiveWatch* watch = receiveWatch(soap);
    if (watch->fpreparerecv)
    {
        if (const int status = watch->fpreparerecv(soap, data, length))
            return status;
    }
    int names = 0;
    for (const struct soap_attribute* attribute = soap->attributes; attribute; attribute = attribute->next)
    {
        if (++names > MaxAttributeNames)
        {
            watch->record.refusal = "the answer holds more than " + std::to_string(MaxAttributeNames) +
                                    " different attribute names";
            return refuseAnswer(soap, watch->record.refusal);
        }
    }
    return SOAP_OK;
}

// Notes the answer's media type, so that an answer that is no SOAP message (a web page) can be
// named for what it is.
int watchedParseHeader(struct soap* soap, const char* key, const char* value)
{
    ReceiveWatch* watch = receiveWatch(soap);
    if (key && value && strcasecmp(key, "Content-Type") == 0)
    {
        std::string type(value, std::strcspn(value, ";"));
        while (!type.empty() && (type.back() == ' ' || type.back() == '\t'))
            type.pop_back();
        // A peer's header may be as long as it likes.
        watch->record.contentType = type.substr(0, 100);
    }
    return watch->fparsehdr ? watch->fparsehdr(soap, key, value) : SOAP_OK;
}

void deleteReceiveWatch(struct soap*, struct soap_plugin* plugin)
{
    delete static_cast<ReceiveWatch*>(plugin->data);
}

int registerReceiveWatch(struct soap* soap, struct soap_plugin* plugin, void*)
{
    auto* watch = new ReceiveWatch{soap->frecv, soap->fopen, soap->fpreparerecv, soap->fparsehdr, {}};
    plugin->id = kReceiveWatchId;
    plugin->data = watch;
    plugin->fdelete = deleteReceiveWatch;
    soap->frecv = watchedReceive;
    soap->fopen = watchedOpen;
    soap->fpreparerecv = watchedPrepareReceive;
    soap->fparsehdr = watchedParseHeader;
    return SOAP_OK;
}

} // namespace

int watchReceives(struct soap* soap)
{
    if (receiveWatch(soap))
        return SOAP_OK;
    return soap_register_plugin(soap, registerReceiveWatch);
}

void resetReceiveRecord(struct soap* soap)
{
    if (ReceiveWatch* watch = receiveWatch(soap))
        watch->record = ReceiveRecord{};
}

ReceiveRecord receiveRecord(struct soap* soap)
{
    ReceiveWatch* watch = receiveWatch(soap);
    return watch ? watch->record : ReceiveRecord{};
}

int refuseAnswer(struct soap* soap, const std::string& reason)
{
    // gSOAP keeps the fault's texts by their pointers: the message lives in the context.
    const std::string message = "answer refused: " + reason;
    return Soap::refuseRequest(soap, soap_strdup(soap, message.c_str()));
}

} // namespace Zor::Vyr
