#pragma once

// Permission bits apply to root only without the capabilities that override them. For a scope,
// this takes them out of the calling thread's effective set (they stay permitted and come back
// at the end of the scope); the process's other threads keep them. Nothing to do for a user
// other than root, whom the bits bind anyway. With Chown::Drop root also may no longer hand a
// file to a group it is not in, as any other user.

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ZorTest
{

class WithoutFileRights
{
public:
    enum class Chown
    {
        Keep,
        Drop
    };

    explicit WithoutFileRights(Chown chown = Chown::Keep)
    {
        if (::geteuid() != 0 || !read(m_Saved))
            return;
        __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
        for (int i = 0; i < _LINUX_CAPABILITY_U32S_3; ++i)
            data[i] = m_Saved[i];
        for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            data[CAP_TO_INDEX(capability)].effective &= ~CAP_TO_MASK(capability);
        if (chown == Chown::Drop)
            data[CAP_TO_INDEX(CAP_CHOWN)].effective &= ~CAP_TO_MASK(CAP_CHOWN);
        m_bDropped = write(data);
    }
    ~WithoutFileRights()
    {
        if (m_bDropped)
            write(m_Saved);
    }
    WithoutFileRights(const WithoutFileRights&) = delete;
    WithoutFileRights& operator=(const WithoutFileRights&) = delete;

    // False when root's rights could not be given up: the bits would not bind this thread.
    bool isValid() const { return ::geteuid() != 0 || m_bDropped; }

private:
    static bool read(__user_cap_data_struct* data)
    {
        __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
        return ::syscall(SYS_capget, &header, data) == 0;
    }
    static bool write(__user_cap_data_struct* data)
    {
        // Pid 0: the calling thread only.
        __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
        return ::syscall(SYS_capset, &header, data) == 0;
    }

    __user_cap_data_struct m_Saved[_LINUX_CAPABILITY_U32S_3] = {};
    bool m_bDropped = false;
};

} // namespace ZorTest
