#pragma once

#include <Zor/Vyr/ZorException.h>

#include <QFileDevice>

namespace Zor::Vyr
{

// Base of the file exceptions: a ZorException that also carries the file error.
class ZOR_CORE_EXPORT FileException : public ZorException
{
public:
    // what() is the text; the message stays null.
    FileException(QFileDevice::FileError error, const char* text) : ZorException(text), m_error(error) {}
    // what() and the message are the bytes of the message.
    FileException(QFileDevice::FileError error, const QByteArray& message)
        : ZorException(message), m_error(error)
    {
    }
    // Destroys the exception.
    ~FileException() override;

    // The file error given at construction.
    QFileDevice::FileError error() const noexcept { return m_error; }

private:
    QFileDevice::FileError m_error;
};

} // namespace Zor::Vyr
