/*
 * Checks the common data folder: its default, and how the ZOR_COMMON_APPDATA variable replaces it
 * for both the folder and the program folders below it.
 */
#include <Zor/Vyr/CommonAppData.h>

#include <QDir>
#include <QtGlobal>

#include <gtest/gtest.h>

namespace
{

using Zor::Vyr::CommonAppData;

TEST(CommonAppData, DefaultAndEnvironmentOverride)
{
    // A null array means the variable was unset, which the end of the test restores differently
    // from a variable set to nothing.
    const QByteArray saved = qgetenv("ZOR_COMMON_APPDATA");
    qunsetenv("ZOR_COMMON_APPDATA");
    EXPECT_EQ(CommonAppData::path(), QLatin1String("/var/lib/zor"));
    EXPECT_EQ(CommonAppData::programPath(), QLatin1String("/var/lib/zor/ferrow"));

    // The slash at the end must not appear in the resulting path.
    qputenv("ZOR_COMMON_APPDATA", "/tmp/zor-test/appdata/");
    EXPECT_EQ(CommonAppData::path(), QLatin1String("/tmp/zor-test/appdata"));
    EXPECT_EQ(CommonAppData::programPath(QStringLiteral("other")),
              QLatin1String("/tmp/zor-test/appdata/other"));

    // A relative folder is taken in the current folder.
    qputenv("ZOR_COMMON_APPDATA", "rel");
    EXPECT_EQ(CommonAppData::path(), QDir::current().absoluteFilePath(QStringLiteral("rel")));

    if (saved.isNull())
        qunsetenv("ZOR_COMMON_APPDATA");
    else
        qputenv("ZOR_COMMON_APPDATA", saved);
}

} // namespace
