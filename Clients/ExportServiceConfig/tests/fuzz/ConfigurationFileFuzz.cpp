// The job configuration and its deciphered side files, as untrusted text, through the reader and
// the merge: no crash or hang, and a second round of read, merge and write changes nothing.
//
// Input: the Config.xml text, then a zero byte and the ".password" plaintext, then a zero byte
// and the ".oauth" plaintext (missing parts are empty files).

#include "config/ConfigurationFile.h"

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <cstdlib>

using namespace Zor::Vyr::ConfigurationFile;

namespace
{
// One round: read the trees, merge every job back as the editor would save it, write both files.
void round(const QByteArray& config, const QByteArray& password, const QByteArray& oauth,
           QByteArray* configOut, QByteArray* passwordOut)
{
    Zor::Section document;
    Zor::Section passwordRoot;
    Zor::Section oauthRoot;
    if (!parseTree(config, false, &document))
        document = Zor::Section();
    if (!parseTree(password, true, &passwordRoot))
        passwordRoot = Zor::Section();
    if (!parseTree(oauth, true, &oauthRoot))
        oauthRoot = Zor::Section();
    const Content content =
        readContent(document, passwordRoot, oauthRoot,
                    [] { return QStringLiteral("00000000-0000-0000-0000-000000000001"); });
    Zor::Section fileJobs = fileJobList(document);
    Zor::Section sideJobs = sideJobList(passwordRoot);
    for (Zor::Section job : content.jobs)
    {
        setValueText(job, "SaveJob", QStringLiteral("true"));
        mergeJob(job, fileJobs, sideJobs);
    }
    const Zor::Section& configuration =
        static_cast<const Zor::Section&>(document).getSection("Configuration");
    Values exportOptions;
    for (auto it = content.exportOptions.cbegin(); it != content.exportOptions.cend(); ++it)
        exportOptions.append({it.key(), it.value()});
    *configOut = treeText(buildConfiguration(
        buildGlobalSection("ExportOptions", exportOptions, configuration.getSection("ExportOptions")),
        buildGlobalSection("Connection", {}, configuration.getSection("Connection")), fileJobs));
    *passwordOut = treeText(buildPasswordTree(content.password.value_or(QString()),
                                              content.proxyPassword.value_or(QString()), sideJobs));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QList<QByteArray> parts = input.split('\0');
    const QByteArray config = parts.value(0);
    const QByteArray password = parts.value(1);
    const QByteArray oauth = parts.value(2);

    QByteArray config1, password1, config2, password2, config3, password3;
    round(config, password, oauth, &config1, &password1);
    round(config1, password1, oauth, &config2, &password2);
    round(config2, password2, oauth, &config3, &password3);
    // Once written by the program, the files stay as they are.
    if (config2 != config3 || password2 != password3)
        std::abort();
    return 0;
}
