// config-dump CONFIG [KEYFILE] [--reset-mode MODE JOBID]
// config-dump --encipher FILE [KEYFILE] < TEXT
//
// Reads the job configuration with the service's reader and prints its global and job maps as
// JSON on stdout, secrets included (a test fixture, never installed). With --reset-mode it first
// writes the job's reset mode back into the file as the service does. With --encipher it writes
// standard input into FILE enciphered as a side file (".password", ".oauth"), as the
// configuration program would.

#include "config/JobConfiguration.h"

#include <Zor/Vyr/ModelEnums.h>
#include <Zor/Vyr/SideFileCipher.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

using namespace Zor::Vyr;

namespace
{
QJsonObject toJson(const SettingMap& map)
{
    QJsonObject object;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        object.insert(it.key(), QJsonValue::fromVariant(it.value()));
    return object;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
    {
        std::fprintf(stderr, "usage: config-dump CONFIG [KEYFILE] [--reset-mode MODE JOBID]\n"
                             "       config-dump --encipher FILE [KEYFILE] < TEXT\n");
        return 2;
    }
    if (args[0] == QLatin1String("--encipher"))
    {
        if (args.size() < 2)
            return 2;
        QString error;
        if (!SideFileKey::use(args.size() > 2 ? args[2] : QString(), &error))
        {
            std::fprintf(stderr, "config-dump: %s\n", qPrintable(error));
            return 1;
        }
        QFile input;
        if (!input.open(stdin, QIODevice::ReadOnly))
            return 1;
        if (!encryptToFile(args[1], input.readAll(), &error))
        {
            std::fprintf(stderr, "config-dump: %s\n", qPrintable(error));
            return 1;
        }
        return 0;
    }
    const QString config = args[0];
    const QString keyFile = args.size() > 1 && !args[1].startsWith(QLatin1String("--")) ? args[1] : QString();
    JobConfiguration configuration;
    configuration.setConfigurationFileProvider([config] { return config; });
    configuration.setSideFileKeyFileProvider([keyFile] { return keyFile; });
    configuration.setLockTimeout(5000);

    const int resetAt = args.indexOf(QStringLiteral("--reset-mode"));
    if (resetAt >= 0)
    {
        if (args.size() < resetAt + 3)
            return 2;
        const int mode = enumFromKey<ModelResetMode::ResetModes>(args[resetAt + 1]);
        if (mode < 0 || !configuration.setConfigurationResetMode(
                            static_cast<ModelResetMode::ResetModes>(mode), args[resetAt + 2]))
            return 3;
    }
    if (!configuration.readConfiguration())
        return 1;
    QJsonObject jobs;
    for (const QString& id : configuration.jobIds())
        jobs.insert(id, toJson(configuration.jobSettings(id)));
    QJsonObject root;
    root.insert(QStringLiteral("global"), toJson(configuration.globalSettings()));
    root.insert(QStringLiteral("jobs"), jobs);
    const QByteArray json = QJsonDocument(root).toJson(QJsonDocument::Indented);
    std::fwrite(json.constData(), 1, static_cast<size_t>(json.size()), stdout);
    return 0;
}
