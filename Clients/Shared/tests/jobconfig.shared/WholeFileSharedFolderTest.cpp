// Whole-file writes in a folder its group shares: a link, a FIFO or a folder that a member put
// under the name (or in place of a folder between the base and the file) is refused in words and
// left as it is, and nothing it points to is written, made or given rights; a file written there
// gets the folder's group and the group's rights.

#include "TestFolder.h"

#include <Zor/Vyr/WholeFile.h>

#include <QDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using Zor::Vyr::SharedPlace;

namespace WholeFileSharedFolderTest
{

// A group no account of a test machine has; without root the process's own group.
gid_t sharedGroup()
{
    return ::geteuid() == 0 ? gid_t(43100) : ::getegid();
}

struct Status
{
    uid_t uid = 0;
    gid_t gid = 0;
    mode_t mode = 0;
    bool operator==(const Status& other) const = default;
};

Status statusOf(const QString& path)
{
    struct stat info = {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return {info.st_uid, info.st_gid, static_cast<mode_t>(info.st_mode & 07777)};
}

enum class Planted
{
    LinkToFile,
    LinkToMissing,
    Fifo,
    Folder,
    FolderLinkOnTheWay,
};

struct Case
{
    const char* title;
    Planted planted;
    // The file written, below the shared folder.
    const char* name;
    // What the error says after the path of `refused` (below the shared folder).
    const char* refused;
    const char* reason;
    bool withBase = true;
};

const Case s_cases[] = {
    {"link to a root-only file", Planted::LinkToFile, "Config.xml", "Config.xml",
     " is a symbolic link; files in the export folder are never reached through a link"},
    {"link to a missing name", Planted::LinkToMissing, "Config.xml", "Config.xml",
     " is a symbolic link; files in the export folder are never reached through a link"},
    {"FIFO", Planted::Fifo, "Config.xml", "Config.xml",
     " is not a regular file (a FIFO, a socket or a device); only regular files are written in the export "
     "folder"},
    {"folder", Planted::Folder, "Config.xml", "Config.xml", " is a folder where a file should be"},
    {"link in place of a folder below the base", Planted::FolderLinkOnTheWay, "2024/x.xml", "2024",
     " is a symbolic link; folders in the export folder are never reached through a link"},
    {"link, without a base: the data folder's words", Planted::LinkToFile, "Config.xml", "Config.xml",
     " is a symbolic link; files in the data folder are never reached through a link", false},
};

class WholeFileInSharedFolder : public ::testing::TestWithParam<Case>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        m_shared = m_root.path(QStringLiteral("shared"));
        m_private = m_root.path(QStringLiteral("private"));
        for (const auto& [folder, mode] :
             {std::pair{m_shared, mode_t(02770)}, std::pair{m_private, mode_t(0700)}})
        {
            ASSERT_TRUE(QDir().mkdir(folder));
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), mode), 0);
        }
        ASSERT_EQ(::chown(QFile::encodeName(m_shared).constData(), static_cast<uid_t>(-1), sharedGroup()), 0)
            << std::strerror(errno);
        ASSERT_TRUE(m_root.write(QStringLiteral("private/secret"), "secret\n", 0600));
        m_secret = statusOf(m_root.path(QStringLiteral("private/secret")));
    }

    QString shared(const QString& name) const { return m_shared + QLatin1Char('/') + name; }

    ZorTest::TestFolder m_root;
    QString m_shared;
    QString m_private;
    Status m_secret;
};

