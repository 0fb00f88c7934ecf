#pragma once

#include <Zor/Vyr/ZorException.h>

namespace Zor::Vyr
{

// Thrown when a step fails at run time.
class ZOR_CORE_EXPORT RuntimeException : public ZorException
{
public:
    // what() is the text; the message stays null.
    explicit RuntimeException(const char* text) : ZorException(text) {}
    // what() and the message are the bytes of the message.
    explicit RuntimeException(const QByteArray& message = QByteArray()) : ZorException(message) {}
    // Destroys the exception.
    ~RuntimeException() override;
};

} // namespace Zor::Vyr
