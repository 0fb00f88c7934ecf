#pragma once

#include <Zor/Vyr/CoreExport.h>

#include <functional>

namespace Zor::Vyr
{

// Runs a clean-up function when the scope ends, unless finished() was called.
class ZOR_CORE_EXPORT ScopeGuard
{
public:
    // A guard that will run the function.
    explicit ScopeGuard(std::function<void(void)> function) : m_function(std::move(function)) {}
    // Copies the function and the finished state.
    ScopeGuard(const ScopeGuard& other) = default;
    // Runs the function unless finished() was called.
    ~ScopeGuard()
    {
        if (!m_finished && m_function)
            m_function();
    }

    ScopeGuard& operator=(const ScopeGuard&) = delete;

    // The clean-up is no longer wanted.
    void finished() { m_finished = true; }

private:
    std::function<void(void)> m_function;
    bool m_finished = false;
};

} // namespace Zor::Vyr
