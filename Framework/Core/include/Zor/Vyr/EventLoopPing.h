#pragma once

#include <Zor/Vyr/CoreExport.h>

#include <QObject>
#include <QString>

namespace Zor::Vyr
{

// Writes "[EventLoopPing] <name> is alive!" at once and then at every interval for as long
// as it lives and its thread's event loop runs.
class ZOR_CORE_EXPORT EventLoopPing : public QObject
{
    Q_OBJECT

public:
    // Stores name and interval (ms) and writes the first line at once.
    EventLoopPing(const QString& name, int interval);

private slots:
    void speak();

private:
    QString m_name;
    int m_interval;
};

} // namespace Zor::Vyr
