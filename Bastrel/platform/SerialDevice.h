#pragma once

#include <sys/types.h>
#include <termios.h>

namespace Zor
{

// The serial line calls behind SerialPort (the stand-ins of the Windows communications calls),
// each answering like its POSIX counterpart with errno set on failure. The system's device is
// in use unless a test installs another (for what a pty cannot show: parity, character size,
// modem lines, failing writes of the settings).
class SerialDevice
{
public:
    virtual ~SerialDevice();

    // Opens the device for reading and writing, non-blocking, without making it the controlling
    // terminal, close-on-exec and for this holder alone (TIOCEXCL, which root passes, and an
    // exclusive flock, which it does not); the descriptor or -1.
    virtual int open(const char* In_pPath);
    // Gives up the exclusive use (TIOCNXCL, flock) before the descriptor is closed: the flag
    // stays on the terminal until its last close, which for a pty is the other side's too.
    virtual int releaseExclusive(int In_nFd);
    // tcgetattr.
    virtual int getAttributes(int In_nFd, termios& Out_Settings);
    // tcsetattr (TCSANOW).
    virtual int setAttributes(int In_nFd, const termios& In_Settings);
    // tcflush with TCIFLUSH, TCOFLUSH or TCIOFLUSH.
    virtual int flush(int In_nFd, int In_nQueue);
    // tcdrain: waits until everything written has been sent.
    virtual int drain(int In_nFd);
    // Switches the modem lines (TIOCM_DTR, TIOCM_RTS) on (TIOCMBIS) or off (TIOCMBIC).
    virtual int setModemLines(int In_nFd, int In_nLines, bool In_bOn);
    // The modem lines (TIOCMGET).
    virtual int getModemLines(int In_nFd, int& Out_nLines);
    // Starts (TIOCSBRK) or ends (TIOCCBRK) a break.
    virtual int setBreak(int In_nFd, bool In_bOn);
    // Bytes received and not yet read (FIONREAD).
    virtual int bytesWaiting(int In_nFd, int& Out_nCount);
    // Waits up to In_nMilliseconds until the device has the events (POLLIN, POLLOUT) or the wake-up
    // descriptor is readable; poll's result, the device's events in Out_nRevents, whether the
    // wake-up descriptor fired in Out_bWoken.
    virtual int wait(int In_nFd, short In_nEvents, int In_nWakeFd, int In_nMilliseconds, short& Out_nRevents,
                     bool& Out_bWoken);
    // read on the non-blocking descriptor.
    virtual ssize_t read(int In_nFd, void* Out_pBuffer, size_t In_nLength);
    // write on the non-blocking descriptor.
    virtual ssize_t write(int In_nFd, const void* In_pData, size_t In_nLength);

    // The device in use.
    static SerialDevice& current();
    // Puts In_pDevice in use (null: the system's); answers the one in use before. Not for use
    // while ports are open.
    static SerialDevice* install(SerialDevice* In_pDevice);
};

} // namespace Zor
