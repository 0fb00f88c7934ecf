#pragma once

#include "widgets/Dialog.h"

#include <QDateTime>

class QCheckBox;
class QFrame;
class QLabel;

namespace Zor::Vyr
{

// The dated sub-directories of a job's export folder (the job's SubDirectory letters: I prefixes,
// L local time, Y M D H levels), with an example path on the job's export folder.
class SubDirectoryDialog : public Dialog
{
    Q_OBJECT

public:
    SubDirectoryDialog(QWidget* parent, const QString& title, const QString& settingsName);

    // Checks each box whose letter the code holds (case-sensitive); unchecks nothing.
    void setSubDirectory(const QString& code);
    // The code of the checked boxes (enabled or not), in the order I, L, Y, M, D, H.
    QString subDirectory() const;
    // The job's export folder the example stands on.
    void setBasePath(const QString& path) { basePath = path; }
    // The example path of the boxes for the time (UTC; the local-time box does not change it):
    // absolute, with forward slashes; a share's path in its own form; flatDestination when set.
    QString examplePath(const QDateTime& time) const;
    // The folder a conversation of the time goes to under the export folder base with the
    // sub-directory code, as the example shows it (see above).
    static QString examplePath(const QString& base, const QString& code, const QDateTime& time);
    // The example label's text for the path.
    static QString exampleText(const QString& path);

    QCheckBox* year = nullptr;
    QCheckBox* month = nullptr;
    QCheckBox* day = nullptr;
    QCheckBox* hour = nullptr;
    QFrame* separator = nullptr;
    QCheckBox* includeDatePart = nullptr;
    QCheckBox* localTime = nullptr;
    QLabel* example = nullptr;
    QString basePath;
    // A destination whose files the service stores without folders (an Azure container): the
    // example shows it as it stands, whatever the boxes say.
    QString flatDestination;

public slots:
    // Enables the options by the levels and renews the example.
    void onToggled();

protected:
    // The example already stands on the export folder the caller set.
    void showEvent(QShowEvent* event) override;
};

} // namespace Zor::Vyr
