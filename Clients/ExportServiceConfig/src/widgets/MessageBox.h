#pragma once

#include <QMessageBox>
#include <QString>

#ifdef ZOR_TESTING
#include <functional>
#endif

class QWidget;

namespace Zor::Vyr
{

// Every message box of the program. Texts are shown as plain text: they carry file paths and
// texts from remote servers, which must never render as rich text. Returns the button pressed
// (the escape button when the box was closed otherwise).
class MessageBox
{
public:
    using Button = QMessageBox::StandardButton;

    // An information box, by default with OK only.
    static Button information(QWidget* parent, const QString& title, const QString& text,
                              QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                              Button defaultButton = QMessageBox::NoButton);
    // A warning box, by default with OK only.
    static Button warning(QWidget* parent, const QString& title, const QString& text,
                          QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                          Button defaultButton = QMessageBox::NoButton);
    // A critical box, by default with OK only.
    static Button critical(QWidget* parent, const QString& title, const QString& text,
                           QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                           Button defaultButton = QMessageBox::NoButton);
    // A question, by default Yes and No without a default button.
    static Button question(QWidget* parent, const QString& title, const QString& text,
                           QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
                           Button defaultButton = QMessageBox::NoButton);

#ifdef ZOR_TESTING
    // One box as the program asked for it.
    struct Shown
    {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString title;
        QString text;
        QMessageBox::StandardButtons buttons;
    };
    using Answerer = std::function<Button(const Shown&)>;
    // Boxes go to the answerer instead of the screen; an empty one shows them again. Without an
    // answerer, ZOR_TEST_MESSAGEBOX_ANSWER ("Ok", "Yes", "No", ...) answers every box and each
    // box is echoed to stderr, for tests that run the program itself.
    static void setAnswerer(Answerer answerer);
#endif

private:
    static Button show(QMessageBox::Icon icon, QWidget* parent, const QString& title, const QString& text,
                       QMessageBox::StandardButtons buttons, Button defaultButton);
};

} // namespace Zor::Vyr
