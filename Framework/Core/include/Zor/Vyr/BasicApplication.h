#pragma once

#include <Zor/AutoPointer.h>
#include <Zor/Vyr/Application.h>
#include <Zor/Vyr/CoreExport.h>

namespace Zor
{
class Thread;
} // namespace Zor

namespace Zor::Vyr
{

// An application object with an optional main worker thread of the base library, started by
// init and stopped by close.
class ZOR_CORE_EXPORT BasicApplication : public Application
{
    Q_OBJECT

public:
    // Hands the core application to the base; no main thread yet.
    explicit BasicApplication(QSharedPointer<QCoreApplication> coreApplication);
    // Releases the main thread unless it had to be left running.
    ~BasicApplication() override;

protected:
    // Creates and starts the main thread (when createThread gives one), then the base's init.
    void init() override;
    // Stops the main thread (waiting about 31 s at most), then the base's close.
    void close() override;
    // The program's main worker thread, handing over the reference it was made with; null (the
    // default) for none.
    virtual Zor::Thread* createThread();

private:
    Zor::AutoPointer<Zor::Thread> m_mainThread;
    bool m_terminated = false;
};

} // namespace Zor::Vyr
