#pragma once

#include <Zor/Vyr/CoreExport.h>

#include <QCoreApplication>

namespace Zor::Vyr
{

// The program's Qt core application. It guards every Qt event handler of every thread: an
// exception that escapes one is logged and ends the program in order instead of tearing the
// process down.
class ZOR_CORE_EXPORT XCoreApplication : public QCoreApplication
{
    Q_OBJECT

public:
    // The core application over the program's arguments (argc must outlive the object).
    XCoreApplication(int& argc, char** argv);

    // Delivers the event; an exception from the handler is logged, the application asked to
    // quit with a failure code, and false returned.
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace Zor::Vyr
