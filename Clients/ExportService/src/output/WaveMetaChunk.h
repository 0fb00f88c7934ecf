#pragma once

#include "output/OutputEnvironment.h"

#include <Zor/Vyr/SharedPlace.h>
#include <Zor/Vyr/Soap/WebServiceBindings.h>

#include <QString>

#include <functional>

namespace Zor::Vyr
{

// What the merge of a wave file's extended metadata needs of the export worker.
struct WaveMetaInput
{
    // The conversation record from the web service; null when none was received.
    const zor__conversation* conversation = nullptr;
    // The downloaded wave file.
    QString downloadedFile;
    // The conversation's metadata file, and how it is reached (read and written only as the
    // regular file it must be, never through a link).
    QString metadataFile;
    SharedPlace place = SharedPlace::exportFolder();
    // ModelMetaFormat value of the job.
    int metadataFormat = 0;
    // The worker's signal errorOccured.
    std::function<void(const QString& error)> errorOccured;
    // The worker's logger and log header.
    OutputLog log;
    // Set to true when the merge failed on the downloaded file's content (no readable wave file,
    // no "meta" chunk, XML that cannot be read): trying again cannot mend that.
    bool* contentRefused = nullptr;
};

// True for a text conversation or a chat conversation (type CT_CHAT or a chat recording).
bool isTextOrChatConversation(const zor__conversation& conversation);

// Appends the XML of the "meta" chunk of a text or chat conversation's wave file below the root
// element of its XML metadata file, then deletes the wave file. The metadata file is replaced as
// a whole, and the wave file is deleted only once it is; on any failure (reported through
// errorOccured) both files stay as they were. Jobs with CSV metadata keep their wave files.
// True when there was nothing to do or the merge succeeded.
bool writeWaveMetaChunk(const WaveMetaInput& input);

} // namespace Zor::Vyr
