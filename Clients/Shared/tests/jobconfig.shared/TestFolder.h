#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace ZorTest
{

// A scratch folder of one test, removed with it.
class TestFolder
{
public:
    TestFolder() : m_dir(QDir::tempPath() + QStringLiteral("/zor-jobconfig-XXXXXX")) {}
    bool isValid() const { return m_dir.isValid(); }
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QString path() const { return m_dir.path(); }

    // Writes the bytes as the file, with the permission bits.
    bool write(const QString& name, const QByteArray& bytes, mode_t mode = 0640) const
    {
        QFile file(path(name));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            return false;
        file.close();
        return ::chmod(QFile::encodeName(path(name)).constData(), mode) == 0;
    }
    QByteArray read(const QString& name) const
    {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QTemporaryDir m_dir;
};

} // namespace ZorTest
