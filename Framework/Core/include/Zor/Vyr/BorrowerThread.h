#pragma once

#include <Zor/Vyr/CoreExport.h>

#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QThread>

namespace Zor::Vyr
{

// A thread that borrows objects for its event loop and moves each back to the thread it came
// from when the loop has ended.
class ZOR_CORE_EXPORT BorrowerThread : public QThread
{
public:
    // A thread without parent and without objects.
    BorrowerThread();
    // Releases the list only.
    ~BorrowerThread() override;

    // Records the object's current thread, then moves the object into this thread (call from
    // the object's current thread).
    void add(QObject* object);

protected:
    // Runs the event loop, then gives every object back, in the order added.
    void run() override;

private:
    QList<QPair<QPointer<QObject>, QPointer<QThread>>> m_borrowed;
};

} // namespace Zor::Vyr
