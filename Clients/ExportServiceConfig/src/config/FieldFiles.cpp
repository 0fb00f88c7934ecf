/*
 * Turns the text of "Setup.xml" into settings entries and moves the field lists of "Global.xml"
 * between its section tree and plain structures. The setup side goes through a Qt DOM document,
 * with the server address split into host and port on the way. The field side is driven by one
 * table that pairs a list with its section, so reading and writing back look in the same places.
 * Writing back changes only the tree in memory; nothing here saves it.
 */
#include "config/FieldFiles.h"

#include "config/ConfigurationFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QVariant>

namespace Zor::Vyr
{

namespace
{
const char* const s_loopback = "127.0.0.1";
const char* const s_defaultPort = "443";

// The pairs of a list and the section of "Global.xml" that holds it.
struct ListSection
{
    // A pointer to member, so that one loop serves the three lists: lists.*pair.list picks the map
    // that belongs to the section.
    FieldDefinitionMap FieldLists::*list;
    const char* section;
};
const ListSection s_listSections[] = {
    {&FieldLists::searchFields, "Configurations"},
    {&FieldLists::metadataFields, "Metadata"},
    {&FieldLists::filenameFields, "Filenames"},
};
} // namespace

// Takes the bracketed form first, because its colons would otherwise count as a bare IPv6 address.
// For "[::1]:8443" the bracket closes at index 4, so the host is the 3 characters "::1" and the
// rest ":8443" gives port "8443". The port stays text and is not checked to be a number.
void splitServerAddress(const QString& ip, QString* server, QString* port)
{
    QString host;
    QString portText;
    const QString text = ip.trimmed();
    if (text.startsWith(QLatin1Char('[')) && text.contains(QLatin1Char(']')))
    {
        const int close = text.indexOf(QLatin1Char(']'));
        host = text.mid(1, close - 1);
        const QString rest = text.mid(close + 1);
        // Anything else after the bracket is ignored, and the port falls back to the default.
        if (rest.startsWith(QLatin1Char(':')))
            portText = rest.mid(1);
    }
    else if (text.count(QLatin1Char(':')) > 1)
    {
        host = text; // a bare IPv6 address has no port
    }
    else
    {
        // Either side may come out empty and then gets its default: "host:" gives port 443, and
        // ":8443" gives the loopback address with port 8443.
        const int colon = text.indexOf(QLatin1Char(':'));
        host = colon < 0 ? text : text.left(colon);
        portText = colon < 0 ? QString() : text.mid(colon + 1);
    }
    *server = host.isEmpty() ? QLatin1String(s_loopback) : host;
    *port = portText.isEmpty() ? QLatin1String(s_defaultPort) : portText;
}

// Fills a local result and hands it over only at the end, so the caller's values stay untouched
// when the text cannot be parsed and are replaced as a whole when it can.
bool parseSetupFile(const QByteArray& text, SetupValues* values)
{
    QDomDocument document;
    if (!document.setContent(text))
        return false;
    SetupValues read;
    const QDomElement root = document.documentElement();
    // A missing element comes back as a null element, whose own children are null too. A file
    // without "Settings" therefore passes through the checks below and simply gives fewer values.
    const QDomElement settings = root.firstChildElement(QStringLiteral("Settings"));
    const QDomElement language = settings.firstChildElement(QStringLiteral("Language"));
    if (!language.isNull())
    {
        read.hasLanguage = true;
        read.language = language.attribute(QStringLiteral("lang")).trimmed();
    }
    const QDomElement oauth = settings.firstChildElement(QStringLiteral("OAuth"));
    if (!oauth.isNull())
    {
        // Attribute in the file on the left, settings key on the right. An attribute that is
        // missing still inserts its key with an empty text, so an "OAuth" element yields all six
        // keys.
        const std::pair<const char*, const char*> attributes[] = {
            {"enabled", "OAuthUseOAuth"},
            {"accessTokenURL", "OAuthAccessTokenUrl"},
            {"authorizationURL", "OAuthAuthorizationUrl"},
            {"clientIdentifier", "OAuthClientId"},
            {"clientIdentifierSharedKey", "OAuthClientSecret"},
            {"scope", "OAuthScope"},
        };
        for (const auto& [attribute, name] : attributes)
            read.settings.insert(QLatin1String(name), oauth.attribute(QLatin1String(attribute)));
    }
    const QDomElement apiServer = settings.firstChildElement(QStringLiteral("APIServer"));
    if (!apiServer.isNull())
    {
        QString server;
        QString port;
        splitServerAddress(apiServer.attribute(QStringLiteral("ip")), &server, &port);
        read.settings.insert(QStringLiteral("Server"), server);
        read.settings.insert(QStringLiteral("Port"), port);
    }
    // Looked up under the root, beside "Settings" and not inside it.
    const QDomElement version = root.firstChildElement(QStringLiteral("Version"));
    if (!version.isNull())
        read.settings.insert(QStringLiteral("ProductVersion"), version.text());
    *values = read;
    return true;
}

QString setupFilePath()
{
#ifdef ZOR_TESTING
    const QString overridden = qEnvironmentVariable("ZOR_FERROW_CONFIG_SETUP_FILE");
    if (!overridden.isEmpty())
        return overridden;
#endif
    // For a program in /opt/app/bin this gives /opt/app/Setup.xml, whatever the current directory
    // is.
    QDir folder(QCoreApplication::applicationDirPath());
    folder.cdUp();
    return folder.absoluteFilePath(QStringLiteral("Setup.xml"));
}

// Walks section, group and entry, keeping only element nodes. An entry without a "Field" is
// dropped, and a group left with no fields does not appear in the map. Of two groups with the same
// label the later one replaces the earlier.
FieldLists readFieldLists(const Zor::Section& root)
{
    FieldLists lists;
    for (const ListSection& pair : s_listSections)
    {
        if (!root.hasSection(pair.section))
            continue;
        const Zor::Section& section = root.getSection(pair.section);
        FieldDefinitionMap& map = lists.*pair.list;
        for (unsigned int g = 0; g < section.getSectionCount(); ++g)
        {
            const Zor::Section& group = section.getSection(g);
            if (group.getSectionType() != Zor::Section::Element)
                continue;
            QList<FieldDefinition> fields;
            for (unsigned int e = 0; e < group.getSectionCount(); ++e)
            {
                const Zor::Section& entry = group.getSection(e);
                if (entry.getSectionType() != Zor::Section::Element)
                    continue;
                FieldDefinition field;
                field.field = ConfigurationFile::valueText(entry, "Field");
                field.label = ConfigurationFile::valueText(entry, "Label");
                // Text that is no number gives type 0, which is not the customer type.
                field.type = QVariant(ConfigurationFile::valueText(entry, "Type")).toInt();
                // Without the value the field keeps its default and stays visible. QVariant reads
                // an empty text, "0" and "false" in any case as false, and other text as true.
                if (entry.hasValue("Visible"))
                    field.visible = QVariant(ConfigurationFile::valueText(entry, "Visible")).toBool();
                if (!field.field.isEmpty())
                    fields.append(field);
            }
            if (!fields.isEmpty())
                map.insert(ConfigurationFile::valueText(group, "Label"), fields);
        }
    }
    return lists;
}

// Matches by field name alone: neither the group nor the label is compared, so a customer field
// that stands in two groups of the section gets its flag in both. If the lists hold that name
// twice, the one later in map order decides.
void applyCustomerVisibility(const FieldLists& lists, Zor::Section& root)
{
    for (const ListSection& pair : s_listSections)
    {
        // The section is asked for only when it is there; the cast makes this check on the tree as
        // a const object.
        if (!static_cast<const Zor::Section&>(root).hasSection(pair.section))
            continue;
        Zor::Section& section = root.getSection(pair.section);
        const FieldDefinitionMap& map = lists.*pair.list;
        for (const QList<FieldDefinition>& fields : map)
        {
            for (const FieldDefinition& field : fields)
            {
                if (field.type != s_nCustomerFieldType)
                    continue;
                for (unsigned int g = 0; g < section.getSectionCount(); ++g)
                {
                    Zor::Section& group = section.getSection(g);
                    for (unsigned int e = 0; e < group.getSectionCount(); ++e)
                    {
                        Zor::Section& entry = group.getSection(e);
                        if (ConfigurationFile::valueText(entry, "Field") == field.field &&
                            entry.getSectionType() == Zor::Section::Element)
                            ConfigurationFile::setValueText(entry, "Visible",
                                                            field.visible ? QStringLiteral("true")
                                                                          : QStringLiteral("false"));
                    }
                }
            }
        }
    }
}

} // namespace Zor::Vyr
