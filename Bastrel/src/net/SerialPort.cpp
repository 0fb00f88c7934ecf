/*
 * Drives a serial device through termios and SerialDevice. openPort opens the device and an
 * eventfd used as a wake signal, then applies the stored settings; the setters change those
 * settings and, on request, apply them again. Reads and writes wait on both descriptors, so
 * closePort can end them from another thread by setting m_bClosing and signalling the eventfd.
 * Device calls hold the descriptor through DescriptorUse, and its lock guards changes to the pair
 * m_hDevice and m_hWake. System errors are passed on through LastError, which logging must not
 * disturb.
 */
#include <Zor/LogModule.h>
#include <Zor/SerialPort.h>

#include "DescriptorUse.h"
#include "LastError.h"
#include "SerialDevice.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

namespace Zor
{

namespace
{
using Guard = std::lock_guard<std::recursive_mutex>;
using Clock = std::chrono::steady_clock;

// One wait on the device lasts at most this long; a read then waits again (the Windows port's
// fixed read time-out).
constexpr int ReadSliceMs = 1000;

// Pairs a rate in plain numbers with the termios constant for it, as the constants need not equal
// the rates.
struct SpeedEntry
{
    scBaud rate;
    speed_t speed;
};

// The rates the platform has.
constexpr SpeedEntry Speeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

// Builds the terminal settings of the port settings; false (errno EINVAL) for a value the
// platform cannot take.
bool buildSettings(const scSerialPort_DCS& In_Settings, termios& InOut_Terminal)
{
    // A rate missing from the table gives 0, which no listed entry uses, and is refused below.
    const speed_t speed = static_cast<speed_t>(SerialPort::convertBaudrate(In_Settings.baudRate));
    tcflag_t size = 0;
    switch (In_Settings.dataBits)
    {
    case 5:
        size = CS5;
        break;
    case 6:
        size = CS6;
        break;
    case 7:
        size = CS7;
        break;
    case 8:
        size = CS8;
        break;
    default:
        break;
    }
    // Stop bits: 0 one, 2 two; one and a half do not exist here.
    const bool stopCodeKnown = In_Settings.stopBits == 0 || In_Settings.stopBits == 2;
    if (speed == 0 || size == 0 || !stopCodeKnown || In_Settings.parity > 4)
    {
        errno = EINVAL;
        return false;
    }
    termios& t = InOut_Terminal;
    // Raw mode switches off echo, line editing and character translation, so binary data passes
    // unchanged. It also sets its own character size, so it must come before the flags below.
    cfmakeraw(&t);
    if (cfsetispeed(&t, speed) != 0 || cfsetospeed(&t, speed) != 0)
        return false;
    // The terminal still holds the device's earlier settings and the CS8 of raw mode. Without this
    // clearing, setting CS7 would change nothing, because the bits of CS8 include those of CS7.
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    // CLOCAL ignores the carrier line, so a cable without modem signals works; CREAD switches the
    // receiver on.
    t.c_cflag |= size | CLOCAL | CREAD;
    // Parity codes: 1 odd, 2 even, 3 mark, 4 space. CMSPAR makes the parity bit constant, and
    // PARODD then picks 1 instead of 0.
    switch (In_Settings.parity)
    {
    case 1:
        t.c_cflag |= PARENB | PARODD;
        break;
    case 2:
        t.c_cflag |= PARENB;
        break;
    case 3:
        t.c_cflag |= PARENB | CMSPAR | PARODD;
        break;
    case 4:
        t.c_cflag |= PARENB | CMSPAR;
        break;
    default:
        break;
    }
    if (In_Settings.parity != 0)
        t.c_iflag |= INPCK;
    if (In_Settings.stopBits == 2)
        t.c_cflag |= CSTOPB;
    if (In_Settings.rtsCts)
        t.c_cflag |= CRTSCTS;
    // Raw mode clears IXON but leaves IXOFF and IXANY as the device had them.
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    if (In_Settings.xonXoff)
        t.c_iflag |= IXON | IXOFF;
    // The customary XON and XOFF characters, which every standard peer sends.
    t.c_cc[VSTART] = 0x11;
    t.c_cc[VSTOP] = 0x13;
    // A read returns as soon as one byte is there and has no timer of its own; the waiting is
    // limited by device.wait.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return true;
}

void logInfo(const char* In_pFormat, const char* In_pText)
{
    const uint32_t saved = LastError::get();
    LogModule::_LOG(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_INFO, In_pFormat, In_pText);
    LastError::set(saved);
}
} // namespace

SerialPort::SerialPort() = default;

SerialPort::SerialPort(SerialPort&& In_Other)
{
    takeFrom(In_Other);
}

SerialPort& SerialPort::operator=(SerialPort&& In_Other)
{
    if (this != &In_Other)
    {
        // Without this the old device and wake descriptors would be overwritten and never closed.
        if (isValid())
            closePort();
        takeFrom(In_Other);
    }
    return *this;
}

SerialPort::~SerialPort()
{
    closePort();
}

// Moves the descriptors and copies the rest. The source is left with -1 for both, so its
// destructor closes nothing, but it keeps its name and settings.
void SerialPort::takeFrom(SerialPort& In_Other)
{
    Guard guard(DescriptorUse::lock());
    m_Settings = In_Other.m_Settings;
    m_sPort = In_Other.m_sPort;
    m_ErrorInfo = In_Other.m_ErrorInfo;
    m_hWake.store(In_Other.m_hWake.exchange(-1));
    m_bClosing.store(In_Other.m_bClosing.load());
    // The device is published last, so a thread that sees it also finds the wake descriptor that
    // belongs to it.
    m_hDevice.store(In_Other.m_hDevice.exchange(-1), std::memory_order_release);
}

// Turns Windows port names into Linux ones, counting from 0: COM3 and com3 become /dev/ttyS2.
// Anything else is returned as it came, including COM0 and COM1a.
String SerialPort::devicePath(const String& In_sName)
{
    const char* name = In_sName.c_str();
    if (std::strlen(name) > 3 && (name[0] == 'C' || name[0] == 'c') && (name[1] == 'O' || name[1] == 'o') &&
        (name[2] == 'M' || name[2] == 'm'))
    {
        unsigned long number = 0;
        const char* p = name + 3;
        // The limit keeps long digit strings from overflowing. For COM1234567 the loop stops at
        // 123456 with a digit left over, so the name is returned unchanged.
        for (; *p >= '0' && *p <= '9' && number < 100000; ++p)
            number = number * 10 + static_cast<unsigned long>(*p - '0');
        if (*p == '\0' && number >= 1)
            return String::getFormatted("/dev/ttyS%lu", number - 1);
    }
    return In_sName;
}

unsigned SerialPort::convertBaudrate(scBaud In_nBaud)
{
    for (const SpeedEntry& entry : Speeds)
    {
        if (entry.rate == In_nBaud)
            return static_cast<unsigned>(entry.speed);
    }
    return 0;
}

// Gives 0 on success and a negative number otherwise. An open port is closed first, and the name
// and settings are stored even if opening fails.
int SerialPort::openPort(const String& In_sName, const scSerialPort_DCS& In_Settings)
{
    closePort();
    m_sPort = In_sName;
    m_Settings = In_Settings;
    logInfo("Opening serial port: %s", m_sPort.c_str());
    // closePort sets this flag when it closes a device; left set, it would end the new port's
    // reads and writes at once.
    m_bClosing.store(false, std::memory_order_release);
    const String path = devicePath(m_sPort);
    const int fd = SerialDevice::current().open(path.c_str());
    if (fd < 0)
    {
        LastError::set(static_cast<uint32_t>(errno));
        return -2;
    }
    const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0)
    {
        // Saved first, because the clean-up calls may change errno.
        const uint32_t error = static_cast<uint32_t>(errno);
        SerialDevice::current().releaseExclusive(fd);
        ::close(fd);
        LastError::set(error);
        return -2;
    }
    {
        // Both descriptors change under one lock, so readData and writeData cannot pair a device
        // with another port's wake descriptor.
        Guard guard(DescriptorUse::lock());
        m_hWake.store(wake, std::memory_order_release);
        m_hDevice.store(fd, std::memory_order_release);
    }
    return setPortAttributes(nullptr);
}

