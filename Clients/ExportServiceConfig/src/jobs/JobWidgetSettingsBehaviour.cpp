// The job widget's reactions to edits of its settings and field pages: keeping jobSettings in
// step with the controls, showing the controls that apply, and the job dialogs.

#include "jobs/JobWidget.h"

namespace Zor::Vyr
{

void JobWidget::onMetadateItemStateChanged(int state)
{
    Q_UNUSED(state);
}

void JobWidget::onFilenameItemStateChanged(int state)
{
    Q_UNUSED(state);
}

void JobWidget::onJobStatusChanged(int index)
{
    Q_UNUSED(index);
    emit jobStatusChanged();
}

void JobWidget::onExportFormatChanged(int index)
{
    Q_UNUSED(index);
}

void JobWidget::onValueChanged(const SearchCriteriaItem& item)
{
    Q_UNUSED(item);
}

void JobWidget::onDatetimeFormatChanged(const QString& format)
{
    Q_UNUSED(format);
}

void JobWidget::onCustomCPFieldsChanged(const DisplayValues& displayValues)
{
    Q_UNUSED(displayValues);
}

void JobWidget::onJobSettingsChanged() {}

void JobWidget::onDeleteRecordingsChanged(int value)
{
    Q_UNUSED(value);
}

void JobWidget::onExportItemChanged() {}

void JobWidget::onExportPathChanged() {}

void JobWidget::onSelectSubDirectory() {}

void JobWidget::onChangeFileNameOrder() {}

void JobWidget::onExportPath() {}

void JobWidget::onExportShare() {}

void JobWidget::onExportAzure() {}

void JobWidget::onSelectRecurrencePattern() {}

void JobWidget::onSaveCsvFileAs() {}

void JobWidget::onCsvShare() {}

void JobWidget::onJobNameChanged(const QString& jobName)
{
    emit tabNameChanged(jobName);
}

void JobWidget::onCsvExportOptions() {}

void JobWidget::onSelectAllMetadata() {}

} // namespace Zor::Vyr
