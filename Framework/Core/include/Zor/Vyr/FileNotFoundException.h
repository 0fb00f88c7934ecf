#pragma once

#include <Zor/Vyr/FileException.h>

namespace Zor::Vyr
{

// Thrown when a file does not exist.
class ZOR_CORE_EXPORT FileNotFoundException : public FileException
{
public:
    // what() is the text; the message stays null.
    FileNotFoundException(QFileDevice::FileError error, const char* text) : FileException(error, text) {}
    // what() and the message are the bytes of the message.
    FileNotFoundException(QFileDevice::FileError error, const QByteArray& message)
        : FileException(error, message)
    {
    }
    // Destroys the exception.
    ~FileNotFoundException() override;
};

} // namespace Zor::Vyr