// Gives 1 when an open device was released without error, and 0 when the release failed or nothing
// was open. The log line is written in either case.
int SerialPort::closePort()
{
    int result = 0;
    {
        Guard guard(DescriptorUse::lock());
        const int fd = m_hDevice.load(std::memory_order_acquire);
        if (fd >= 0)
        {
            // Wakes every read and write waiting on the device; they see the flag and end.
            m_bClosing.store(true, std::memory_order_release);
            // The flag is set before the signal, so a thread that wakes up finds it set.
            const int wake = m_hWake.exchange(-1);
            if (wake >= 0)
                eventfd_write(wake, 1);
            const uint32_t saved = LastError::get();
            SerialDevice& device = SerialDevice::current();
            // Drops unsent and unread bytes; closing a terminal with output still queued could
            // otherwise wait for the line.
            device.flush(fd, TCIOFLUSH);
            device.releaseExclusive(fd);
            // Taken back before the release, because the system may give the same descriptor
            // number to another file afterwards.
            m_hDevice.store(-1, std::memory_order_release);
            result = DescriptorUse::release(fd, wake) == 0 ? 1 : 0;
            LastError::set(saved);
        }
    }
    const uint32_t saved = LastError::get();
    LogModule::_LOG(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_INFO, "Serial port closed.");
    LastError::set(saved);
    return result;
}

