#pragma once

#include <Zor/Message.h>

namespace Zor
{

class LogFile;

// Asks the "LogPacker" thread to pack the rotated log files of its log file.
class PackMessage : public Message
{
public:
    // A request for In_pFile (id 0x8000).
    explicit PackMessage(LogFile* In_pFile);

    // Runs the packing; handled.
    ProcessResult ProcessDirect(SyncObject* In_pObject) override;

private:
    LogFile* m_pFile;
};

} // namespace Zor
