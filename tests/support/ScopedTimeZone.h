#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

namespace Zor::Testing
{

// Sets TZ for glibc's own conversions (the oracle of the time tests) and puts it back, re-read,
// when the scope ends.
class ScopedTimeZone
{
public:
    explicit ScopedTimeZone(const char* In_pZone)
    {
        const char* old = getenv("TZ");
        m_bHadOld = old != nullptr;
        if (old)
            m_sOld = old;
        setenv("TZ", In_pZone, 1);
        tzset();
    }
    ~ScopedTimeZone()
    {
        if (m_bHadOld)
            setenv("TZ", m_sOld.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    bool m_bHadOld = false;
    std::string m_sOld;
};

} // namespace Zor::Testing
