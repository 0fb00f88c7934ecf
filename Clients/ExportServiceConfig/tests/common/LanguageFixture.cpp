/*
 * Writes Languages.xml into the data folder, either as a copy of the shipped file or from a small
 * built-in text. Both go through install(), which asks for the data folder at each call and so
 * follows the current test's folder.
 */
#include "LanguageFixture.h"

#include "config/DataFolder.h"

#include <QDir>
#include <QFile>

namespace ZorTest
{

void LanguageFixture::installShipped()
{
    QFile shipped(QStringLiteral(ZOR_SOURCE_DIR "/Clients/Shared/data/Languages.xml"));
    // If the shipped file cannot be opened, an empty Languages.xml is written.
    install(shipped.open(QIODevice::ReadOnly) ? shipped.readAll() : QByteArray());
}

void LanguageFixture::installSmall()
{
    // The xml delimiter is needed: the text holds a bracket followed by a quote, in "UTC
    // (Weltzeit)", which would end a plain raw string.
    install(R"xml(<?xml version="1.0" encoding="UTF-8"?>
<Languages>
  <English hreflan="en_US" datepattern="MM/dd/yyyy" datetimepattern="MM/dd/yyyy hh:mm:ss AP" timepattern="hh:mm:ss AP" country="United States">
    <labelFRWConfigurationLanguage_en_US Value="English"/>
    <labelFRWConfigurationLanguage_de_DE Value="German"/>
    <labelFRWConfigurationApplicationName Value="Ferrow Configuration"/>
    <labelFRWConfigurationTimeZoneUTC Value="UTC"/>
    <labelFRWConfigurationTimeZoneLocalTime Value="Local time"/>
    <messageFRWConfigurationCurrentDateFormat Value="Now: %1"/>
  </English>
  <Deutsch hreflan="de_DE" datepattern="dd.MM.yyyy" datetimepattern="dd.MM.yyyy HH:mm:ss" timepattern="HH:mm:ss" country="Deutschland">
    <labelFRWConfigurationLanguage_en_US Value="Englisch"/>
    <labelFRWConfigurationLanguage_de_DE Value="Deutsch"/>
    <labelFRWConfigurationApplicationName Value="Ferrow Konfiguration"/>
    <labelFRWConfigurationTimeZoneUTC Value="UTC (Weltzeit)"/>
  </Deutsch>
</Languages>
)xml");
}

void LanguageFixture::install(const QByteArray& bytes)
{
    QFile file(QDir(Zor::Vyr::dataFolderPath()).absoluteFilePath(QStringLiteral("Languages.xml")));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

} // namespace ZorTest
