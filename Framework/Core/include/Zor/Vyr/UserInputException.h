#pragma once

#include <Zor/Vyr/ZorException.h>

namespace Zor::Vyr
{

// Thrown when input given by the user is not acceptable.
class ZOR_CORE_EXPORT UserInputException : public ZorException
{
public:
    // what() is the text; the message stays null.
    explicit UserInputException(const char* text) : ZorException(text) {}
    // what() and the message are the bytes of the message.
    explicit UserInputException(const QByteArray& message = QByteArray()) : ZorException(message) {}
    // Destroys the exception.
    ~UserInputException() override;
};

} // namespace Zor::Vyr
