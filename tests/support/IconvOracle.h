#pragma once

// iconv as the oracle of a charset: text in the form another program (a Windows tool saving as
// UTF-16) would write it.

#include <QByteArray>
#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

namespace ZorTest
{

// The UTF-8 bytes in the charset as iconv writes them; a missing or failing iconv fails the test.
inline QByteArray iconvFromUtf8(const QByteArray& utf8, const char* charset)
{
    QProcess iconv;
    iconv.start(QStringLiteral("iconv"), {QStringLiteral("-f"), QStringLiteral("UTF-8"), QStringLiteral("-t"),
                                          QLatin1String(charset)});
    if (!iconv.waitForStarted(30000))
    {
        ADD_FAILURE() << "iconv is missing";
        return {};
    }
    iconv.write(utf8);
    iconv.closeWriteChannel();
    if (!iconv.waitForFinished(60000) || iconv.exitCode() != 0)
        ADD_FAILURE() << "iconv failed for " << charset;
    return iconv.readAllStandardOutput();
}

} // namespace ZorTest
