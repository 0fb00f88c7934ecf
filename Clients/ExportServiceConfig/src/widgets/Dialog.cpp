/*
 * Builds a dialog in two steps: the constructor makes the layouts and buttons, and connectButtons
 * later joins them, after a derived class has filled the content grid. Both buttons end in virtual
 * slots, so a derived class decides what OK and Cancel do.
 */
#include "widgets/Dialog.h"

#include "config/GuiSettings.h"

#include <Zor/Vyr/LanguageTable.h>

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace Zor::Vyr
{

Dialog::Dialog(QWidget* parent, const QString& title, const QString& settingsName)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_settingsName(settingsName)
{
    setWindowTitle(title);
    // A null array means nothing was stored under this key yet.
    const QByteArray geometry = guiSettings().value(geometryKey(), QByteArray()).toByteArray();
    if (geometry.isNull())
        resize(500, 250);
    else
        restoreGeometry(geometry);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);

    m_mainLayout = new QVBoxLayout(this);
    // Neither this layout nor the content grid has a parent until connectButtons adds it to the
    // main layout.
    m_buttonsLayout = new QHBoxLayout();
    m_contentLayout = new QGridLayout();
    m_buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_buttonBox->setObjectName(QStringLiteral("ButtonBox"));
    m_buttonBox->button(QDialogButtonBox::Ok)->setText(labelText(QStringLiteral("buttonFRWConfigurationOk")));
    m_buttonBox->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("OkButton"));
    m_buttonBox->button(QDialogButtonBox::Cancel)
        ->setText(labelText(QStringLiteral("buttonFRWConfigurationCancel")));
    m_buttonBox->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("CancelButton"));
}

Dialog::~Dialog()
{
    // Dialogs with the same settings name share one entry, and the last one destroyed sets it.
    guiSettings().setValue(geometryKey(), saveGeometry());
}

void Dialog::connectButtons()
{
    // The slots are virtual, so an override runs through this same connection.
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &Dialog::onOK);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &Dialog::onCancel);
    m_buttonsLayout->addItem(new QSpacerItem(300, 0, QSizePolicy::Expanding, QSizePolicy::Preferred));
    m_buttonsLayout->addWidget(m_buttonBox);
    m_mainLayout->addLayout(m_contentLayout);
    m_mainLayout->addLayout(m_buttonsLayout);
}

void Dialog::onOK()
{
    // The order matters: accept() sets the result and hides the dialog, while closing a dialog
    // that is still visible would reject it.
    accept();
    close();
}

void Dialog::onCancel()
{
    reject();
    close();
}

QString Dialog::geometryKey() const
{
    return m_settingsName + QStringLiteral("/Geometry");
}

} // namespace Zor::Vyr
