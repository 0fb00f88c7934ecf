#pragma once

#include <Zor/Vyr/CoreExport.h>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QThread>

namespace Zor::Vyr
{

// A thread that takes objects into its event loop and deletes them, in the order added, in
// its own thread when the loop has ended.
class ZOR_CORE_EXPORT OwnerThread : public QThread
{
public:
    // A thread with the given parent and no objects.
    explicit OwnerThread(QObject* parent = nullptr);
    // Releases the list; the objects were deleted when run ended.
    ~OwnerThread() override;

    // Moves the object into this thread (call from the object's current thread) and keeps it.
    void add(QObject* object);

protected:
    // Runs the event loop, then deletes the objects in the order added.
    void run() override;

private:
    // Guarded pointers: an object deleted earlier (deleteLater, its parent) is skipped.
    QList<QPointer<QObject>> m_objects;
};

} // namespace Zor::Vyr
