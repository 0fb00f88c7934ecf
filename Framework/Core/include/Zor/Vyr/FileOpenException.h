#pragma once

#include <Zor/Vyr/FileException.h>

namespace Zor::Vyr
{

// Thrown when a file cannot be opened.
class ZOR_CORE_EXPORT FileOpenException : public FileException
{
public:
    // what() is the text; the message stays null.
    FileOpenException(QFileDevice::FileError error, const char* text) : FileException(error, text) {}
    // what() and the message are the bytes of the message.
    FileOpenException(QFileDevice::FileError error, const QByteArray& message) : FileException(error, message)
    {
    }
    // Destroys the exception.
    ~FileOpenException() override;
};

} // namespace Zor::Vyr
