#include "window/QtTranslation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

namespace Zor::Vyr
{

namespace
{

// The translation installed now; owned by the application, so that it goes with it.
QPointer<QTranslator>& installedQtTranslation()
{
    static QPointer<QTranslator> s_installed;
    return s_installed;
}

} // namespace

bool QtTranslation::use(const QString& languageCode)
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        return false;
    if (QTranslator* old = installedQtTranslation().data())
    {
        QCoreApplication::removeTranslator(old);
        delete old;
    }
    const QLocale locale(languageCode);
    // Qt's texts are English already; its English catalogue only repeats them.
    if (languageCode.isEmpty() || locale.language() == QLocale::English || locale.language() == QLocale::C)
        return false;
    auto* translator = new QTranslator(application);
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), folder()) ||
        !QCoreApplication::installTranslator(translator))
    {
        delete translator;
        return false;
    }
    installedQtTranslation() = translator;
    return true;
}

QString QtTranslation::folder()
{
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

} // namespace Zor::Vyr