TEST_P(WholeFileInSharedFolder, WhatAMemberPutThereIsRefusedInWordsAndLeftAsItIs)
{
    const Case& c = GetParam();
    const QString name = QString::fromLatin1(c.name);
    const QString missing = m_private + QStringLiteral("/missing");
    const QByteArray planted = QFile::encodeName(shared(QString::fromLatin1(c.refused)));
    switch (c.planted)
    {
    case Planted::LinkToFile:
        ASSERT_EQ(::symlink(QFile::encodeName(m_private + QStringLiteral("/secret")).constData(), planted),
                  0);
        break;
    case Planted::LinkToMissing:
        ASSERT_EQ(::symlink(QFile::encodeName(missing).constData(), planted), 0);
        break;
    case Planted::Fifo:
        ASSERT_EQ(::mkfifo(planted.constData(), 0666), 0);
        break;
    case Planted::Folder:
        ASSERT_EQ(::mkdir(planted.constData(), 0770), 0);
        break;
    case Planted::FolderLinkOnTheWay:
        ASSERT_EQ(::symlink(QFile::encodeName(m_private).constData(), planted), 0);
        break;
    }
    const Status before = statusOf(QString::fromLocal8Bit(planted));
    const SharedPlace place = c.withBase ? SharedPlace::exportFolder(m_shared) : SharedPlace();

    QString error;
    EXPECT_FALSE(
        Zor::Vyr::writeWholeFile(shared(name), "written", &error, Zor::Vyr::WholeFileSync::Now, place));
    const QString expected = shared(QString::fromLatin1(c.refused)) + QLatin1String(c.reason);
    EXPECT_EQ(error, expected);
    // A new file of the data folder (its own folder taken as given) refuses the same.
    if (c.planted != Planted::FolderLinkOnTheWay)
    {
        bool existed = true;
        EXPECT_FALSE(Zor::Vyr::createWholeFile(shared(name), "written", &error, &existed));
        EXPECT_FALSE(existed);
        EXPECT_EQ(error,
                  QString(expected).replace(QLatin1String("export folder"), QLatin1String("data folder")));
    }

    // The planted item and what it points to stay as they were; nothing is made anywhere.
    EXPECT_EQ(statusOf(QString::fromLocal8Bit(planted)), before);
    EXPECT_EQ(statusOf(m_private + QStringLiteral("/secret")), m_secret);
    EXPECT_EQ(m_root.read(QStringLiteral("private/secret")), QByteArray("secret\n"));
    EXPECT_FALSE(QFileInfo::exists(missing));
    EXPECT_EQ(QDir(m_private).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("secret")});
    EXPECT_EQ(QDir(m_shared).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{QString::fromLocal8Bit(planted).section(QLatin1Char('/'), -1)});
}

INSTANTIATE_TEST_SUITE_P(Planted, WholeFileInSharedFolder, ::testing::ValuesIn(s_cases),
                         [](const ::testing::TestParamInfo<Case>& info)
                         { return "Case" + std::to_string(info.index); });

TEST_F(WholeFileInSharedFolder, AFileWrittenThereGetsTheFoldersGroupAndRights)
{
    // Made by another writer under umask 077, its group the writer's own.
    ASSERT_TRUE(m_root.write(QStringLiteral("shared/Config.xml"), "old", 0600));
    ASSERT_EQ(::chown(QFile::encodeName(shared(QStringLiteral("Config.xml"))).constData(),
                      static_cast<uid_t>(-1), ::getegid()),
              0);
    ASSERT_TRUE(QDir(m_shared).mkdir(QStringLiteral("2024")));
    ASSERT_EQ(::chmod(QFile::encodeName(shared(QStringLiteral("2024"))).constData(), 02770), 0);
    const mode_t mask = ::umask(077);
    QString error;
    const bool replaced =
        Zor::Vyr::writeWholeFile(shared(QStringLiteral("Config.xml")), "new", &error,
                                 Zor::Vyr::WholeFileSync::Now, SharedPlace::exportFolder(m_shared));
    const bool made =
        Zor::Vyr::writeWholeFile(shared(QStringLiteral("2024/x.xml")), "made", &error,
                                 Zor::Vyr::WholeFileSync::Now, SharedPlace::exportFolder(m_shared));
    ::umask(mask);
    ASSERT_TRUE(replaced && made) << error.toStdString();
    for (const QString& name : {QStringLiteral("Config.xml"), QStringLiteral("2024/x.xml")})
    {
        const Status status = statusOf(shared(name));
        EXPECT_EQ(status.gid, sharedGroup()) << name.toStdString();
        EXPECT_EQ(status.mode, mode_t(0660)) << name.toStdString();
    }
    EXPECT_EQ(m_root.read(QStringLiteral("shared/Config.xml")), QByteArray("new"));
}

} // namespace WholeFileSharedFolderTest
