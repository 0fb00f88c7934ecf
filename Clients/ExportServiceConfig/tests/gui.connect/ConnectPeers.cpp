/*
 * Joins the readable files in list order, each followed by a newline that keeps PEM blocks apart,
 * into the folder's bundle.pem; an unreadable name is skipped.
 */
#include "ConnectPeers.h"

#include <QDir>
#include <QFile>

namespace ConnectTest
{

QString writeBundle(const QString& folder, const QStringList& files)
{
    QByteArray bytes;
    for (const QString& name : files)
    {
        QFile file(name);
        if (file.open(QIODevice::ReadOnly))
            bytes += file.readAll() + '\n';
    }
    const QString path = QDir(folder).absoluteFilePath(QStringLiteral("bundle.pem"));
    QFile out(path);
    out.open(QIODevice::WriteOnly);
    out.write(bytes);
    return path;
}

} // namespace ConnectTest
