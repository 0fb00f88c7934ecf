#pragma once

#include "WaitLimit.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

namespace ZorTest
{

// Drives modal widgets (dialogs, the colour dialog) while the code under test sits in their exec.
class ModalDriver
{
public:
    // From the event loop, waits for the active modal widget to be a T and runs drive on it. When
    // none comes within the limit the test fails and whatever modal widget is open is rejected, so
    // the test never hangs. Call it before the code that opens the widget.
    template <class T>
    static void whenShown(std::function<void(T*)> drive, int limitMs = s_nWaitLimitMs)
    {
        auto* timer = new QTimer(pendingDrivers());
        auto clock = std::make_shared<QElapsedTimer>();
        clock->start();
        QObject::connect(timer, &QTimer::timeout, timer,
                         [timer, clock, drive = std::move(drive), limitMs]()
                         {
                             QWidget* modal = QApplication::activeModalWidget();
                             if (T* widget = dynamic_cast<T*>(modal))
                             {
                                 timer->stop();
                                 timer->deleteLater();
                                 drive(widget);
                                 return;
                             }
                             if (clock->elapsed() > limitMs)
                             {
                                 timer->stop();
                                 timer->deleteLater();
                                 ADD_FAILURE() << "no modal widget of the expected class appeared";
                                 if (auto* dialog = qobject_cast<QDialog*>(modal))
                                     dialog->reject();
                             }
                         });
        timer->start(10);
    }

    // Processes events until the active modal widget is a T; null after the limit.
    template <class T>
    static T* waitFor(int limitMs = s_nWaitLimitMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < limitMs)
        {
            if (T* widget = dynamic_cast<T*>(QApplication::activeModalWidget()))
                return widget;
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return nullptr;
    }

    // The parent of the drivers still waiting; the test main deletes them when a test ends, so
    // that none of them acts in a later test.
    static QObject* pendingDrivers()
    {
        static QObject* s_pending = new QObject(qApp);
        return s_pending;
    }

    // The child of the given class and object name; fails the test when there is none.
    template <class T>
    static T* child(QObject* parent, const QString& name)
    {
        T* found = parent->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << "no child named " << name.toStdString();
        return found;
    }
};

} // namespace ZorTest
