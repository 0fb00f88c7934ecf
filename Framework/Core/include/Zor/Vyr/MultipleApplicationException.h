#pragma once

#include <Zor/Vyr/ZorException.h>

namespace Zor::Vyr
{

// Thrown when a second application object is constructed.
class ZOR_CORE_EXPORT MultipleApplicationException : public ZorException
{
public:
    // what() is the text; the message stays null.
    explicit MultipleApplicationException(const char* text) : ZorException(text) {}
    // what() and the message are the bytes of the message.
    explicit MultipleApplicationException(const QByteArray& message = QByteArray()) : ZorException(message) {}
    // Destroys the exception.
    ~MultipleApplicationException() override;
};

} // namespace Zor::Vyr
