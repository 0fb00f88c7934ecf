#pragma once

#include <Zor/Vyr/ZorException.h>

namespace Zor::Vyr
{

// Thrown when an operation is not available.
class ZOR_CORE_EXPORT NotImplementedException : public ZorException
{
public:
    // what() is the text; the message stays null.
    explicit NotImplementedException(const char* text) : ZorException(text) {}
    // what() and the message are the bytes of the message.
    explicit NotImplementedException(const QByteArray& message = QByteArray()) : ZorException(message) {}
    // Destroys the exception.
    ~NotImplementedException() override;
};

} // namespace Zor::Vyr
