#pragma once

#include <QDialog>

class QDialogButtonBox;
class QGridLayout;
class QHBoxLayout;
class QVBoxLayout;

namespace Zor::Vyr
{

// The frame of every dialog: a content grid the derived dialog fills, translated OK and Cancel at
// the bottom right, and a geometry remembered under "<settingsName>/Geometry" in the GUI settings.
class Dialog : public QDialog
{
    Q_OBJECT

public:
    // Builds the frame at the remembered geometry (500 x 250 the first time); not laid out yet.
    Dialog(QWidget* parent, const QString& title, const QString& settingsName);
    // Saves the geometry.
    ~Dialog() override;

    // Finishes the frame; a derived constructor calls it last, after filling contentLayout.
    virtual void connectButtons();

public slots:
    // Accepts and closes; a dialog that checks its input overrides it and accepts only then.
    virtual void onOK();
    // Rejects and closes.
    virtual void onCancel();

protected:
    QVBoxLayout* m_mainLayout = nullptr;
    QHBoxLayout* m_buttonsLayout = nullptr;
    QGridLayout* m_contentLayout = nullptr;
    QDialogButtonBox* m_buttonBox = nullptr;
    QString m_settingsName;

private:
    QString geometryKey() const;
};

} // namespace Zor::Vyr
