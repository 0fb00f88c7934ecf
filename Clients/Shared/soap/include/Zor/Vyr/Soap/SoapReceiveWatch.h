#pragma once

#include <cstdint>
#include <string>

struct soap;

namespace Zor::Vyr
{

// How the last read of an answer came to nothing. gSOAP reports a receive timeout, a transfer
// timeout, a closed connection and an answer over its size limit alike as end of file; this
// tells them apart.
enum class ReceiveEnd
{
    None,            // no read has failed since the last reset
    ReceiveTimeout,  // nothing arrived within the receive timeout
    TransferTimeout, // the exchange took longer than the transfer timeout
    SocketError,     // the connection failed (errno in `errnum`)
    Closed           // the peer ended the connection
};

// What the watch saw since its last reset.
struct ReceiveRecord
{
    ReceiveEnd end = ReceiveEnd::None;
    int errnum = 0;
    // Bytes read from the connection (after TLS), headers included.
    uint64_t received = 0;
    // Bytes read after the end of the first HTTP header; -1 while it has not ended.
    int64_t bodyReceived = -1;
    // How much of the header's end ("\r\n\r\n") the last bytes matched.
    int headerEndMatched = 0;
    // A connection was attempted and could not be opened (with a proxy: the proxy's CONNECT
    // failed, so an HTTP status is the proxy's answer).
    bool openFailed = false;
    // Why the answer was refused while it arrived; empty when it was not.
    std::string refusal;
    // The media type the last HTTP header named ("text/html"), without its parameters; empty
    // when none came.
    std::string contentType;
};

// The most different attribute names (namespace declarations among them) an answer may hold:
// far above any real answer, low enough that gSOAP's look-up of each attribute stays cheap.
constexpr int MaxAttributeNames = 256;

// Puts a watch on every read of the context (once; later calls do nothing): it keeps the record
// below, and refuses an answer past MaxAttributeNames while it arrives. 0 when done.
int watchReceives(struct soap* soap);
// Starts a new record (before each request).
void resetReceiveRecord(struct soap* soap);
// The record since the last reset; empty when the context has no watch.
ReceiveRecord receiveRecord(struct soap* soap);
// Puts the refusal of an answer into the context as a client fault whose message names the
// reason ("answer refused: ..."); returns its status.
int refuseAnswer(struct soap* soap, const std::string& reason);

} // namespace Zor::Vyr
