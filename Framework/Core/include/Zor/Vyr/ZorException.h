#pragma once

#include <Zor/Vyr/CoreExport.h>

#include <QByteArray>
#include <QString>

#include <exception>

namespace Zor::Vyr
{

// Root of the exceptions that the framework and the programs throw: a what() text and an
// optional message. Thrown in one module and caught in another, so its typeinfo is exported.
class ZOR_CORE_EXPORT ZorException : public std::exception
{
public:
    // what() is the text; the message stays null.
    explicit ZorException(const char* text);
    // what() and the message are the bytes of the message.
    explicit ZorException(const QByteArray& message = QByteArray());
    // what() and the message are the text in the local 8-bit encoding.
    explicit ZorException(const QString& message);
    // Copies the what() text and the message.
    ZorException(const ZorException& other) noexcept = default;
    // Copies the what() text and the message.
    ZorException(ZorException&& other) noexcept = default;
    // Copies the what() text and the message.
    ZorException& operator=(const ZorException& other) noexcept = default;
    // Copies the what() text and the message.
    ZorException& operator=(ZorException&& other) noexcept = default;
    // Destroys the exception.
    ~ZorException() override;

    // The text given at construction (empty when none).
    const char* what() const noexcept override;
    // The message; null when the exception was built from a plain text.
    const QByteArray& message() const noexcept { return m_message; }
    // True when there is neither a message nor a what() text.
    bool isNull() const noexcept { return m_message.isNull() && m_what.isEmpty(); }

private:
    QByteArray m_what;
    QByteArray m_message;
};

} // namespace Zor::Vyr
