#pragma once

// The program's setup file "Setup.xml" (read only) and the field lists of "Global.xml" (read, and
// the customer fields' visibility written back).

#include <Zor/Section.h>

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>

namespace Zor::Vyr
{

// One field of "Global.xml".
struct FieldDefinition
{
    QString field;
    QString label;
    int type = 0;
    bool visible = true;
    bool operator==(const FieldDefinition& other) const = default;
};

// A group's label key to its fields in file order; groups in label-key order.
using FieldDefinitionMap = QMap<QString, QList<FieldDefinition>>;

// Editor type of the customer fields, whose visibility the program writes back.
constexpr int s_nCustomerFieldType = 6;

// What "Setup.xml" gives.
struct SetupValues
{
    // The default language ("Settings"/"Language" "lang", trimmed), when the element is there.
    bool hasLanguage = false;
    QString language;
    // savedSettings entries: "Server", "Port", the OAuth values and "ProductVersion", each when
    // the file has its element.
    QMap<QString, QString> settings;
};

// Reads the setup file's text; false (nothing taken) when it is no XML.
bool parseSetupFile(const QByteArray& text, SetupValues* values);

// Splits an "ip" of the setup file into host and port: "[v6]:port", "[v6]", "host:port" and
// "host" (an address with more than one colon and no brackets is a bare IPv6 host). An empty
// host gives the loopback address, a missing port "443".
void splitServerAddress(const QString& ip, QString* server, QString* port);

// The setup file's path: "Setup.xml" in the folder above the program's folder (in testing builds
// the environment variable ZOR_FERROW_CONFIG_SETUP_FILE replaces it).
QString setupFilePath();

// The three lists of a "Global.xml" tree read with the root-only option.
struct FieldLists
{
    FieldDefinitionMap searchFields;
    FieldDefinitionMap metadataFields;
    FieldDefinitionMap filenameFields;
};
FieldLists readFieldLists(const Zor::Section& root);

// Writes the "Visible" flag of every customer field (type 6) of the lists into the tree: every
// entry of the corresponding section whose "Field" is that field's. Other entries stay as they
// are.
void applyCustomerVisibility(const FieldLists& lists, Zor::Section& root);

} // namespace Zor::Vyr

Q_DECLARE_METATYPE(Zor::Vyr::FieldDefinitionMap)
