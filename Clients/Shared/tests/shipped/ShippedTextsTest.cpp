// The shipped texts: copied into a data folder that lacks them, from the installation beside the
// program or, for a program in the build tree, from the source tree; never over a file.

#include "FileProbes.h"

#include <Zor/Vyr/ShippedTexts.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using Zor::Vyr::ShippedTexts::Outcome;
namespace ShippedTexts = Zor::Vyr::ShippedTexts;
using ZorTest::contentOf;
using ZorTest::modeOf;
using ZorTest::writeFile;

namespace
{

// A scratch installation (usr/bin, usr/share/zor/ferrow) and an empty data folder.
class ShippedTextsTest : public ::testing::Test
{
protected:
    // Makes neither usr/share/zor/ferrow nor any text: each test puts in what it needs, and an
    // absent folder is a case of its own.
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        ASSERT_TRUE(QDir(m_root.path()).mkpath(QStringLiteral("usr/bin")));
        ASSERT_TRUE(QDir(m_root.path()).mkpath(QStringLiteral("data")));
    }
    // Stands in for the folder of the running program, so the result does not depend on where the
    // test program lies.
    QString programFolder() const { return m_root.filePath(QStringLiteral("usr/bin")); }
    // Gives only the path. Seen from programFolder() it is ../share/zor/ferrow, the way
    // sourceFolders() looks for it.
    QString installed(const QString& name) const
    {
        return m_root.filePath(QStringLiteral("usr/share/zor/ferrow/") + name);
    }
    // Without a name it is the data folder itself, with "Global.xml" it is data/Global.xml.
    QString data(const QString& name = QString()) const
    {
        return m_root.filePath(QStringLiteral("data")) +
               (name.isEmpty() ? QString() : QLatin1Char('/') + name);
    }

    // gtest makes a new fixture for each test, so each starts with an empty root, which is removed
    // with its content afterwards.
    QTemporaryDir m_root;
};

TEST_F(ShippedTextsTest, TheInstallationBesideTheProgramIsLookedInFirstAndTheSourceTreeOnlyFromTheBuildTree)
{
    // The folder is listed although it does not exist in this test: sourceFolders() names where to
    // look, and provide() finds out what is there.
    const QStringList installedOnly = ShippedTexts::sourceFolders(programFolder());
    EXPECT_EQ(installedOnly, QStringList{m_root.filePath(QStringLiteral("usr/share/zor/ferrow"))});

    // This test program lies in the build tree.
    const QStringList fromBuildTree = ShippedTexts::sourceFolders(ShippedTexts::realProgramFolder());
    // Fatal, because the lines below read both entries.
    ASSERT_EQ(fromBuildTree.size(), 2);
    EXPECT_EQ(fromBuildTree.at(0),
              QDir::cleanPath(ShippedTexts::realProgramFolder() + QStringLiteral("/../share/zor/ferrow")));
    // Both sides are resolved, so links and ".." in either spelling do not matter.
    EXPECT_EQ(QDir(fromBuildTree.at(1)).canonicalPath(),
              QDir(QStringLiteral(ZOR_SOURCE_DIR "/Clients/Shared/data")).canonicalPath());
}

