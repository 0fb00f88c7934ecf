#pragma once

#include <Zor/Vyr/ZorException.h>

namespace Zor::Vyr
{

// Thrown when the machine id cannot be read.
class ZOR_CORE_EXPORT MachineIdException : public ZorException
{
public:
    // what() is the text; the message stays null.
    explicit MachineIdException(const char* text) : ZorException(text) {}
    // what() and the message are the bytes of the message.
    explicit MachineIdException(const QByteArray& message = QByteArray()) : ZorException(message) {}
    // Destroys the exception.
    ~MachineIdException() override;
};

} // namespace Zor::Vyr
