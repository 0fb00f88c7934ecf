#pragma once

#include <Zor/Vyr/FileException.h>

namespace Zor::Vyr
{

// Thrown when a file cannot be copied.
class ZOR_CORE_EXPORT FileCopyException : public FileException
{
public:
    // what() is the text; the message stays null.
    FileCopyException(QFileDevice::FileError error, const char* text) : FileException(error, text) {}
    // what() and the message are the bytes of the message.
    FileCopyException(QFileDevice::FileError error, const QByteArray& message) : FileException(error, message)
    {
    }
    // Destroys the exception.
    ~FileCopyException() override;
};

} // namespace Zor::Vyr
