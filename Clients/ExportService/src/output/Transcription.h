#pragma once

#include "output/FieldValues.h"
#include "output/OutputEnvironment.h"
#include "output/XmlText.h"

#include <Zor/Section.h>
#include <Zor/Vyr/SharedPlace.h>
#include <Zor/Vyr/Soap/WebServiceBindings.h>

#include <QString>

#include <functional>

namespace Zor::Vyr
{

class SoapSession;

// How the transcription's times are written.
struct TranscriptionFormat
{
    // MetadataFormat is Structured: absolute times as ISO 8601 text.
    bool structured = false;
    // The worker's dateTimeFormat, for the absolute times of the other layouts.
    QString dateTimeFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ss");
    // The time settings (time zone, offset).
    TimeSettings time;
    // FerrowConfig/TimeFormat: pattern of the clock times of a content's start and end.
    QString clockFormat = QStringLiteral("hh:mm:ss.zzz");
};

// The conversation's transcription added to its XML metadata file: the tree made of the web
// service's transcription result, the file written from a tree, and the read-modify-write of
// the metadata file.
class Transcription
{
public:
    // The "Transcription" tree of the result (leaves hold their text in the value "Value").
    // Texts XML 1.0 cannot carry become U+FFFD, counted in `guard`.
    static Zor::Section buildTranscriptionDocument(const zor__zefTranscriptionResult& result,
                                                   const TranscriptionFormat& format, XmlTextGuard& guard);

    // Writes the tree as an XML file (declaration, elements with their values as attributes,
    // text without blank-only runs, indented by four blanks), as a whole new file. False with
    // the reason in `error` when the tree cannot be written or the file cannot be replaced (also
    // a link or anything but a regular file under its name, reached as the place says).
    static bool writeXmlDocument(const QString& path, const Zor::Section& document, QString* error = nullptr,
                                 XmlTextGuard* guard = nullptr,
                                 const SharedPlace& place = SharedPlace::exportFolder());

    // Adds the transcription tree as the last child of the metadata file's root ("conversation"
    // for the structured layout, else "Metadata") and writes the file again. A file that cannot
    // be read back (it is read, like written, only as a regular file), or has no such root, is
    // left as it is: false with the reason in `error`.
    static bool appendToMetadataFile(const QString& metadataPath, bool structured,
                                     const Zor::Section& transcription, QString* error = nullptr,
                                     XmlTextGuard* guard = nullptr,
                                     const SharedPlace& place = SharedPlace::exportFolder());

    // The worker's signals as the transcription request uses them.
    struct Signals
    {
        std::function<void(const QString& error)> errorOccured;
        std::function<void(bool connected)> connectionStatus;
    };

    // Asks the web service for the conversation's transcription and adds it to the metadata
    // file. Failures are signalled through errorOccured and change nothing else.
    static void exportTranscriptions(SoapSession& session, const QString& conversationId,
                                     const QString& metadataPath, const TranscriptionFormat& format,
                                     const Signals& signalsOut, const OutputLog& log, XmlTextGuard& guard,
                                     const SharedPlace& place = SharedPlace::exportFolder());
};

} // namespace Zor::Vyr
