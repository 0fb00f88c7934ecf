#pragma once

#include "GuiTestEnvironment.h"

#include <Zor/Vyr/LanguageTable.h>

#include <QDir>
#include <QFile>
#include <QList>
#include <QStringList>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

namespace ZorTest
{

// The framework's fake systemctl and this program's fake pkexec, each steered by files in a
// folder of the test (see the scripts for the files).
class ServiceFakes
{
public:
    ServiceFakes() : m_folder(GuiTestEnvironment::testFolder() + QStringLiteral("/fakes"))
    {
        QDir().mkpath(m_folder);
        qputenv("FAKE_SYSTEMCTL_DIR", QFile::encodeName(m_folder));
        qputenv("FAKE_PKEXEC_DIR", QFile::encodeName(m_folder));
        qputenv("ZOR_SYSTEMCTL", ZOR_SOURCE_DIR "/Framework/Core/tests/data/app/fake-systemctl.sh");
        qputenv("ZOR_PKEXEC", ZOR_TEST_DATA_DIR "/fake-pkexec.sh");
    }
    ~ServiceFakes()
    {
        for (const char* name : {"FAKE_SYSTEMCTL_DIR", "FAKE_PKEXEC_DIR", "ZOR_SYSTEMCTL", "ZOR_PKEXEC"})
            qunsetenv(name);
    }

    static QString systemctl()
    {
        return QStringLiteral(ZOR_SOURCE_DIR "/Framework/Core/tests/data/app/fake-systemctl.sh");
    }

    // The answers of `systemctl show`, one "LoadState ActiveState SubState" line each; the last
    // one answers every later call.
    void states(const QStringList& lines) const
    {
        write(QStringLiteral("states"), lines.join('\n').toUtf8() + '\n');
    }
    // Exit code and standard error of systemctl start and stop.
    void control(int exitCode, const QByteArray& error) const
    {
        write(QStringLiteral("control.rc"), QByteArray::number(exitCode));
        write(QStringLiteral("control.err"), error);
    }
    // pkexec's exit code and message instead of running the program.
    void pkexecFails(int exitCode, const QByteArray& error) const
    {
        write(QStringLiteral("rc"), QByteArray::number(exitCode));
        write(QStringLiteral("err"), error);
    }
    QStringList systemctlCalls() const { return lines(QStringLiteral("calls.log")); }
    QStringList pkexecCalls() const { return lines(QStringLiteral("pkexec.log")); }
    // Forgets the calls so far.
    void clearCalls() const
    {
        QFile::remove(m_folder + QStringLiteral("/calls.log"));
        QFile::remove(m_folder + QStringLiteral("/pkexec.log"));
    }
    // From now on systemctl waits as long as the file "hang" exists, then answers as the fake
    // does; each run first adds its process id to "hung.pids".
    void hangSystemctl() const
    {
        const QString slow = m_folder + QStringLiteral("/slow-systemctl.sh");
        write(QStringLiteral("slow-systemctl.sh"),
              "#!/bin/sh\necho $$ >> \"$FAKE_SYSTEMCTL_DIR/hung.pids\"\n"
              "while [ -e \"$FAKE_SYSTEMCTL_DIR/hang\" ]; do sleep 0.05; done\nexec \"" +
                  QFile::encodeName(systemctl()) + "\" \"$@\"\n");
        QFile::setPermissions(slow, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        write(QStringLiteral("hang"), QByteArray());
        qputenv("ZOR_SYSTEMCTL", QFile::encodeName(slow));
    }
    // Lets the waiting systemctl runs answer.
    void releaseSystemctl() const { QFile::remove(m_folder + QStringLiteral("/hang")); }
    // The process ids of the systemctl runs that waited, oldest first.
    QList<qint64> hungPids() const
    {
        QList<qint64> pids;
        for (const QString& line : lines(QStringLiteral("hung.pids")))
            pids.append(line.toLongLong());
        return pids;
    }

    // The calls other than `show`.
    QStringList controlCalls() const
    {
        QStringList calls = systemctlCalls();
        calls.removeIf([](const QString& call) { return call.startsWith(QLatin1String("show ")); });
        return calls;
    }

private:
    void write(const QString& name, const QByteArray& content) const
    {
        QFile file(m_folder + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }
    QStringList lines(const QString& name) const
    {
        QFile file(m_folder + QLatin1Char('/') + name);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    QString m_folder;
};

// True when the process has ended and been reaped.
inline bool processGone(qint64 pid)
{
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

// English and German texts of the service page's keys.
inline void useServiceTexts(const QString& language)
{
    Zor::Vyr::LanguageMap english{
        {QStringLiteral("labelFRWConfigurationApplicationName"), QStringLiteral("Zor Ferrow Configuration")},
        {QStringLiteral("labelFRWConfigurationServiceStatus"), QStringLiteral("Service status: %1")},
        {QStringLiteral("labelFRWConfigurationServiceStatusStopped"), QStringLiteral("stopped")},
        {QStringLiteral("labelFRWConfigurationServiceStatusStarting"), QStringLiteral("starting")},
        {QStringLiteral("labelFRWConfigurationServiceStatusStopping"), QStringLiteral("stopping")},
        {QStringLiteral("labelFRWConfigurationServiceStatusStarted"), QStringLiteral("started")},
        {QStringLiteral("messageFRWConfigurationAdministratorPermission"),
         QStringLiteral("This needs administrator rights.%1Run it as an administrator?")},
        {QStringLiteral("messageFRWConfigurationAdministratorPermissionFailed"),
         QStringLiteral("It could not run as an administrator.%1%2")},
    };
    Zor::Vyr::LanguageMap german{
        {QStringLiteral("labelFRWConfigurationServiceStatus"), QStringLiteral("Dienststatus: %1")},
        {QStringLiteral("labelFRWConfigurationServiceStatusStarted"), QStringLiteral("gestartet")},
        {QStringLiteral("labelFRWConfigurationServiceStatusStopped"), QStringLiteral("angehalten")},
    };
    Zor::Vyr::setLanguageTable({{QStringLiteral("en_US"), english}, {QStringLiteral("de_DE"), german}});
    Zor::Vyr::setCurrentLanguage(language);
}

} // namespace ZorTest