TEST_F(ShippedTextsTest, MissingTextsAreCopiedWholeWithTheGroupsAccessAndPresentOnesKept)
{
    ASSERT_TRUE(writeFile(installed(QStringLiteral("Languages.xml")), "<Languages/>\n"));
    // The installation lacks Global.xml: the second folder has it.
    const QString second = m_root.filePath(QStringLiteral("second"));
    ASSERT_TRUE(writeFile(second + QStringLiteral("/Global.xml"), "<Global/>\n"));
    ASSERT_TRUE(writeFile(second + QStringLiteral("/Languages.xml"), "<Other/>\n"));
    // The order decides: the installation comes first and the second folder serves only what is
    // lacking there.
    const QStringList sources = ShippedTexts::sourceFolders(programFolder()) << second;

    const QList<Outcome> outcomes = ShippedTexts::provide(data(), sources);
    // One outcome for each text, Languages.xml before Global.xml, whatever became of it. The
    // checks by index in these tests rely on that order.
    ASSERT_EQ(outcomes.size(), 2);
    EXPECT_EQ(outcomes.at(0).kind, Outcome::Kind::Copied);
    // Both folders have this file and the first one wins, so the content below must be
    // <Languages/> and not <Other/>.
    EXPECT_EQ(outcomes.at(0).source, installed(QStringLiteral("Languages.xml")));
    EXPECT_EQ(outcomes.at(0).message(),
              QStringLiteral("Copied the shipped Languages.xml into the data folder: %1 from %2")
                  .arg(data(QStringLiteral("Languages.xml")), installed(QStringLiteral("Languages.xml"))));
    EXPECT_EQ(outcomes.at(1).kind, Outcome::Kind::Copied);
    EXPECT_EQ(outcomes.at(1).source, second + QStringLiteral("/Global.xml"));
    EXPECT_EQ(contentOf(data(QStringLiteral("Languages.xml"))), "<Languages/>\n");
    EXPECT_EQ(contentOf(data(QStringLiteral("Global.xml"))), "<Global/>\n");
    // 0660 lets owner and group read and write and shuts out all others, whatever access the
    // source file has.
    for (const char* name : {"Languages.xml", "Global.xml"})
        EXPECT_EQ(modeOf(data(QLatin1String(name))), mode_t(0660)) << name;
    // Nothing left beside them.
    EXPECT_EQ(QDir(data()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 2);

    // A file the data folder has (edited there) is never replaced.
    ASSERT_TRUE(writeFile(data(QStringLiteral("Languages.xml")), "<Edited/>\n"));
    // Same sources as before, so only the files now in the data folder can turn Copied into
    // Present.
    for (const Outcome& outcome : ShippedTexts::provide(data(), sources))
    {
        EXPECT_EQ(outcome.kind, Outcome::Kind::Present);
        // A text that is already there gives nothing to report.
        EXPECT_TRUE(outcome.message().isEmpty());
    }
    EXPECT_EQ(contentOf(data(QStringLiteral("Languages.xml"))), "<Edited/>\n");
}

// Covers the two ways a text can stay away: no folder has it, or the data folder cannot take it.
TEST_F(ShippedTextsTest, ATextShippedNowhereIsNamedWithTheFoldersLookedIn)
{
    ASSERT_TRUE(writeFile(installed(QStringLiteral("Global.xml")), "<Global/>\n"));
    const QStringList sources = ShippedTexts::sourceFolders(programFolder());
    const QList<Outcome> outcomes = ShippedTexts::provide(data(), sources);
    ASSERT_EQ(outcomes.size(), 2);
    EXPECT_EQ(outcomes.at(0).kind, Outcome::Kind::Missing);
    EXPECT_EQ(outcomes.at(0).message(),
              QStringLiteral("The data folder has no Languages.xml (%1) and no shipped copy was found in %2")
                  .arg(data(QStringLiteral("Languages.xml")), sources.join(QStringLiteral(", "))));
    EXPECT_FALSE(QFileInfo::exists(data(QStringLiteral("Languages.xml"))));
    // The missing Languages.xml must not keep the text after it from being copied.
    EXPECT_EQ(outcomes.at(1).kind, Outcome::Kind::Copied);

    // A data folder that cannot take the file: the failure and its cause.
    const QList<Outcome> failed =
        ShippedTexts::provide(m_root.filePath(QStringLiteral("no/such/folder")), sources);
    // Only the second outcome is looked at: Global.xml has a source, so its copy is tried and
    // fails at the target, while Languages.xml still has no source.
    EXPECT_EQ(failed.at(1).kind, Outcome::Kind::Failed);
    EXPECT_TRUE(failed.at(1).message().startsWith(QStringLiteral("Cannot copy the shipped Global.xml from ")))
        << failed.at(1).message().toStdString();
    // The system's own text for ENOENT, here because the target folder does not exist; provide()
    // does not make it.
    EXPECT_TRUE(failed.at(1).message().contains(QStringLiteral("No such file or directory")))
        << failed.at(1).message().toStdString();
}

} // namespace