// Stores the given settings, or keeps the stored ones for null, and sends them all to the device.
// On a closed port they are still stored for later use, but the answer is -1.
int SerialPort::setPortAttributes(const scSerialPort_DCS* In_pSettings)
{
    if (In_pSettings)
        m_Settings = *In_pSettings;
    DescriptorUse use(m_hDevice);
    if (!use)
        return -1;
    SerialDevice& device = SerialDevice::current();
    termios terminal{};
    if (device.getAttributes(use.fd(), terminal) != 0)
    {
        LastError::set(static_cast<uint32_t>(errno));
        return -2;
    }
    // Both failures leave their reason in errno; unsuitable settings are refused before the device
    // is touched.
    if (!buildSettings(m_Settings, terminal) || device.setAttributes(use.fd(), terminal) != 0)
    {
        const uint32_t error = static_cast<uint32_t>(errno);
        String text = String::ErrorText(static_cast<int>(error));
        text.trim_right(" \t\r\n");
        LogModule::_LOG(LOG_TYPE_ERROR, __FILE__, __LINE__, LOG_INFO,
                        "Setting com attributes failed [0x%X, '%s']", error, text.c_str());
        // Refused settings close the port: setBaudRate(12345, true) on an open port ends with -3
        // and no device. The error is set again last, after the logging and closing.
        closePort();
        LastError::set(error);
        return -3;
    }
    // The event mask, the time-outs and the queue sizes have nothing to set here: reads and
    // writes wait with their own limits.
    return 0;
}

// With In_bApply false this and the setters below only store the value, so several can be changed
// and then applied together with the last.
int SerialPort::setBaudRate(scBaud In_nBaud, bool In_bApply)
{
    m_Settings.baudRate = In_nBaud;
    return In_bApply ? setPortAttributes(nullptr) : 0;
}

// Codes run from 0 for none to 4; a higher one is refused when the settings are applied.
int SerialPort::setParity(scParity In_nParity, bool In_bApply)
{
    m_Settings.parity = In_nParity;
    return In_bApply ? setPortAttributes(nullptr) : 0;
}

