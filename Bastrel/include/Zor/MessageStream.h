#pragma once

#include <Zor/RefObject.h>

namespace Zor
{

class Message;

// A stream of messages: the in-process queue and the byte-stream based protocol streams.
class MessageStream : public RefObject
{
public:
    // Type "MessageStream", base "RefObject".
    static TypeClass s_TypeClass;

    // Type "MessageStream".
    const TypeClass& getType() const override { return s_TypeClass; }

    // Closes the stream for readers once it is empty.
    virtual bool close() = 0;
    // Empties the stream; true.
    virtual bool clear();
    // True when a message can be read now.
    virtual bool isDataAvailable() = 0;
    // Reads one message; its counted reference passes to the caller.
    virtual bool read(Message*& Out_pMessage) = 0;
    // Writes one message.
    virtual bool write(Message* In_pMessage) = 0;
};

} // namespace Zor
