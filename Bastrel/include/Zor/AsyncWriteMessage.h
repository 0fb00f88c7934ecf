#pragma once

#include <Zor/Message.h>

namespace Zor
{

class LogFile;

// Makes the "LogWriter" thread write the queued lines of its log file until it is stopped.
class AsyncWriteMessage : public Message
{
public:
    // A writing job for In_pFile (id 0x8000).
    explicit AsyncWriteMessage(LogFile* In_pFile);

    // Runs the writing loop; handled.
    ProcessResult ProcessDirect(SyncObject* In_pObject) override;

private:
    LogFile* m_pFile;
};

} // namespace Zor
