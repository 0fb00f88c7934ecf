#pragma once

#include <Zor/Vyr/ConsoleApplication.h>

#include <QPointer>
#include <QThread>

// A small program on the framework: it runs until a signal (or a failure) ends it, and can
// make a worker thread's slot throw, to show how the framework starts, runs and ends.
class DemoApplication : public Zor::Vyr::ConsoleApplication
{
    Q_OBJECT

public:
    // The application with its own parameter --throw/-t.
    DemoApplication(int argc, char** argv);
    // Stops the worker thread if close did not.
    ~DemoApplication() override;

protected:
    // Logs "demo init" and, when asked, lets the worker's slot throw.
    void init() override;
    // Logs "demo close" and stops the worker thread.
    void close() override;
    // The folder the program was started in (not the program folder), unless the setup file
    // names a data folder.
    QString defaultWorkingDirectory() override;
    // The folder the program was started in.
    QString defaultPIDFileDirectory() override;

private slots:
    // The --throw parameter: "zor", "std" or "int".
    Zor::Vyr::Parameter::ProcessState setThrowKind(const QVariant& value);

private:
    void stopWorker();

    QString m_startFolder;
    QString m_throwKind;
    QThread* m_workerThread = nullptr;
};

// The worker whose slot throws.
class ThrowingWorker : public QObject
{
    Q_OBJECT

public slots:
    // Throws an exception of the kind.
    void onThrow(const QString& kind);
};
