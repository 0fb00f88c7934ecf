#include "Screenshot.h"

#include <QDir>
#include <QPixmap>
#include <QWidget>

namespace ZorTest
{

bool saveScreenshot(QWidget* widget, const QString& name)
{
    const QString folder = qEnvironmentVariable("ZOR_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return true;
    QDir().mkpath(folder);
    return widget->grab().save(QDir(folder).absoluteFilePath(name + QStringLiteral(".png")), "PNG");
}

} // namespace ZorTest
