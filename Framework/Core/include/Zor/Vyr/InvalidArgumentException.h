#pragma once

#include <Zor/Vyr/ZorException.h>

namespace Zor::Vyr
{

// Thrown when an argument is not acceptable.
class ZOR_CORE_EXPORT InvalidArgumentException : public ZorException
{
public:
    // what() is the text; the message stays null.
    explicit InvalidArgumentException(const char* text) : ZorException(text) {}
    // what() and the message are the bytes of the message.
    explicit InvalidArgumentException(const QByteArray& message = QByteArray()) : ZorException(message) {}
    // Destroys the exception.
    ~InvalidArgumentException() override;
};

} // namespace Zor::Vyr
