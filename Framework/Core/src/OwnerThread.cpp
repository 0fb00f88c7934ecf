/*
 * Runs an event loop for the objects handed to add() and, when the loop ends, deletes them in this
 * same thread.
 */
#include <Zor/Vyr/OwnerThread.h>

#include <Zor/Vyr/CrashHandler.h>

namespace Zor::Vyr
{

OwnerThread::OwnerThread(QObject* parent) : QThread(parent) {}

OwnerThread::~OwnerThread() = default;

void OwnerThread::add(QObject* object)
{
    if (!object)
        return;
    object->moveToThread(this);
    m_objects.append(object);
}

void OwnerThread::run()
{
    prepareThreadForCrashHandler();
    exec();
    // QPointer is null for an object already destroyed elsewhere, so that delete does nothing.
    for (const QPointer<QObject>& object : std::as_const(m_objects))
        delete object.data();
}

} // namespace Zor::Vyr
