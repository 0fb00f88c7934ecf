// Serial ports and connections over pseudo-terminals: an in-process openpty pair (the master
// is the far end), a socat pair with pyserial as an independent peer, and a device fake for
// what a pty cannot show (parity, character size, modem lines, failing settings).
#include <Zor/AutoPointer.h>
#include <Zor/SerialConnection.h>
#include <Zor/SerialHelper.h>
#include <Zor/SerialPort.h>
#include <Zor/TCPConnection.h>

#include "PeerProcess.h"
#include "SerialDevice.h"
#include "TempDir.h"
#include "ThreadSleeps.h"
#include "UseCountOracle.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{

using Zor::AutoPointer;
using Zor::scBaud;
using Zor::scParity;
using Zor::scSerialPort_DCS;
using Zor::SerialConnection;
using Zor::SerialHelper;
using Zor::SerialPort;
using Zor::String;
using Zor::Testing::LogCapture;

// What readData and writeData return on failure. It differs from 0, which a read of zero bytes
// returns even without a port.
constexpr unsigned long kFailed = 0xFFFFFFFFul;
using Clock = std::chrono::steady_clock;

// A pseudo-terminal pair: the port opens the slave by its name, the test holds the master.
struct Pty
{
    // -1 stands for closed in both descriptors. The test keeps its slave end open to read the
    // terminal's settings, and that also keeps the line from hanging up.
    int master = -1;
    int slave = -1;
    // Stays empty when openpty fails, so each test asserts on it before using the pair.
    std::string name;

    Pty()
    {
        char path[128] = {};
        if (openpty(&master, &slave, path, nullptr, nullptr) == 0)
            name = path;
    }
    // A test that closes the slave by itself must set it to -1, or this would close the same
    // number a second time.
    ~Pty()
    {
        closeMaster();
        if (slave >= 0)
            ::close(slave);
    }
    // Closing the master hangs up the line for whoever has the slave open. The reset to -1 makes a
    // second call, such as the destructor's, do nothing.
    void closeMaster()
    {
        if (master >= 0)
            ::close(master);
        master = -1;
    }
};

