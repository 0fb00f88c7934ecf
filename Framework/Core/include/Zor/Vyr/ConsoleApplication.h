#pragma once

#include <Zor/Vyr/BasicApplication.h>
#include <Zor/Vyr/CoreExport.h>

namespace Zor::Vyr
{

// The application object a console program (which may also run as a service) instantiates:
// it creates the program's guarded Qt core application from the command line.
class ZOR_CORE_EXPORT ConsoleApplication : public BasicApplication
{
    Q_OBJECT

public:
    // Creates the core application from the arguments and hands it to the bases.
    ConsoleApplication(int argc, char** argv);
    // Destroys the object; the core application goes with its last holder.
    ~ConsoleApplication() override;

private:
    // Kept here because the core application refers to it for its whole life.
    int m_argc;
};

} // namespace Zor::Vyr
