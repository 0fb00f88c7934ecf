#include <Zor/Vyr/BorrowerThread.h>

#include <Zor/Vyr/CrashHandler.h>

namespace Zor::Vyr
{

BorrowerThread::BorrowerThread() : QThread(nullptr) {}

BorrowerThread::~BorrowerThread() = default;

void BorrowerThread::add(QObject* object)
{
    if (!object)
        return;
    QThread* former = object->thread();
    object->moveToThread(this);
    m_borrowed.append(qMakePair(QPointer<QObject>(object), QPointer<QThread>(former)));
}

void BorrowerThread::run()
{
    prepareThreadForCrashHandler();
    exec();
    for (const auto& entry : std::as_const(m_borrowed))
    {
        // A former thread that no longer exists leaves the object without thread, so that
        // any thread may pull it.
        if (QObject* object = entry.first.data())
            object->moveToThread(entry.second.data());
    }
}

} // namespace Zor::Vyr
