/*
 * Sends all four kinds of box through show, which differ just in the icon they pass. In builds
 * with ZOR_TESTING show first asks the answerer, then the environment variable, and opens a real
 * box when neither is set.
 */
#include "widgets/MessageBox.h"

#include <QMetaEnum>

#ifdef ZOR_TESTING
#include <cstdio>
#endif

namespace Zor::Vyr
{

namespace
{

#ifdef ZOR_TESTING
// Created empty on first use and shared by all boxes; setAnswerer replaces it.
MessageBox::Answerer& messageBoxAnswerer()
{
    static MessageBox::Answerer s_answerer;
    return s_answerer;
}

// Gives the word for the line echoed to stderr; an icon without a case of its own, such as NoIcon,
// becomes "box".
const char* iconName(QMessageBox::Icon icon)
{
    switch (icon)
    {
    case QMessageBox::Information:
        return "information";
    case QMessageBox::Warning:
        return "warning";
    case QMessageBox::Critical:
        return "critical";
    case QMessageBox::Question:
        return "question";
    default:
        return "box";
    }
}
#endif

} // namespace

MessageBox::Button MessageBox::information(QWidget* parent, const QString& title, const QString& text,
                                           QMessageBox::StandardButtons buttons, Button defaultButton)
{
    return show(QMessageBox::Information, parent, title, text, buttons, defaultButton);
}

MessageBox::Button MessageBox::warning(QWidget* parent, const QString& title, const QString& text,
                                       QMessageBox::StandardButtons buttons, Button defaultButton)
{
    return show(QMessageBox::Warning, parent, title, text, buttons, defaultButton);
}

MessageBox::Button MessageBox::critical(QWidget* parent, const QString& title, const QString& text,
                                        QMessageBox::StandardButtons buttons, Button defaultButton)
{
    return show(QMessageBox::Critical, parent, title, text, buttons, defaultButton);
}

MessageBox::Button MessageBox::question(QWidget* parent, const QString& title, const QString& text,
                                        QMessageBox::StandardButtons buttons, Button defaultButton)
{
    return show(QMessageBox::Question, parent, title, text, buttons, defaultButton);
}

MessageBox::Button MessageBox::show(QMessageBox::Icon icon, QWidget* parent, const QString& title,
                                    const QString& text, QMessageBox::StandardButtons buttons,
                                    Button defaultButton)
{
#ifdef ZOR_TESTING
    // The answerer comes before the environment variable and writes no echo. It is told neither
    // the parent nor the default button.
    if (messageBoxAnswerer())
        return messageBoxAnswerer()(Shown{icon, title, text, buttons});
    // A variable set to an empty text counts as not set.
    const QByteArray armed = qgetenv("ZOR_TEST_MESSAGEBOX_ANSWER");
    if (!armed.isEmpty())
    {
        std::fprintf(stderr, "MessageBox %s: %s: %s\n", iconName(icon), title.toLocal8Bit().constData(),
                     text.toLocal8Bit().constData());
        std::fflush(stderr);
        bool known = false;
        const QMetaObject& meta = QMessageBox::staticMetaObject;
        // Qt's own meta-object turns the button's name into its value, so no table of names is
        // kept here. The match is case-sensitive: "Yes" gives the Yes button, "yes" is unknown.
        const QMetaEnum names = meta.enumerator(meta.indexOfEnumerator("StandardButtons"));
        const int value = names.keyToValue(armed.constData(), &known);
        // An unknown name answers NoButton instead of opening a box, so a test run does not hang
        // waiting for a click.
        return known ? static_cast<Button>(value) : QMessageBox::NoButton;
    }
#endif
    QMessageBox box(icon, title, text, buttons, parent);
    box.setObjectName(QStringLiteral("MessageBox"));
    box.setTextFormat(Qt::PlainText);
    // With NoButton the choice of a default is left to QMessageBox.
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    // Blocks in a nested event loop until the box is closed; with standard buttons the result is
    // the value of the button.
    return static_cast<Button>(box.exec());
}

#ifdef ZOR_TESTING
void MessageBox::setAnswerer(Answerer answerer_)
{
    messageBoxAnswerer() = std::move(answerer_);
}
#endif

} // namespace Zor::Vyr
