// The readiness wait: sleeping without handles, time-outs, refused and accepted handles, the
// per-round limit, and descriptors far above what select could take.

#include <Zor/IOWait.h>

#include "WaitLimit.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <vector>

namespace
{

using Zor::IOWait;
using Clock = std::chrono::steady_clock;

// Part milliseconds are cut off, so 199.9 ms counts as 199. The steady clock keeps changes of the
// system time out of the measurement.
long elapsedMs(Clock::time_point In_Start)
{
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - In_Start).count());
}

// A connected pair of stream sockets, closed at the end.
struct SocketPair
{
    // -1 marks a side without a descriptor, which the destructor skips if socketpair failed.
    int fd[2] = {-1, -1};
    SocketPair() { socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fd); }
    ~SocketPair()
    {
        for (int side : fd)
            if (side >= 0)
                close(side);
    }
};

TEST(IOWaitTest, NothingAddedSleepsTheTimeAndAnswersZero)
{
    IOWait wait;
    ASSERT_TRUE(wait.isValid());
    wait.reset();
    const auto start = Clock::now();
    EXPECT_EQ(wait.wait(200), 0);
    // 10 ms below the requested time, to allow for rounding.
    EXPECT_GE(elapsedMs(start), 190);
    // Without a limit nothing could end the wait: it answers at once.
    EXPECT_EQ(wait.wait(-1), 0);
}

TEST(IOWaitTest, SilentSocketTimesOutAfterTheLimit)
{
    SocketPair pair;
    IOWait wait;
    wait.reset();
    const IOWait::SignalIndexType index = wait.addRead(pair.fd[0]);
    ASSERT_TRUE(index.isValid());
    const auto start = Clock::now();
    EXPECT_EQ(wait.wait(1500), 0);
    const long spent = elapsedMs(start);
    // The lower bound shows that the wait did not end early; the upper one is generous, for a
    // loaded machine.
    EXPECT_GE(spent, 1450);
    EXPECT_LT(spent, ZorTest::s_nWaitLimitMs);
    EXPECT_FALSE(wait.isReadSignalled(index));
}

TEST(IOWaitTest, ReadableWritableAndHungUpSocketsAreReported)
{
    SocketPair readable;
    SocketPair quiet;
    SocketPair hungUp;
    ASSERT_EQ(write(readable.fd[1], "x", 1), 1);
    // Shutting down both directions gives the other end an end-of-file, which counts as readable.
    shutdown(hungUp.fd[1], SHUT_RDWR);
    IOWait wait;
    wait.reset();
    const auto a = wait.addRead(readable.fd[0]);
    const auto b = wait.addRead(quiet.fd[0]);
    const auto c = wait.addRead(hungUp.fd[0]);
    // Waits for writability: a connected socket with an empty send buffer is ready at once.
    const auto d = wait.addConnect(quiet.fd[1]);
    // Three of the four are ready: the socket with a byte, the hung-up one and the writable one.
    // Only the read on the quiet pair stays silent.
    EXPECT_EQ(wait.wait(5000), 3);
    EXPECT_TRUE(wait.isReadSignalled(a));
    EXPECT_FALSE(wait.isReadSignalled(b));
    EXPECT_TRUE(wait.isReadSignalled(c));
    EXPECT_TRUE(wait.isConnectSignalled(d));
    EXPECT_FALSE(wait.isErrorSignalled(d));
    // The next round asks only for the quiet socket: the others are no longer reported.
    wait.reset();
    const auto again = wait.addRead(quiet.fd[0]);
    EXPECT_EQ(wait.wait(100), 0);
    EXPECT_FALSE(wait.isReadSignalled(again));
    // The byte "x" is still unread, so this socket would be reported had it been added again in
    // this round.
    EXPECT_FALSE(wait.isReadSignalled(a));
}

TEST(IOWaitTest, NegativeHandleIsRefusedAndDescriptorZeroAccepted)
{
    IOWait wait;
    wait.reset();
    EXPECT_FALSE(wait.addRead(-1).isValid());
    EXPECT_FALSE(wait.addConnect(-1).isValid());
    // Descriptor 0 is only added and never waited on, so the state of standard input does not
    // matter.
    const auto zero = wait.addRead(0);
    EXPECT_TRUE(zero.isValid());
    EXPECT_EQ(zero.handle, 0);
}

TEST(IOWaitTest, ASetTakes1024AdditionsPerRound)
{
    SocketPair pair;
    IOWait wait;
    wait.reset();
    // The limit counts additions, not different descriptors, so a single socket added again and
    // again fills the read set.
    for (int count = 0; count < IOWait::maxHandle(); ++count)
        ASSERT_TRUE(wait.addRead(pair.fd[0]).isValid()) << count;
    EXPECT_FALSE(wait.addRead(pair.fd[0]).isValid());
    // The write set counts on its own; a new round starts from zero.
    EXPECT_TRUE(wait.addConnect(pair.fd[1]).isValid());
    wait.reset();
    EXPECT_TRUE(wait.addRead(pair.fd[0]).isValid());
}

TEST(IOWaitTest, DescriptorsAbove1024Work)
{
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    // Raises only the soft limit, and only if the hard limit allows it; otherwise the assertion
    // below fails the test. The raised limit stays for the rest of the process.
    if (limit.rlim_cur < 4200 && limit.rlim_max >= 4200)
    {
        limit.rlim_cur = 4200;
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    }
    ASSERT_GE(limit.rlim_cur, 4200u) << "the test needs 4200 descriptors (hard limit " << limit.rlim_max
                                     << ")";
    // Created at full size on purpose: a growing vector would copy the pairs, and each copy would
    // close the same descriptors.
    std::vector<SocketPair> pairs(4);
    std::vector<int> high;
    for (size_t index = 0; index < pairs.size(); ++index)
    {
        // Gives 2000, 2700, 3400 and 4100, all above 1024 and below the limit of 4200.
        const int target = 2000 + static_cast<int>(index) * 700;
        ASSERT_EQ(dup2(pairs[index].fd[0], target), target);
        close(pairs[index].fd[0]);
        // The pair now owns the high descriptor, so its destructor closes that one and not the
        // number already closed.
        pairs[index].fd[0] = target;
        high.push_back(target);
    }
    ASSERT_EQ(write(pairs[2].fd[1], "y", 1), 1);
    IOWait wait;
    wait.reset();
    std::vector<IOWait::SignalIndexType> indexes;
    for (int fd : high)
        indexes.push_back(wait.addRead(fd));
    EXPECT_EQ(wait.wait(5000), 1);
    // Only the pair at index 2, descriptor 3400, has a byte waiting. Checking each index also
    // shows that the signal is not credited to a neighbour.
    for (size_t index = 0; index < indexes.size(); ++index)
        EXPECT_EQ(wait.isReadSignalled(indexes[index]), index == 2) << high[index];
}

} // namespace
