#pragma once

#include <Zor/Vyr/FileException.h>

namespace Zor::Vyr
{

// Thrown when a folder does not exist; its file error is always NoError.
class ZOR_CORE_EXPORT DirNotFoundException : public FileException
{
public:
    // what() is the text; the message stays null.
    explicit DirNotFoundException(const char* text) : FileException(QFileDevice::NoError, text) {}
    // what() and the message are the bytes of the message.
    explicit DirNotFoundException(const QByteArray& message = QByteArray())
        : FileException(QFileDevice::NoError, message)
    {
    }
    // Destroys the exception.
    ~DirNotFoundException() override;
};

} // namespace Zor::Vyr
