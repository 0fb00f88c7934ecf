/*
 * Keeps the text of the framework's exceptions and defines the destructors of the exception
 * classes. Each constructor fills m_what, which what() returns; the byte array and QString forms
 * pass the text to m_message as well.
 */
#include <Zor/Vyr/ZorException.h>

#include <Zor/Vyr/CallPoolIdException.h>
#include <Zor/Vyr/DirNotFoundException.h>
#include <Zor/Vyr/FileCloseException.h>
#include <Zor/Vyr/FileCopyException.h>
#include <Zor/Vyr/FileException.h>
#include <Zor/Vyr/FileNotFoundException.h>
#include <Zor/Vyr/FileOpenException.h>
#include <Zor/Vyr/FileTypeException.h>
#include <Zor/Vyr/InvalidArgumentException.h>
#include <Zor/Vyr/MachineIdException.h>
#include <Zor/Vyr/MultipleApplicationException.h>
#include <Zor/Vyr/NotImplementedException.h>
#include <Zor/Vyr/RuntimeException.h>
#include <Zor/Vyr/UserInputException.h>

namespace Zor::Vyr
{

// A null text becomes an empty one, so what() still returns a valid string.
ZorException::ZorException(const char* text) : m_what(text ? text : "") {}

ZorException::ZorException(const QByteArray& message) : m_what(message), m_message(message) {}

// The text goes through the local 8-bit encoding before either member gets it, so characters that
// encoding lacks are lost in both.
ZorException::ZorException(const QString& message) : ZorException(message.toLocal8Bit()) {}

ZorException::~ZorException() = default;

const char* ZorException::what() const noexcept
{
    // The pointer belongs to m_what: it is valid only while this exception object lives.
    return m_what.constData();
}

// Out-of-line destructors make this library the one home of each class's typeinfo.
CallPoolIdException::~CallPoolIdException() = default;
InvalidArgumentException::~InvalidArgumentException() = default;
MachineIdException::~MachineIdException() = default;
MultipleApplicationException::~MultipleApplicationException() = default;
NotImplementedException::~NotImplementedException() = default;
RuntimeException::~RuntimeException() = default;
UserInputException::~UserInputException() = default;
FileException::~FileException() = default;
FileCloseException::~FileCloseException() = default;
FileCopyException::~FileCopyException() = default;
FileNotFoundException::~FileNotFoundException() = default;
FileOpenException::~FileOpenException() = default;
FileTypeException::~FileTypeException() = default;
DirNotFoundException::~DirNotFoundException() = default;

} // namespace Zor::Vyr
