// The shipped Languages.xml has an English and a German text for every label key the code uses.

#include "SystemPython.h"
#include "WaitLimit.h"

#include <QProcess>

#include <gtest/gtest.h>

TEST(ShippedTextsTest, EveryLabelKeyInTheSourcesHasEnglishAndGermanTexts)
{
    QProcess check;
    check.setProcessChannelMode(QProcess::MergedChannels);
    check.start(QString::fromStdString(ZorTest::systemPython()),
                {QStringLiteral(ZOR_SOURCE_DIR "/scripts/check-label-texts.py"), QStringLiteral(ZOR_SOURCE_DIR)});
    ASSERT_TRUE(check.waitForFinished(ZorTest::s_nWaitLimitMs));
    const QString output = QString::fromUtf8(check.readAll());
    EXPECT_EQ(check.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(check.exitCode(), 0) << output.toStdString();
}
