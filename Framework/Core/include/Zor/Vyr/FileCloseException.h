#pragma once

#include <Zor/Vyr/FileException.h>

namespace Zor::Vyr
{

// Thrown when a file cannot be closed.
class ZOR_CORE_EXPORT FileCloseException : public FileException
{
public:
    // what() is the text; the message stays null.
    FileCloseException(QFileDevice::FileError error, const char* text) : FileException(error, text) {}
    // what() and the message are the bytes of the message.
    FileCloseException(QFileDevice::FileError error, const QByteArray& message)
        : FileException(error, message)
    {
    }
    // Destroys the exception.
    ~FileCloseException() override;
};

} // namespace Zor::Vyr
