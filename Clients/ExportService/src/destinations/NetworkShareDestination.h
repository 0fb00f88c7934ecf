#pragma once

#include "DestinationSettings.h"

#include <Zor/Vyr/ShareConnector.h>

#include <QByteArray>
#include <QString>

#include <memory>

namespace Zor::Vyr
{

// A job's network share as the export worker uses it. Files for "\\server\share\..." paths are
// first written into a local staging folder ("<working directory>/<job id>/share-staging") and
// then published: copied to the share under a temporary name and renamed there. The single CSV
// file of a run is appended to on the share row by row.
//
// The worker calls connectNetworkShare before each conversation and before writing a CSV file
// (when isNetworkPath holds), writes each output to stagingPath(target) and then calls
// publish(target); CSV rows go through appendCsvRows.
class NetworkShareDestination
{
public:
    explicit NetworkShareDestination(DestinationReport report);
    ~NetworkShareDestination();
    NetworkShareDestination(const NetworkShareDestination&) = delete;
    NetworkShareDestination& operator=(const NetworkShareDestination&) = delete;

    // "\\server\share" of the settings (at most 259 characters are accepted).
    static QString remoteName(const DestinationSettings& settings);

    // Connects the share with the job's login and checks that its top folder can be listed. On
    // failure signals "Failed to connect to server '<remote name>' with user '<user>': <reason>"
    // and returns false. The first successful connect of the process to an export folder on the
    // share removes the temporary files that interrupted copies left in it. An empty password logs in with
    // the Kerberos ticket of the account that runs the service, if it has one (the counterpart of the
    // service's own credentials).
    bool connectNetworkShare(const DestinationSettings& settings);
    // True after a successful connectNetworkShare (cleared at the start of each).
    bool isConnected() const { return m_connected; }

    // The local file in which the output for the share path is staged; its folder is created.
    // Empty (with the reason in error) for a path that is not on the connected share.
    QString stagingPath(const QString& uncTarget, QString* error = nullptr) const;
    // Copies the staged file of the share path to the share (temporary name, then renamed) and
    // removes the staged copy. False with the reason in error; the staged file then stays for
    // the next try.
    bool publish(const QString& uncTarget, QString* error = nullptr);
    // Creates the folder and its parents on the share.
    bool makePath(const QString& uncFolder, QString* error = nullptr);
    // True when the file exists on the share.
    bool exists(const QString& uncPath);
    // Appends the rows (one CSV line each, with its line end) to the file on the share, with the
    // header line first when the file is new or empty. `created` tells whether it was new.
    bool appendCsvRows(const QString& uncTarget, const QByteArray& header, const QByteArray& rows,
                       bool* created = nullptr, QString* error = nullptr);

    // The connection of the last connectNetworkShare (null before).
    ShareConnector* connector() const { return m_connector.get(); }

private:
    // Temporary files of copies that a killed process left in the export folder: removed once
    // per process and folder (again after a walk that failed).
    void removeLeftoversOnce();

    DestinationReport m_report;
    DestinationSettings m_settings;
    std::unique_ptr<ShareConnector> m_connector;
    bool m_connected = false;
};

} // namespace Zor::Vyr
