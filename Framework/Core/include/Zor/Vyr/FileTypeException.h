#pragma once

#include <Zor/Vyr/FileException.h>

namespace Zor::Vyr
{

// Thrown when a file is not of the expected type.
class ZOR_CORE_EXPORT FileTypeException : public FileException
{
public:
    // what() is the text; the message stays null.
    FileTypeException(QFileDevice::FileError error, const char* text) : FileException(error, text) {}
    // what() and the message are the bytes of the message.
    FileTypeException(QFileDevice::FileError error, const QByteArray& message) : FileException(error, message)
    {
    }
    // Destroys the exception.
    ~FileTypeException() override;
};

} // namespace Zor::Vyr
