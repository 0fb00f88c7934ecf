#pragma once

#include <QString>

namespace Zor::Vyr
{

// Where the replay client of an export worker connects, and with which licence.
struct ReplayClientSettings
{
    QString host;
    int port = 0;
    QString licenseId;
    int reconnectAttempts = 5;
};

} // namespace Zor::Vyr
