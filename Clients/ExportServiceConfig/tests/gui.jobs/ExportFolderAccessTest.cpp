// Export folders the service can write. Installed, the service runs under the account that owns
// the data folder; here the data folder is handed to another account (the tests run as root), and
// a child process switched to that account is the oracle of what it can write.

#include "GuiTestEnvironment.h"
#include "MainWindowFixture.h"
#include "MessageBoxSeam.h"
#include "SystemPython.h"

#include "jobs/JobWidget.h"
#include "window/JobTabWidget.h"

#include <Zor/Vyr/LanguageTable.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Zor::Vyr;
using namespace ZorTest;

namespace
{

// An account and group no name stands for on this machine (whatever accounts and groups it has).
uid_t freeAccountId()
{
    uid_t id = 4242;
    while (::getpwuid(id) || ::getgrgid(id))
        ++id;
    return id;
}
const uid_t s_nService = freeAccountId();

class ExportFolderAccess : public testing::Test
{
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "handing the data folder to another account needs root";
        const QString data = GuiTestEnvironment::dataFolder();
        QDir().mkpath(data);
        ASSERT_EQ(::chown(QFile::encodeName(data).constData(), s_nService, s_nService), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(data).constData(), 02770), 0);
        // The way down to it, as to /var/lib: every account may pass.
        for (QString folder = QFileInfo(data).path(); folder != QLatin1String("/");
             folder = QFileInfo(folder).path())
        {
            struct stat status
            {
            };
            ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &status), 0);
            if (!(status.st_mode & S_IXOTH))
                ::chmod(QFile::encodeName(folder).constData(), (status.st_mode & 07777) | S_IXGRP | S_IXOTH);
        }
    }

    // Whether the service's account, with its umask, can make a file in the folder (making the
    // folders still missing first).
    static bool serviceCanWrite(const QString& folder)
    {
        QProcess child;
        child.start(QString::fromStdString(systemPython()),
                    {"-c",
                     "import os, sys\n"
                     "os.setgroups([]); os.setgid(int(sys.argv[1])); os.setuid(int(sys.argv[1])); "
                     "os.umask(0o007)\n"
                     "try:\n"
                     "    os.makedirs(sys.argv[2], exist_ok=True)\n"
                     "    probe = os.path.join(sys.argv[2], '.probe')\n"
                     "    open(probe, 'w').close(); os.remove(probe)\n"
                     "except OSError as error:\n"
                     "    print(error); sys.exit(1)\n",
                     QString::number(s_nService), folder});
        EXPECT_TRUE(child.waitForFinished(60000));
        return child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    }

    JobWidget* jobAt(FerrowConfigGUI& window, int index)
    {
        return qobject_cast<JobWidget*>(window.findChild<JobTabWidget*>("JobTabs")->widget(index));
    }
};

TEST_F(ExportFolderAccess, ANewJobsFolderIsOneTheServiceCanWrite)
{
    auto window = openMainWindow();
    // No configuration at start: the reading after the login made the first job.
    JobWidget* job = jobAt(*window, 0);
    ASSERT_NE(job, nullptr);
    const QString folder = job->findChild<QLineEdit*>("ExportPath")->text();
    EXPECT_TRUE(folder.startsWith(GuiTestEnvironment::dataFolder() + "/")) << folder.toStdString();
    struct stat status
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &status), 0) << folder.toStdString();
    EXPECT_EQ(status.st_mode & 07777, 02770u);
    // The data folder's group, whichever groups the machine has by name.
    EXPECT_EQ(status.st_gid, s_nService);
    EXPECT_TRUE(serviceCanWrite(folder));
    // Nothing to warn about in what the program proposed.
    EXPECT_TRUE(MessageBoxSeam::boxes().isEmpty());
}

TEST_F(ExportFolderAccess, SavingALocalFolderTheServiceCannotWriteWarns)
{
    auto window = openMainWindow();
    JobWidget* job = jobAt(*window, 0);
    ASSERT_NE(job, nullptr);
    auto* exportPath = job->findChild<QLineEdit*>("ExportPath");
    // The desktop user's own folder, as a folder dialog gives it: closed to the service.
    const QString closed = GuiTestEnvironment::testFolder() + "/home/Documents/calls";
    QDir().mkpath(closed);
    ASSERT_FALSE(serviceCanWrite(closed));
    const QString open = GuiTestEnvironment::dataFolder() + "/Export/calls/new";
    // Columns: the folder, whether the save warns.
    const std::pair<QString, bool> rows[] = {{closed, true}, {open, false}, {closed + "/missing", true}};
    for (const auto& [folder, warns] : rows)
    {
        exportPath->setText(folder);
        MessageBoxSeam::reset();
        window->findChild<QPushButton*>("SaveJob")->click();
        QList<MessageBoxSeam::Shown> warnings;
        for (const auto& box : MessageBoxSeam::boxes())
            if (box.icon == QMessageBox::Warning)
                warnings.append(box);
        EXPECT_FALSE(job->hasChanges()) << "saved all the same";
        ASSERT_EQ(warnings.size(), warns ? 1 : 0) << folder.toStdString();
        if (warns)
        {
            EXPECT_EQ(warnings.first().text, labelText("messageFRWConfigurationExportFolderNotWritable")
                                                 .arg(folder, QString::number(s_nService)));
        }
        EXPECT_EQ(serviceCanWrite(folder), !warns) << folder.toStdString();
    }
}

} // namespace
