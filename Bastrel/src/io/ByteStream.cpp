/*
 * Forms one link in a stack of streams. m_attached holds a counted reference to the stream below,
 * while m_pParent is a plain pointer back to the stream above. Calls that a stream does not handle
 * itself travel down the stack until one answers or the bottom returns a neutral value. The
 * pointers are changed through attach, on which chain and unchain build to insert or remove a
 * link.
 */
#include <Zor/ByteStream.h>

#include <Zor/LogObject.h>

#include "library/LoadOrder.h"

#include <cstdarg>

namespace Zor
{

TypeClass ByteStream::s_TypeClass ZOR_LOAD_ORDER(ZOR_LOAD_TYPE_BYTESTREAM){
    "ByteStream", &RefObject::s_TypeClass, nullptr, 0};

ByteStream::ByteStream() : m_pParent(nullptr) {}

ByteStream::ByteStream(ByteStream* In_pLower) : m_pParent(nullptr)
{
    attach(In_pLower);
}

ByteStream::ByteStream(const ByteStream& In_other)
    : RefObject(In_other), m_pParent(In_other.m_pParent), m_attached(In_other.m_attached),
      m_Logger(In_other.m_Logger)
{
}

ByteStream::~ByteStream()
{
    // The lower stream can outlive this one if others hold it, so its back pointer must not stay
    // behind. Another stream may have taken over as its parent; that link is left alone.
    ByteStream* lower = m_attached.ptr();
    if (lower && lower->m_pParent == this)
        lower->m_pParent = nullptr;
}

const TypeClass& ByteStream::getType() const
{
    return s_TypeClass;
}

bool ByteStream::supports(int In_nFeature)
{
    ByteStream* lower = m_attached.ptr();
    return lower ? lower->supports(In_nFeature) : false;
}

bool ByteStream::attach(ByteStream* In_pLower)
{
    ByteStream* old = m_attached.ptr();
    if (In_pLower == old)
        return true;
    // A stream below itself would pass every call around in a circle.
    for (ByteStream* s = In_pLower; s; s = s->m_attached.ptr())
    {
        if (s == this)
            return false;
    }
    // Has to happen before the assignment below, which may release the last reference to the old
    // stream.
    if (old && old->m_pParent == this)
        old->m_pParent = nullptr;
    m_attached = In_pLower;
    // If the stream already had a parent, the newest one wins here. That is why the back pointer
    // is compared with this before it is cleared elsewhere.
    if (In_pLower)
        In_pLower->m_pParent = this;
    return true;
}

bool ByteStream::chain(ByteStream* In_pStream)
{
    // With A above C, A.chain(B) gives A above B above C. Whatever was attached below B before is
    // replaced by C. A null stream, or the one already attached, changes nothing.
    ByteStream* lower = m_attached.ptr();
    if (!In_pStream || In_pStream == lower)
        return true;
    // Keeps the lower stream alive while this stream lets go of it.
    AutoPointer<ByteStream> keep(lower);
    // Done first, so the lower stream already names the new one as its parent and the next attach
    // leaves that link intact.
    In_pStream->attach(lower);
    attach(In_pStream);
    return true;
}

bool ByteStream::unchain()
{
    // Locals only from here on: the upper stream may hold the last reference to this one.
    AutoPointer<ByteStream> lower(m_attached.ptr());
    // With A above B above C, B.unchain() leaves A above C and B alone. A top stream has no parent
    // and merely drops what is below it.
    ByteStream* upper = m_pParent;
    if (!lower.isNull())
        attach(nullptr);
    if (upper)
    {
        upper->attach(nullptr);
        // The lower stream keeps its own stack below it.
        if (!lower.isNull())
            upper->attach(lower.ptr());
    }
    return true;
}

ByteStream* ByteStream::find(const TypeClass& In_type)
{
    // The search starts with this stream and goes down, so the topmost match wins. The returned
    // pointer carries no reference of its own.
    if (isInstanceOf(In_type))
        return this;
    ByteStream* lower = m_attached.ptr();
    return lower ? lower->find(In_type) : nullptr;
}

bool ByteStream::setBlocking(bool In_bBlocking)
{
    ByteStream* lower = m_attached.ptr();
    return lower ? lower->setBlocking(In_bBlocking) : false;
}

unsigned long ByteStream::dataAvailable(int In_nMode)
{
    ByteStream* lower = m_attached.ptr();
    return lower ? lower->dataAvailable(In_nMode) : 0;
}

unsigned long ByteStream::readData(void* Out_pBuffer, unsigned long In_nLength, int In_nMode)
{
    ByteStream* lower = m_attached.ptr();
    return lower ? lower->readData(Out_pBuffer, In_nLength, In_nMode) : 0;
}

unsigned long ByteStream::writeData(const void* In_pData, unsigned long In_nLength, int In_nMode)
{
    ByteStream* lower = m_attached.ptr();
    return lower ? lower->writeData(In_pData, In_nLength, In_nMode) : 0;
}

String ByteStream::getInfo()
{
    ByteStream* lower = m_attached.ptr();
    return lower ? lower->getInfo() : String();
}

ConnectionHelper* ByteStream::getHelper() const
{
    ByteStream* lower = m_attached.ptr();
    return lower ? lower->getHelper() : nullptr;
}

bool ByteStream::prepare(ConnectionHelper* In_pHelper)
{
    ByteStream* lower = m_attached.ptr();
    return lower ? lower->prepare(In_pHelper) : false;
}

bool ByteStream::connect()
{
    ByteStream* lower = m_attached.ptr();
    return lower ? lower->connect() : false;
}

bool ByteStream::isValid() const
{
    ByteStream* lower = m_attached.ptr();
    return lower ? lower->isValid() : false;
}

bool ByteStream::flush()
{
    ByteStream* lower = m_attached.ptr();
    // With nothing below there is nothing left to do, so flush, close and clear count as done,
    // whereas connect or isValid answer false.
    return lower ? lower->flush() : true;
}

bool ByteStream::close()
{
    ByteStream* lower = m_attached.ptr();
    return lower ? lower->close() : true;
}

bool ByteStream::clear()
{
    ByteStream* lower = m_attached.ptr();
    return lower ? lower->clear() : true;
}

int ByteStream::get(int In_nMode)
{
    unsigned char byte = 0;
    // Data gives 0 to 255, so a byte 0xFF comes back as 255 and stays distinct from -1.
    return readData(&byte, 1, In_nMode) == 1 ? byte : -1;
}

bool ByteStream::put(unsigned char In_nByte, int In_nMode)
{
    return writeData(&In_nByte, 1, In_nMode) == 1;
}

bool ByteStream::read(void* Out_pBuffer, unsigned long In_nLength, int In_nMode)
{
    // One call without a loop: a short read gives false although the bytes it delivered are
    // already in the buffer.
    return readData(Out_pBuffer, In_nLength, In_nMode) == In_nLength;
}

bool ByteStream::write(const void* In_pData, unsigned long In_nLength, int In_nMode)
{
    return writeData(In_pData, In_nLength, In_nMode) == In_nLength;
}

LogObject* ByteStream::getLogObject() const
{
    // Looked up on first use and then kept, which is why a const method assigns it.
    if (m_Logger.isUndefined())
        m_Logger.assign(LogObject::getLogObject("ByteStream"));
    return const_cast<LogObject*>(m_Logger.ptr());
}

void ByteStream::Log(LogEntryType In_nType, const char* In_pSourceFile, int In_nLine,
                     LogSeverity In_nSeverity, const char* In_pFormat, ...) const
{
    va_list args;
    va_start(args, In_pFormat);
    vLog(In_nType, In_pSourceFile, In_nLine, In_nSeverity, In_pFormat, args);
    va_end(args);
}

void ByteStream::Log(LogEntryType In_nType, const char* In_pSourceFile, int In_nLine,
                     LogSeverity In_nSeverity, const Section& In_Section) const
{
    vLog(In_nType, In_pSourceFile, In_nLine, In_nSeverity, In_Section);
}

void ByteStream::vLog(LogEntryType In_nType, const char* In_pSourceFile, int In_nLine,
                      LogSeverity In_nSeverity, const char* In_pFormat, va_list In_Args) const
{
    // Without a log object the message is dropped silently.
    if (LogObject* logger = getLogObject())
        logger->vLog(In_nType, In_pSourceFile, In_nLine, In_nSeverity, In_pFormat, In_Args);
}

void ByteStream::vLog(LogEntryType In_nType, const char* In_pSourceFile, int In_nLine,
                      LogSeverity In_nSeverity, const Section& In_Section) const
{
    if (LogObject* logger = getLogObject())
        logger->Log(In_nType, In_pSourceFile, In_nLine, In_nSeverity, In_Section, true);
}

} // namespace Zor
