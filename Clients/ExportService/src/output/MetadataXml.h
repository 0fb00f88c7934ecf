#pragma once

#include "output/FieldValues.h"
#include "output/OutputEnvironment.h"
#include "output/XmlText.h"

#include <Zor/Vyr/Soap/WebServiceBindings.h>

#include <QByteArray>
#include <QString>

#include <vector>

namespace Zor::Vyr
{

// The two XML layouts of a conversation's metadata file, made in memory (the caller writes
// them as a whole file). Both begin with the XML declaration (version 1.0, UTF-8), are indented
// by four blanks and end with the root's end tag, without a final line break. Texts that XML 1.0
// cannot carry are written as U+FFFD and counted in `guard`. An empty result means the XML
// writer failed.
class MetadataXml
{
public:
    // Root "Metadata": one empty element per key of `metadataFields` (split at ",", empty pieces
    // dropped), named by the key, with the attributes "Label" (translated) and "Value". A key
    // that is no XML name cannot become an element: it is left out with a warning.
    static QByteArray flatDocument(const FieldValues& values, const QString& metadataFields,
                                   const LabelTextLookup& labelText, XmlTextGuard& guard,
                                   const OutputLog& log = {});

    // What the structured layout needs beside the conversation record.
    struct StructuredExtras
    {
        // The checksum comparisons of the conversation's export.
        const std::vector<zor__checksumComparison*>* checksumComparisons = nullptr;
        // The file name (without folder) of the delivered media file.
        QString conversationFileName;
        // ExportItem is WaveAndMetadata.
        bool hasWaveOutput = false;
    };

    // Root "conversation": the whole record as a tree (times as ISO 8601 text under the time
    // settings, enumerations as upper-case keys).
    static QByteArray structuredDocument(const zor__conversation& conversation, const TimeSettings& time,
                                         const StructuredExtras& extras, XmlTextGuard& guard);

    // The label of a metadata field in the flat file and the CSV header: "labelAppCustParam_" and
    // the key in upper case for custom parameters, else "labelFRWConfiguration" and the key.
    static QString fieldLabel(const QString& key, const LabelTextLookup& labelText);
};

} // namespace Zor::Vyr