// Bytes rise by 7, and i / 256 shifts each further block of 256 by one: byte 0 is 0, byte 1 is 7,
// byte 256 is 1. A lost or repeated block of 256 therefore shows up in a comparison.
std::string pattern(size_t In_nLength)
{
    std::string data(In_nLength, '\0');
    for (size_t i = 0; i < In_nLength; ++i)
        data[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    return data;
}

// A terminal may take only part of a write, so the rest is offered again until all is out. The
// descriptor blocks when the buffers are full, so large amounts need a reader in another thread.
bool writeAll(int In_nFd, const std::string& In_Data)
{
    size_t done = 0;
    while (done < In_Data.size())
    {
        const ssize_t n = ::write(In_nFd, In_Data.data() + done, In_Data.size() - done);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Returns what has arrived when the length is reached, the line stays silent for 30 seconds, or
// the read fails. A short result then fails the caller's comparison instead of hanging the test.
std::string readAll(int In_nFd, size_t In_nLength)
{
    std::string data;
    char buffer[65536];
    while (data.size() < In_nLength)
    {
        pollfd entry{In_nFd, POLLIN, 0};
        if (poll(&entry, 1, 30000) <= 0)
            break;
        // Asks for no more than is still missing, so bytes that belong to a later message stay
        // queued.
        const ssize_t n = ::read(In_nFd, buffer, std::min(sizeof buffer, In_nLength - data.size()));
        if (n <= 0)
            break;
        data.append(buffer, static_cast<size_t>(n));
    }
    return data;
}

// Takes the usual path to an open connection: a port description goes into a helper, the helper
// into prepare, and connect opens the device. The result is null if either step fails, so callers
// check isNull first.
AutoPointer<SerialConnection> openConnection(const std::string& In_sName, scSerialPort_DCS In_Settings = {})
{
    SerialPort description;
    description.setPort(String(In_sName.c_str()));
    description.setPortAttributes(&In_Settings);
    AutoPointer<SerialHelper> helper(new SerialHelper(description));
    AutoPointer<SerialConnection> connection(new SerialConnection());
    // prepare has to come first, since connect refuses a connection that was not prepared.
    if (!connection->prepare(helper.ptr()) || !connection->connect())
        connection.clear();
    return connection;
}

TEST(SerialConnection, OneMebibyteBothWaysThroughAPty)
{
    Pty pty;
    ASSERT_FALSE(pty.name.empty());
    AutoPointer<SerialConnection> connection = openConnection(pty.name);
    ASSERT_FALSE(connection.isNull());
    EXPECT_EQ(connection->getConnectionType(), 4);
    EXPECT_STREQ(connection->getInfo().c_str(), pty.name.c_str());

    const std::string in = pattern(1 << 20);
    // The far end writes in its own thread because a mebibyte does not fit into the terminal's
    // buffers: the write can finish only while the connection reads.
    std::thread farWrite([&] { EXPECT_TRUE(writeAll(pty.master, in)); });
    std::string got(in.size(), '\0');
    // The data arrives in many pieces, yet with mode 2 this one call must return the full length.
    EXPECT_EQ(connection->readData(got.data(), got.size(), 2), in.size());
    farWrite.join();
    EXPECT_TRUE(got == in);

    // Three extra bytes keep the length off any round block size, and reversing makes the data
    // differ from that of the first direction.
    std::string out = pattern((1 << 20) + 3);
    std::reverse(out.begin(), out.end());
    std::string farGot;
    std::thread farRead([&] { farGot = readAll(pty.master, out.size()); });
    EXPECT_EQ(connection->writeData(out.data(), out.size(), 2), out.size());
    // farGot belongs to the reading thread until this join; only then may it be compared.
    farRead.join();
    EXPECT_TRUE(farGot == out);
    EXPECT_TRUE(connection->close());
    EXPECT_FALSE(connection->isValid());
}

TEST(SerialPort, SettingsReachTheTerminal)
{
    Pty pty;
    ASSERT_FALSE(pty.name.empty());
    SerialPort port;
    scSerialPort_DCS settings;
    settings.baudRate = 115200;
    // A code and not a count: 2 sets CSTOPB, 0 clears it, and 1 means one and a half, which is
    // refused.
    settings.stopBits = 2;
    settings.rtsCts = true;
    settings.xonXoff = true;
    ASSERT_EQ(port.openPort(String(pty.name.c_str()), settings), 0);
    termios seen{};
    // Settings belong to the terminal and not to a descriptor, so the test's own slave end shows
    // what the port has set.
    ASSERT_EQ(tcgetattr(pty.slave, &seen), 0);
    EXPECT_EQ(cfgetospeed(&seen), static_cast<speed_t>(B115200));
    EXPECT_EQ(cfgetispeed(&seen), static_cast<speed_t>(B115200));
    EXPECT_TRUE(seen.c_cflag & CSTOPB);
    EXPECT_TRUE(seen.c_cflag & CRTSCTS);
    EXPECT_TRUE(seen.c_iflag & IXON);
    EXPECT_TRUE(seen.c_iflag & IXOFF);
    // 0x11 and 0x13 are the usual XON and XOFF characters.
    EXPECT_EQ(seen.c_cc[VSTART], 0x11);
    EXPECT_EQ(seen.c_cc[VSTOP], 0x13);
    // Line editing would hold input back until a newline, and echo would send it back to the far
    // end.
    EXPECT_FALSE(seen.c_lflag & (ICANON | ECHO));

    // Settings applied to the open port change the terminal at once.
    EXPECT_EQ(port.setBaudRate(9600, true), 0);
    // With false the value is only stored; the next call with true writes it to the terminal
    // together with its own change.
    EXPECT_EQ(port.setStopBits(0, false), 0);
    EXPECT_EQ(port.setXonXoffFlag(false, true), 0);
    ASSERT_EQ(tcgetattr(pty.slave, &seen), 0);
    EXPECT_EQ(cfgetospeed(&seen), static_cast<speed_t>(B9600));
    EXPECT_FALSE(seen.c_cflag & CSTOPB);
    EXPECT_FALSE(seen.c_iflag & (IXON | IXOFF));
}

TEST(SerialPort, RefusedSettingsAndOpens)
{
    Pty pty;
    ASSERT_FALSE(pty.name.empty());
    SerialPort port;
    ZorTest::TempDir dir;
    // -2 reports that the device could not be opened, -3 further down that it opened but refused
    // its settings.
    EXPECT_EQ(port.openPort(String(dir.file("no-such-tty").c_str()), scSerialPort_DCS{}), -2);
    EXPECT_FALSE(port.isValid());

    // On a closed port a setting is kept for the next open.
    EXPECT_EQ(port.setBaudRate(57600, true), -1);
    // The call returned -1 because nothing is open, yet the rate was stored and travels on through
    // getAttributes.
    EXPECT_EQ(port.getBaudRate(), 57600u);
    scSerialPort_DCS settings = port.getAttributes();
    ASSERT_EQ(port.openPort(String(pty.name.c_str()), settings), 0);
    termios seen{};
    ASSERT_EQ(tcgetattr(pty.slave, &seen), 0);
    EXPECT_EQ(cfgetospeed(&seen), static_cast<speed_t>(B57600));

    // A rate the platform does not have and one and a half stop bits: -3, logged, closed.
    struct Case
    {
        scBaud baud;
        int stopBits;
    };
    // Each case has one bad value: 12345 has no matching speed constant, while 19200 is a good
    // rate spoiled by stop bits 1.
    for (const Case& c : {Case{12345, 0}, Case{19200, 1}})
    {
        SCOPED_TRACE(c.baud);
        // Opened anew in each pass, because a refused setting closes the port.
        ASSERT_EQ(port.openPort(String(pty.name.c_str()), scSerialPort_DCS{}), 0);
        LogCapture log;
        // Only stored at this point, so the refusal comes from the call that applies it and is
        // logged once.
        port.setStopBits(c.stopBits, false);
        EXPECT_EQ(port.setBaudRate(c.baud, true), -3);
        EXPECT_FALSE(port.isValid());
        EXPECT_EQ(log.count("Setting com attributes failed [0x16, '" + std::string(strerror(EINVAL)) + "']"),
                  1)
            << log.text();
        port.setStopBits(0, false);
    }
    // 0 marks a rate without a constant, so callers can tell it from a usable one.
    EXPECT_EQ(SerialPort::convertBaudrate(12345), 0u);
    EXPECT_EQ(SerialPort::convertBaudrate(19200), static_cast<unsigned>(B19200));
    EXPECT_EQ(SerialPort::convertBaudrate(115200), static_cast<unsigned>(B115200));
}

TEST(SerialPort, SecondOpenIsRefused)
{
    Pty pty;
    ASSERT_FALSE(pty.name.empty());
    SerialPort first;
    ASSERT_EQ(first.openPort(String(pty.name.c_str()), scSerialPort_DCS{}), 0);
    // In this process (root too): the exclusive lock refuses the second holder.
    SerialPort second;
    EXPECT_EQ(second.openPort(String(pty.name.c_str()), scSerialPort_DCS{}), -2);
    EXPECT_TRUE(first.isValid());

    // Any other program: the terminal's exclusive mode refuses its open (root passes that
    // mode, so the child drops to an unprivileged user first).
    ASSERT_EQ(chmod(pty.name.c_str(), 0666), 0) << strerror(errno);
    // The device was opened to everyone first, so that the unprivileged child is turned away by
    // the exclusive mode and not by file permissions.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        // The group goes first, because after setuid the process would no longer be allowed to
        // change it.
        if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(3);
        const int fd = ::open(pty.name.c_str(), O_RDWR | O_NOCTTY);
        // _exit keeps the child from running the destructors and gtest code it inherited from the
        // parent. The status is 0 only for EBUSY; any other failure gives 2 and a successful open
        // gives 1.
        _exit(fd < 0 && errno == EBUSY ? 0 : fd < 0 ? 2 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit status means something only if the child ended by itself and not through a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: opened, 2: refused for another reason, 3: could not drop root";

    // Closed, the device opens again.
    first.closePort();
    // The same object that was refused before must be able to open now, so the refusal left
    // nothing behind in it.
    EXPECT_EQ(second.openPort(String(pty.name.c_str()), scSerialPort_DCS{}), 0);
}

TEST(SerialPort, QueuedBytesAndBreak)
{
    Pty pty;
    ASSERT_FALSE(pty.name.empty());
    SerialPort port;
    ASSERT_EQ(port.openPort(String(pty.name.c_str()), scSerialPort_DCS{}), 0);
    EXPECT_EQ(port.dataAvailable(), 0u);
    ASSERT_TRUE(writeAll(pty.master, "12345"));
    // Bytes written to the master reach the slave's queue with a delay, so the count is polled
    // rather than read once.
    EXPECT_TRUE(Zor::Testing::waitUntil([&] { return port.dataAvailable() == 5; }, 20000));
    // Flushing discards unread input, which takes the count from 5 to 0.
    EXPECT_EQ(port.flushBuffer(), 0);
    EXPECT_EQ(port.dataAvailable(), 0u);

    const auto start = Clock::now();
    EXPECT_EQ(port.sendBreak(0), 0);
    // The call must not return before the break is over, which takes at least a quarter of a
    // second.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(250));
    EXPECT_EQ(port.setLineState(0), -1);
}

TEST(SerialConnection, CloseFromAnotherThreadEndsTheRead)
{
    Pty pty;
    ASSERT_FALSE(pty.name.empty());
    AutoPointer<SerialConnection> connection = openConnection(pty.name);
    ASSERT_FALSE(connection.isNull());
    LogCapture log;
    // 0 means the reader has not started; it stores its id right before it enters the read.
    std::atomic<pid_t> readerId{0};
    std::atomic<unsigned long> result{0};
    std::thread reader(
        [&]
        {
            char buffer[16];
            readerId = ZorTest::currentThreadId();
            result = connection->readData(buffer, sizeof buffer, 2);
        });
    // EXPECT and not ASSERT while the thread runs: an early return would destroy a joinable
    // std::thread, which ends the whole process.
    EXPECT_TRUE(Zor::Testing::waitUntil([&] { return readerId.load() != 0; }));
    // Seeing the thread asleep makes sure that close meets a read already waiting, and not one
    // that has yet to begin.
    EXPECT_TRUE(ZorTest::waitUntilThreadSleeps(readerId.load())) << "the read waits";
    const auto closedAt = Clock::now();
    EXPECT_TRUE(connection->close());
    reader.join();
    EXPECT_LT(Clock::now() - closedAt, std::chrono::seconds(2));
    EXPECT_EQ(result.load(), kFailed);
    // A read ended by close on purpose must not be logged as a read error.
    EXPECT_EQ(log.count("readData"), 0) << log.text();
}

TEST(SerialConnection, HangUpEndsTheReadWithoutSpinning)
{
    Pty pty;
    ASSERT_FALSE(pty.name.empty());
    AutoPointer<SerialConnection> connection = openConnection(pty.name);
    ASSERT_FALSE(connection.isNull());
    // The test's own slave descriptor would keep the line from hanging up.
    ::close(pty.slave);
    // Stops the destructor from closing this number again, which by then may belong to another
    // file.
    pty.slave = -1;
    std::atomic<pid_t> readerId{0};
    std::atomic<unsigned long> result{0};
    std::atomic<long long> cpuMicroseconds{-1};
    std::atomic<bool> done{false};
    std::thread reader(
        [&]
        {
            char buffer[16];
            timespec cpuStart{};
            // This clock counts only the time the thread really runs, so a waiting read costs
            // almost nothing while a spinning one costs nearly the full elapsed time.
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuStart);
            readerId = ZorTest::currentThreadId();
            result = connection->readData(buffer, sizeof buffer, 0);
            timespec cpuEnd{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuEnd);
            // The nanosecond part may be negative: from 1.9 s to 2.1 s gives 1000000 - 800000 =
            // 200000 microseconds.
            cpuMicroseconds =
                (cpuEnd.tv_sec - cpuStart.tv_sec) * 1000000LL + (cpuEnd.tv_nsec - cpuStart.tv_nsec) / 1000;
            // Set last, so the result and the CPU time are in place once done is seen.
            done = true;
        });
    EXPECT_TRUE(Zor::Testing::waitUntil([&] { return readerId.load() != 0; }));
    EXPECT_TRUE(ZorTest::waitUntilThreadSleeps(readerId.load())) << "the read waits";
    pty.closeMaster();
    // A read that spins on the hung-up line does not end by itself; it is ended at the limit.
    const bool ended = Zor::Testing::waitUntil([&] { return done.load(); }, ZorTest::s_nWaitLimitMs, 1);
    // Closing ends the read so that join can return; ended stays false and fails the test below.
    if (!ended)
        connection->close();
    reader.join();
    EXPECT_TRUE(ended) << "the read went on after the hang-up";
    EXPECT_EQ(result.load(), kFailed);
    EXPECT_LT(cpuMicroseconds.load(), 200000) << "the reader spun on the hung-up line";
}

TEST(SerialConnection, HelpersAndAttaching)
{
    Pty pty;
    ASSERT_FALSE(pty.name.empty());
    AutoPointer<SerialConnection> source = openConnection(pty.name);
    ASSERT_FALSE(source.isNull());
    // Kept as a number, to check later that the same descriptor survives the helpers and moves to
    // the new owner.
    const int handle = source->getPort().getHandle();
    {
        // A helper filled from the open port describes it and never closes it.
        AutoPointer<SerialHelper> helper(static_cast<SerialHelper*>(source->getHelper()));
        EXPECT_EQ(helper->getHandleValue(), handle);
        EXPECT_STREQ(helper->getInfo().c_str(), pty.name.c_str());
        AutoPointer<SerialHelper> fromPort(new SerialHelper(source->getPort()));
        EXPECT_EQ(fromPort->getHandleValue(), handle);
    }
    EXPECT_TRUE(source->isValid());
    // Asks the system itself: fcntl fails on a closed descriptor, even if the connection still
    // thinks it is valid.
    EXPECT_GE(fcntl(handle, F_GETFD), 0);

    AutoPointer<SerialConnection> target(new SerialConnection());
    AutoPointer<Zor::TCPConnection> tcp(new Zor::TCPConnection());
    LogCapture log;
    // Attaching across connection types is refused in both directions, and the source keeps its
    // port each time.
    EXPECT_FALSE(tcp->attachFrom(source.ptr()));
    EXPECT_FALSE(target->attachFrom(tcp.ptr()));
    EXPECT_TRUE(source->isValid());
    ASSERT_TRUE(target->attachFrom(source.ptr()));
    // The target already has a port by now, and this is refused before anything is replaced.
    EXPECT_FALSE(target->attachFrom(source.ptr()));
    EXPECT_EQ(log.count("attachFrom(..): wrong connection type"), 2);
    EXPECT_EQ(log.count("attachFrom(..): already attached"), 1);
    // The descriptor has exactly one owner: the target now holds the same number and the source is
    // left without a port.
    EXPECT_FALSE(source->isValid());
    EXPECT_TRUE(target->isValid());
    EXPECT_EQ(target->getPort().getHandle(), handle);
    EXPECT_STREQ(target->getPort().getPort().c_str(), pty.name.c_str());
    ASSERT_EQ(target->writeData("moved", 5, 2), 5u);
    EXPECT_EQ(readAll(pty.master, 5), "moved");

    // Stream modes: only 8 and 16 are announced, although reads honour the whole bit.
    EXPECT_FALSE(target->supports(2));
    // 0x18 is 8 and 16 together.
    EXPECT_TRUE(target->supports(0x18));
    AutoPointer<SerialConnection> closed(new SerialConnection());
    char byte;
    LogCapture closedLog;
    // A length of zero is answered before the port is looked at, so it logs nothing and the count
    // below is 1 for two reads.
    EXPECT_EQ(closed->readData(&byte, 0, 0), 0u);
    EXPECT_EQ(closed->readData(&byte, 1, 0), kFailed);
    EXPECT_EQ(closed->writeData(&byte, 1, 0), kFailed);
    EXPECT_EQ(closed->dataAvailable(0), 0u);
    EXPECT_FALSE(closed->connect());
    EXPECT_EQ(closedLog.count("readData(..): no valid SerialPort"), 1);
    EXPECT_EQ(closedLog.count("writeData(..): no valid SerialPort"), 1);
    EXPECT_EQ(closedLog.count("connect(..): not prepared"), 1);
}

TEST(SerialConnection, SocatPairWithPyserialPeer)
{
    ZorTest::TempDir dir;
    const std::string ours = dir.file("ours");
    const std::string theirs = dir.file("theirs");
    // socat joins two pseudo-terminals and publishes each under a link in the test's directory.
    // raw and echo=0 let the bytes pass unchanged.
    Zor::Testing::PeerProcess socat(
        {"socat", "-d", "-d", "pty,raw,echo=0,link=" + ours, "pty,raw,echo=0,link=" + theirs});
    ASSERT_TRUE(socat.started()) << "socat is missing (scripts/bootstrap.sh installs it)";
    // The links appear some time after socat has started, so both must exist before either end is
    // opened.
    ASSERT_TRUE(Zor::Testing::waitUntil(
        [&] { return access(ours.c_str(), F_OK) == 0 && access(theirs.c_str(), F_OK) == 0; }, 20000));

    // pyserial on the far end: answers every block of 64 bytes with the block reversed.
    const std::string script = "import serial, sys\n"
                               "port = serial.Serial(sys.argv[1], 38400, timeout=30)\n"
                               "print('ready', flush=True)\n"
                               "for _ in range(2):\n"
                               "    block = port.read(64)\n"
                               "    port.write(block[::-1])\n"
                               "    port.flush()\n"
                               "sys.stdin.read()\n";
    // The script gets the far end's path as its argument. Its last read on stdin keeps the
    // process, and with it the port, open after the second block.
    Zor::Testing::PeerProcess peer({ZorTest::systemPython(), "-c", script, theirs});
    ASSERT_TRUE(peer.started());
    // The line is printed after the peer has opened its port, so nothing is sent before someone is
    // there to answer.
    ASSERT_EQ(peer.firstLine(), "ready")
        << "pyserial is missing (scripts/bootstrap.sh installs python3-serial)";

    scSerialPort_DCS settings;
    settings.baudRate = 38400;
    AutoPointer<SerialConnection> first = openConnection(ours, settings);
    ASSERT_FALSE(first.isNull());
    std::string block = pattern(64);
    std::string reversed(block.rbegin(), block.rend());
    std::string got(64, '\0');
    // The peer answers only full blocks of 64, so anything shorter would leave it waiting for its
    // timeout.
    ASSERT_EQ(first->writeData(block.data(), block.size(), 2), 64u);
    ASSERT_EQ(first->readData(got.data(), got.size(), 2), 64u);
    EXPECT_EQ(got, reversed);

    // A second connection takes the open line over and goes on with the same peer.
    AutoPointer<SerialConnection> second(new SerialConnection());
    ASSERT_TRUE(second->attachFrom(first.ptr()));
    EXPECT_FALSE(first->isValid());
    // The block goes out reversed this time, so the answer is the pattern in its first order. A
    // stale buffer from the first round would not match.
    std::reverse(block.begin(), block.end());
    ASSERT_EQ(second->writeData(block.data(), block.size(), 2), 64u);
    ASSERT_EQ(second->readData(got.data(), got.size(), 2), 64u);
    EXPECT_EQ(got, pattern(64));
}

// Records what the port asks of the device; for the rest it is the system's device.
class FakeDevice : public Zor::SerialDevice
{
public:
    // Records the request before it may fail, so last shows what the port asked for and not what
    // the terminal made of it.
    int setAttributes(int In_nFd, const termios& In_Settings) override
    {
        last = In_Settings;
        ++writes;
        if (failWrites)
        {
            // The port takes the reason it logs from errno, so the fake sets it as a failing
            // system call would.
            errno = EIO;
            return -1;
        }
        return Zor::SerialDevice::setAttributes(In_nFd, In_Settings);
    }
    // Logs one entry a call, such as "+DTR" for on or "-RTS" for off, and changes nothing on the
    // pty, which has no modem lines.
    int setModemLines(int, int In_nLines, bool In_bOn) override
    {
        calls.push_back((In_bOn ? "+" : "-") + std::string(In_nLines == TIOCM_DTR ? "DTR" : "RTS"));
        return 0;
    }
    // Hands out whatever bits the test has put into modemStatus.
    int getModemLines(int, int& Out_nLines) override
    {
        Out_nLines = modemStatus;
        return 0;
    }
    termios last{};
    int writes = 0;
    bool failWrites = false;
    int modemStatus = 0;
    std::vector<std::string> calls;
};

// Puts the fake in place of the current device for one scope. device is declared first so that it
// exists before its address is installed, and it is destroyed only after the destructor has put
// the previous one back.
struct InstalledFake
{
    FakeDevice device;
    Zor::SerialDevice* previous;
    InstalledFake() : previous(Zor::SerialDevice::install(&device)) {}
    ~InstalledFake() { Zor::SerialDevice::install(previous); }
};

TEST(SerialPort, ParityAndCharacterSize)
{
    Pty pty;
    ASSERT_FALSE(pty.name.empty());
    InstalledFake fake;
    struct Case
    {
        scParity parity;
        tcflag_t set;
    };
    // The flags give the codes their meaning: 0 none, 1 odd, 2 even, 3 mark and 4 space, with
    // CMSPAR turning odd and even into mark and space.
    const Case cases[] = {
        {0, 0}, {1, PARENB | PARODD}, {2, PARENB}, {3, PARENB | PARODD | CMSPAR}, {4, PARENB | CMSPAR},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.parity);
        // A new port in each pass, gone before the next one opens, as a port still held would
        // refuse the second open.
        SerialPort port;
        scSerialPort_DCS settings;
        settings.parity = c.parity;
        settings.dataBits = 7;
        ASSERT_EQ(port.openPort(String(pty.name.c_str()), settings), 0);
        EXPECT_EQ(fake.device.last.c_cflag & (PARENB | PARODD | CMSPAR), c.set);
        EXPECT_EQ(fake.device.last.c_cflag & CSIZE, static_cast<tcflag_t>(CS7));
        // Input parity checking has to be on for every kind of parity and off without it.
        EXPECT_EQ((fake.device.last.c_iflag & INPCK) != 0, c.parity != 0);
        EXPECT_TRUE(fake.device.last.c_cflag & (CLOCAL | CREAD));
    }
}

TEST(SerialPort, ModemLines)
{
    Pty pty;
    ASSERT_FALSE(pty.name.empty());
    // Declared before the port, so the port is destroyed while the fake is still installed.
    InstalledFake fake;
    SerialPort port;
    ASSERT_EQ(port.openPort(String(pty.name.c_str()), scSerialPort_DCS{}), 0);
    // 0 names no line, so the call is refused and does not reach the device, as the empty list
    // shows.
    EXPECT_EQ(port.setLineState(0), -1);
    EXPECT_TRUE(fake.device.calls.empty());
    // Two lines in one call reach the device as two requests, DTR first.
    EXPECT_EQ(port.setLineState(Zor::scSerialLine_DTR | Zor::scSerialLine_RTS), 0);
    EXPECT_EQ(port.clrLineState(Zor::scSerialLine_RTS), 0);
    // changeLineState sets the lines named and clears the other one, hence "+DTR" and then "-RTS"
    // although RTS is already off.
    EXPECT_EQ(port.changeLineState(Zor::scSerialLine_DTR), 0);
    const std::vector<std::string> expected{"+DTR", "+RTS", "-RTS", "+DTR", "-RTS"};
    EXPECT_EQ(fake.device.calls, expected);

    struct Case
    {
        int status;
        uint32_t lines;
    };
    // The last case adds DTR and RTS, which the port drives itself; they must not appear among the
    // reported input lines.
    const Case cases[] = {
        {TIOCM_CTS, Zor::scSerialLine_CTS},
        {TIOCM_DSR, Zor::scSerialLine_DSR},
        {TIOCM_RNG, Zor::scSerialLine_RING},
        {TIOCM_CAR, Zor::scSerialLine_RLSD},
        {TIOCM_CTS | TIOCM_DSR | TIOCM_DTR | TIOCM_RTS, Zor::scSerialLine_CTS | Zor::scSerialLine_DSR},
    };
    for (const Case& c : cases)
    {
        fake.device.modemStatus = c.status;
        // Starts with bits set, so a call that only added its findings would leave wrong ones
        // behind.
        uint32_t lines = 0xFFFF;
        EXPECT_EQ(port.getLineState(lines), 0);
        EXPECT_EQ(lines, c.lines);
    }
}

TEST(SerialPort, FailingSettingsWriteClosesThePort)
{
    Pty pty;
    ASSERT_FALSE(pty.name.empty());
    InstalledFake fake;
    SerialPort port;
    ASSERT_EQ(port.openPort(String(pty.name.c_str()), scSerialPort_DCS{}), 0);
    // Switched on only after the open, so that the port is valid when its next settings write
    // fails.
    fake.device.failWrites = true;
    LogCapture log;
    EXPECT_EQ(port.setRtsCtsFlag(true, true), -3);
    EXPECT_FALSE(port.isValid());
    EXPECT_EQ(log.count("Setting com attributes failed [0x5, '" + std::string(strerror(EIO)) + "']"), 1)
        << log.text();
    // And at open: the same code.
    EXPECT_EQ(port.openPort(String(pty.name.c_str()), scSerialPort_DCS{}), -3);
    EXPECT_FALSE(port.isValid());
}

TEST(SerialPort, PortNames)
{
    struct Case
    {
        const char* name;
        const char* path;
    };
    // The device number is one less than the COM number, in either letter case: COM10 gives ttyS9.
    // COM0 has no number below it, and names without a number or with trailing letters stay as
    // they are.
    const Case cases[] = {
        {"COM1", "/dev/ttyS0"}, {"COM10", "/dev/ttyS9"}, {"com3", "/dev/ttyS2"},           {"COM0", "COM0"},
        {"COM", "COM"},         {"COM2x", "COM2x"},      {"/dev/ttyUSB0", "/dev/ttyUSB0"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(SerialPort::devicePath(String(c.name)).c_str(), c.path) << c.name;
}

TEST(SerialPort, HexDumpLines)
{
    // Exactly 16 bytes, which fill the first line of the dump, so the next byte starts a second
    // one.
    std::string bytes = "Hello, serial!\r\n";
    // The length is given because the data begins with a zero byte, at which a C string would end.
    // The literal is split since a hex escape takes every hex digit that follows, and A and B
    // would be read as part of \xFF.
    bytes += std::string("\x00\x7F\x80\xFF"
                         "AB",
                         6);
    LogCapture log;
    const String last = SerialPort::dumpBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()));
    const std::string text = log.text();
    // The second offset is 0x0010, or 16. Bytes that cannot be printed appear as dots, and the
    // short line is padded so that its text starts in the same column.
    const char* lines[] = {
        "0x0000: 48 65 6C 6C 6F 2C 20 73 65 72 69 61 6C 21 0D 0A   Hello, serial!..",
        "0x0010: 00 7F 80 FF 41 42                                 ....AB",
    };
    for (const char* line : lines)
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    // Every line goes to the log, but only the last one is returned.
    EXPECT_STREQ(last.c_str(), lines[1]);
    EXPECT_STREQ(SerialPort::dumpBuffer("", 0).c_str(), "");
}

} // namespace