int SerialPort::setDataBits(int In_nBits, bool In_bApply)
{
    m_Settings.dataBits = static_cast<uint8_t>(In_nBits);
    return In_bApply ? setPortAttributes(nullptr) : 0;
}

// Takes a code, not a number of bits: 0 means one stop bit and 2 means two. Other codes are
// refused on applying.
int SerialPort::setStopBits(int In_nStopBits, bool In_bApply)
{
    m_Settings.stopBits = static_cast<uint8_t>(In_nStopBits);
    return In_bApply ? setPortAttributes(nullptr) : 0;
}

int SerialPort::setRtsCtsFlag(bool In_bOn, bool In_bApply)
{
    m_Settings.rtsCts = In_bOn;
    return In_bApply ? setPortAttributes(nullptr) : 0;
}

int SerialPort::setXonXoffFlag(bool In_bOn, bool In_bApply)
{
    m_Settings.xonXoff = In_bOn;
    return In_bApply ? setPortAttributes(nullptr) : 0;
}

// The values are kept with the settings, but readData waits in its own slices of ReadSliceMs
// whatever they hold.
int SerialPort::setReadTimeouts(int In_nTimeout1, int In_nTimeout2, bool In_bFlag, bool In_bApply)
{
    m_Settings.readTimeout1 = static_cast<uint32_t>(In_nTimeout1);
    m_Settings.readTimeout2 = static_cast<uint32_t>(In_nTimeout2);
    m_Settings.readTimeoutFlag = In_bFlag;
    return In_bApply ? setPortAttributes(nullptr) : 0;
}

int SerialPort::setWriteTimeouts(int In_nTimeout1, int In_nTimeout2, bool In_bApply)
{
    m_Settings.writeTimeout1 = static_cast<uint32_t>(In_nTimeout1);
    m_Settings.writeTimeout2 = static_cast<uint32_t>(In_nTimeout2);
    return In_bApply ? setPortAttributes(nullptr) : 0;
}

// Changes only the stored name; a device that is open stays open.
int SerialPort::setPort(const String& In_sName)
{
    m_sPort = In_sName;
    return 0;
}

