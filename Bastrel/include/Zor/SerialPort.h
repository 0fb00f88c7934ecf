#pragma once

#include <Zor/String.h>

#include <atomic>
#include <cstdint>

namespace Zor
{

// Bits per second, the number itself (19200 means 19200).
using scBaud = uint32_t;
// Parity: 0 none, 1 odd, 2 even, 3 mark, 4 space.
using scParity = uint32_t;

// The settings of a serial port, copied as a whole.
struct scSerialPort_DCS
{
    scBaud baudRate = 19200;
    scParity parity = 0;
    // Bits per character (5 to 8).
    uint8_t dataBits = 8;
    // Stop bits: 0 one, 1 one and a half, 2 two.
    uint8_t stopBits = 0;
    // Hardware handshake.
    bool rtsCts = false;
    // Software handshake.
    bool xonXoff = false;
    // Third argument of setReadTimeouts.
    bool readTimeoutFlag = true;
    uint32_t readTimeout1 = 0;
    uint32_t readTimeout2 = 10000;
    uint32_t writeTimeout1 = 0;
    uint32_t writeTimeout2 = 0;
};

// Four words of error information; kept and copied with the port, filled by nothing here.
struct scSerialPort_EINFO
{
    uint32_t word[4] = {0, 0, 0, 0};
};

// The modem lines: DTR and RTS can be switched, the rest are reported.
enum scSerialLineState : uint32_t
{
    scSerialLine_DTR = 0x02,
    scSerialLine_RTS = 0x04,
    scSerialLine_CTS = 0x20,
    scSerialLine_RLSD = 0x40,
    scSerialLine_RING = 0x80,
    scSerialLine_DSR = 0x100
};

// One serial port: open, settings, modem lines, break, reading and writing. Port names are device
// paths; "COMn" names /dev/ttyS(n-1). A port opens for its holder alone. A closePort from another
// thread ends a waiting read or write at once; the device is closed when the last of them has
// returned.
class SerialPort
{
public:
    // Closed, default settings, no name.
    SerialPort();
    // Takes over the other's name, settings and open device (the other is left closed).
    SerialPort(SerialPort&& In_Other);
    // Closes its own device, then takes over the other's.
    SerialPort& operator=(SerialPort&& In_Other);
    // Closes the port.
    virtual ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Closes, takes name and settings, opens the device and applies the settings: 0, or -2 when
    // the device cannot be opened, or setPortAttributes' result.
    int openPort(const String& In_sName, const scSerialPort_DCS& In_Settings);
    // Ends waiting reads and writes, drops what is queued and closes; non-zero when a device was
    // closed, 0 when none was open.
    int closePort();
    // Applies the settings (new ones first replace the port's): 0; -1 not open (they wait for the
    // next open); -2 the settings cannot be read; -3 they cannot be written (port closed).
    int setPortAttributes(const scSerialPort_DCS* In_pSettings);

    // Each stores the value; with apply, answers setPortAttributes, otherwise 0.
    int setBaudRate(scBaud In_nBaud, bool In_bApply);
    int setParity(scParity In_nParity, bool In_bApply);
    int setDataBits(int In_nBits, bool In_bApply);
    int setStopBits(int In_nStopBits, bool In_bApply);
    int setRtsCtsFlag(bool In_bOn, bool In_bApply);
    int setXonXoffFlag(bool In_bOn, bool In_bApply);
    int setReadTimeouts(int In_nTimeout1, int In_nTimeout2, bool In_bFlag, bool In_bApply);
    int setWriteTimeouts(int In_nTimeout1, int In_nTimeout2, bool In_bApply);

    scBaud getBaudRate() const { return m_Settings.baudRate; }
    scParity getParity() const { return m_Settings.parity; }
    int getDataBits() const { return m_Settings.dataBits; }
    int getStopBits() const { return m_Settings.stopBits; }
    bool getRtsCtsFlag() const { return m_Settings.rtsCts; }
    bool getXonXoffFlag() const { return m_Settings.xonXoff; }
    // The settings.
    const scSerialPort_DCS& getAttributes() const { return m_Settings; }
    // The port name.
    const String& getPort() const { return m_sPort; }
    // Sets the port name; 0.
    int setPort(const String& In_sName);
    // True while the device is open.
    bool isValid() const { return getHandle() >= 0; }
    // The device descriptor; -1 when closed.
    int getHandle() const { return m_hDevice.load(std::memory_order_acquire); }
    // True from closePort until the next openPort.
    bool isClosing() const { return m_bClosing.load(std::memory_order_acquire); }
    // The error information record.
    const scSerialPort_EINFO& getErrorInfo() const { return m_ErrorInfo; }

    // Waits until bytes arrive and reads them: the count; 0 when the port is closed meanwhile;
    // 0xFFFFFFFF when the read fails or the line hangs up.
    uint32_t readData(char* Out_pBuffer, uint32_t In_nLength);
    // Writes within the port's write time limit, then waits until the device has sent it: the
    // count written; 0xFFFFFFFF on failure.
    uint32_t writeData(const char* In_pData, uint32_t In_nLength);
    // Bytes received and not yet read; 0 when that cannot be asked.
    uint32_t dataAvailable() const;
    // Drops what is queued in both directions: 0 or -1.
    int flushBuffer();

    // Switches DTR (0x02) and RTS (0x04) on: 0 when the last switch succeeded, -1 otherwise
    // (also when neither bit is given).
    int setLineState(uint32_t In_nLines);
    // Switches them off, the same way.
    int clrLineState(uint32_t In_nLines);
    // DTR and RTS on or off by their bits: the RTS switch's result.
    int changeLineState(uint32_t In_nLines);
    // The reported lines (CTS, DSR, RING, RLSD): 0, or -1 when they cannot be read.
    int getLineState(uint32_t& Out_nLines) const;
    // Holds a break for quarters x 250 ms (at least 250 ms): 0, or -1 when it cannot be switched.
    int sendBreak(int In_nQuarters);

    // The platform speed of a rate; 0 for a rate the platform does not have.
    static unsigned convertBaudrate(scBaud In_nBaud);
    // The device path of a port name: "COMn" is /dev/ttyS(n-1), anything else is taken as it is.
    static String devicePath(const String& In_sName);
    // Logs the bytes as info lines of 16 ("0x0010: 41 42 ...   AB"); answers the last line.
    static String dumpBuffer(const void* In_pData, uint32_t In_nLength);

private:
    // Takes over the other's fields (this one is closed).
    void takeFrom(SerialPort& In_Other);
    int switchLines(uint32_t In_nLines, bool In_bOn);

    scSerialPort_DCS m_Settings;
    String m_sPort;
    std::atomic<int> m_hDevice{-1};
    // Readable while the port closes: wakes reads and writes that wait on the device.
    std::atomic<int> m_hWake{-1};
    scSerialPort_EINFO m_ErrorInfo;
    std::atomic<bool> m_bClosing{false};
};

} // namespace Zor
