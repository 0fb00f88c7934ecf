#pragma once

#include <Zor/Vyr/ZorException.h>

namespace Zor::Vyr
{

// Thrown when the call-pool id cannot be found.
class ZOR_CORE_EXPORT CallPoolIdException : public ZorException
{
public:
    // what() is the text; the message stays null.
    explicit CallPoolIdException(const char* text) : ZorException(text) {}
    // what() and the message are the bytes of the message.
    explicit CallPoolIdException(const QByteArray& message = QByteArray()) : ZorException(message) {}
    // Destroys the exception.
    ~CallPoolIdException() override;
};

} // namespace Zor::Vyr