// Blocks until bytes arrive and returns how many it got, which may be fewer than asked. 0 means
// the port is closing, and 0xFFFFFFFF an error with its code in LastError.
uint32_t SerialPort::readData(char* Out_pBuffer, uint32_t In_nLength)
{
    DescriptorUse use(m_hDevice);
    if (!use)
    {
        LastError::set(EBADF);
        return 0xFFFFFFFF;
    }
    int wake;
    {
        Guard guard(DescriptorUse::lock());
        // If the port was closed or reopened since the descriptor was taken, the wake descriptor
        // belongs to another device; -1 then ends the read with 0.
        wake = m_hDevice.load() == use.fd() ? m_hWake.load() : -1;
    }
    SerialDevice& device = SerialDevice::current();
    for (;;)
    {
        if (isClosing() || wake < 0)
            return 0;
        short events = 0;
        bool woken = false;
        const int ready = device.wait(use.fd(), POLLIN, wake, ReadSliceMs, events, woken);
        if (woken || isClosing())
            return 0;
        if (ready < 0)
        {
            if (errno == EINTR)
                continue;
            LastError::set(static_cast<uint32_t>(errno));
            return 0xFFFFFFFF;
        }
        // A slice without data is not an error: after 2.5 s of silence, two slices have run out
        // and the third delivers the bytes.
        if (ready == 0)
            continue;
        // Tested before the hang-up case, so bytes that came in ahead of a hang-up are still
        // delivered.
        if (events & POLLIN)
        {
            const ssize_t count = device.read(use.fd(), Out_pBuffer, In_nLength);
            if (count > 0)
                return static_cast<uint32_t>(count);
            // The bytes may have gone to another reader between the wait and the read, so it waits
            // again.
            if (count < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            // 0 bytes on a terminal whose other side hung up: every later read would answer 0
            // at once, so the read ends here instead of spinning.
            LastError::set(count == 0 ? EIO : static_cast<uint32_t>(errno));
            return 0xFFFFFFFF;
        }
        // Hang-up or error without data.
        LastError::set(EIO);
        return 0xFFFFFFFF;
    }
}

// Writes until everything is taken, the time is up or the port closes, and returns the bytes taken
// so far. That can be fewer than asked, or 0, without an error; a device error gives 0xFFFFFFFF
// even after a partial write.
uint32_t SerialPort::writeData(const char* In_pData, uint32_t In_nLength)
{
    DescriptorUse use(m_hDevice);
    if (!use)
    {
        LastError::set(EBADF);
        return 0xFFFFFFFF;
    }
    int wake;
    {
        Guard guard(DescriptorUse::lock());
        wake = m_hDevice.load() == use.fd() ? m_hWake.load() : -1;
    }
    SerialDevice& device = SerialDevice::current();
    // The Windows port's write limit: 10 ms a byte plus 100 ms.
    const auto deadline = Clock::now() + std::chrono::milliseconds(100) +
                          std::chrono::milliseconds(10) * static_cast<uint64_t>(In_nLength);
    // The time limit above grows with the length: 10 bytes get 200 ms, 1000 bytes get 10.1 s.
    uint32_t done = 0;
    while (done < In_nLength && !isClosing() && wake >= 0)
    {
        const ssize_t count = device.write(use.fd(), In_pData + done, In_nLength - done);
        if (count > 0)
        {
            done += static_cast<uint32_t>(count);
            continue;
        }
        if (count < 0 && errno != EAGAIN && errno != EINTR)
        {
            LastError::set(static_cast<uint32_t>(errno));
            return 0xFFFFFFFF;
        }
        // Reached only when the device takes no bytes for now. Counted in whole milliseconds, so
        // less than 1 ms left ends the write.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        short events = 0;
        bool woken = false;
        const int ready =
            device.wait(use.fd(), POLLOUT, wake, static_cast<int>(left < ReadSliceMs ? left : ReadSliceMs),
                        events, woken);
        if (woken)
            break;
        // A hang-up reported together with POLLOUT is left to the next write, which gives the
        // exact error.
        if (ready > 0 && (events & (POLLHUP | POLLERR)) && !(events & POLLOUT))
        {
            LastError::set(EIO);
            return 0xFFFFFFFF;
        }
    }
    // Waits until the bytes taken have left the device; skipped when closing, so that closing is
    // not held up.
    if (done > 0 && !isClosing())
        device.drain(use.fd());
    return done;
}

uint32_t SerialPort::dataAvailable() const
{
    DescriptorUse use(m_hDevice);
    int count = 0;
    // Answers 0 for a closed port or a failed query as well as for an empty queue.
    if (!use || SerialDevice::current().bytesWaiting(use.fd(), count) != 0 || count < 0)
        return 0;
    return static_cast<uint32_t>(count);
}

int SerialPort::flushBuffer()
{
    DescriptorUse use(m_hDevice);
    // Discards both directions: received bytes not yet read and written bytes not yet sent.
    if (!use || SerialDevice::current().flush(use.fd(), TCIOFLUSH) != 0)
        return -1;
    return 0;
}

int SerialPort::setLineState(uint32_t In_nLines)
{
    return switchLines(In_nLines, true);
}

int SerialPort::clrLineState(uint32_t In_nLines)
{
    return switchLines(In_nLines, false);
}

// Raises or drops DTR and RTS as named; the answer is that of the last line switched.
int SerialPort::switchLines(uint32_t In_nLines, bool In_bOn)
{
    DescriptorUse use(m_hDevice);
    // Stays -1 when the port is closed or neither DTR nor RTS is named.
    int result = -1;
    if (!use)
        return result;
    SerialDevice& device = SerialDevice::current();
    if (In_nLines & scSerialLine_DTR)
        result = device.setModemLines(use.fd(), TIOCM_DTR, In_bOn) == 0 ? 0 : -1;
    if (In_nLines & scSerialLine_RTS)
        result = device.setModemLines(use.fd(), TIOCM_RTS, In_bOn) == 0 ? 0 : -1;
    return result;
}

// Sets both lines to the given state, unlike setLineState, which leaves unnamed lines alone:
// naming only DTR raises DTR and drops RTS.
int SerialPort::changeLineState(uint32_t In_nLines)
{
    DescriptorUse use(m_hDevice);
    if (!use)
        return -1;
    SerialDevice& device = SerialDevice::current();
    device.setModemLines(use.fd(), TIOCM_DTR, (In_nLines & scSerialLine_DTR) != 0);
    return device.setModemLines(use.fd(), TIOCM_RTS, (In_nLines & scSerialLine_RTS) != 0) == 0 ? 0 : -1;
}

// Reads the lines driven by the other side. The output is cleared first, so it is 0 when the call
// fails.
int SerialPort::getLineState(uint32_t& Out_nLines) const
{
    Out_nLines = 0;
    DescriptorUse use(m_hDevice);
    int status = 0;
    if (!use || SerialDevice::current().getModemLines(use.fd(), status) != 0)
        return -1;
    if (status & TIOCM_CTS)
        Out_nLines |= scSerialLine_CTS;
    if (status & TIOCM_DSR)
        Out_nLines |= scSerialLine_DSR;
    if (status & TIOCM_RNG)
        Out_nLines |= scSerialLine_RING;
    if (status & TIOCM_CAR)
        Out_nLines |= scSerialLine_RLSD;
    return 0;
}

// Holds the line in the break state for quarters of a second and blocks the caller meanwhile: 4
// gives 1 s, and values below 1 count as 1.
int SerialPort::sendBreak(int In_nQuarters)
{
    DescriptorUse use(m_hDevice);
    if (!use)
        return -1;
    SerialDevice& device = SerialDevice::current();
    if (device.setBreak(use.fd(), true) != 0)
        return -1;
    const int quarters = In_nQuarters < 1 ? 1 : In_nQuarters;
    std::this_thread::sleep_for(std::chrono::milliseconds(250) * quarters);
    return device.setBreak(use.fd(), false) == 0 ? 0 : -1;
}

// Logs the bytes in rows of 16, as hex and as text, and returns only the last row: 20 bytes log
// two rows and return the one starting 0x0010. A length of 0 gives an empty string.
String SerialPort::dumpBuffer(const void* In_pData, uint32_t In_nLength)
{
    const unsigned char* bytes = static_cast<const unsigned char*>(In_pData);
    String last;
    for (uint32_t offset = 0; offset < In_nLength; offset += 16)
    {
        char hex[64];
        // The text part needs 20 characters at most: 3 blanks, 16 bytes and the end mark.
        char ascii[24] = "   ";
        int used = std::snprintf(hex, sizeof hex, "0x%04X:", offset);
        size_t asciiUsed = 3;
        for (uint32_t i = offset; i < In_nLength && i < offset + 16; ++i)
        {
            used += std::snprintf(hex + used, sizeof hex - static_cast<size_t>(used), " %02X", bytes[i]);
            // Bytes outside printable ASCII appear as a dot, so control codes cannot disturb the
            // log.
            ascii[asciiUsed++] = (bytes[i] >= 0x20 && bytes[i] < 0x7F) ? static_cast<char>(bytes[i]) : '.';
        }
        ascii[asciiUsed] = '\0';
        // A full hex row is 55 wide, 7 for the offset and 3 for each of 16 bytes; padding shorter
        // rows keeps the text column aligned.
        last = String::getFormatted("%-55s%s", hex, ascii);
        const uint32_t saved = LastError::get();
        LogModule::_LOG(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_INFO, "%s", last.c_str());
        LastError::set(saved);
    }
    return last;
}

} // namespace Zor
