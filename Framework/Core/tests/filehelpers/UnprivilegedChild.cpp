#include "UnprivilegedChild.h"

#include "CapturedLog.h"

#include <Zor/Vyr/FileHelpers.h>

#include <QFileInfo>
#include <QProcess>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace ZorTest
{

int runUnprivilegedChild(const char* name, int argc, char** argv)
{
    const std::string which(name);
    auto arg = [&](int index) { return index < argc ? QString::fromLocal8Bit(argv[index]) : QString(); };
    bool result = false;
    std::vector<std::string> lines;
    {
        CapturedLog log;
        if (which == "isReadable")
            result = Zor::Vyr::isReadable(arg(0));
        else if (which == "allowRW")
            result = Zor::Vyr::doesDirectoryAllowRW(arg(0));
        else if (which == "allowRWD")
            result = Zor::Vyr::doesDirectoryAllowRWD(arg(0));
        else if (which == "move")
            result = Zor::Vyr::MoveFileW(arg(0), arg(1));
        else if (which == "delete")
            result = Zor::Vyr::_deleteFile(arg(0));
        else if (which == "write")
        {
            // Makes a file owned by this user, so that the parent can move it.
            FILE* file = std::fopen(argv[0], "w");
            result = file && std::fputs(argv[1], file) >= 0 && std::fclose(file) == 0;
        }
        else
            return 2;
        lines = log.lines();
    }
    std::printf("result=%d\n", result ? 1 : 0);
    for (const std::string& line : lines)
        std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    return 0;
}

ChildOutput runAsNobody(const QString& name, const QStringList& arguments)
{
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    QStringList words{QStringLiteral("--fs-child=") + name};
    words += arguments;
    QProcess child;
    if (::geteuid() == 0)
    {
        words.prepend(self);
        words = QStringList{QStringLiteral("--reuid=%1").arg(s_nNobody),
                            QStringLiteral("--regid=%1").arg(s_nNobody), QStringLiteral("--clear-groups")} +
                words;
        child.start(QStringLiteral("setpriv"), words);
    }
    else
        child.start(self, words);
    ChildOutput result;
    if (!child.waitForFinished(30000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
    {
        result.output = QString::fromUtf8(child.readAllStandardError());
        return result;
    }
    result.output = QString::fromUtf8(child.readAllStandardOutput());
    result.ran = true;
    result.result = result.output.startsWith(QStringLiteral("result=1"));
    return result;
}

} // namespace ZorTest
