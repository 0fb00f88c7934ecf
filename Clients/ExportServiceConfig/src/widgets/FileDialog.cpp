/*
 * Passes each request on to Qt's static choosers. In builds with ZOR_TESTING an answerer, when
 * set, gets the request first and its return value becomes the chosen path, so no window opens.
 */
#include "widgets/FileDialog.h"

#include <QFileDialog>

namespace Zor::Vyr
{

#ifdef ZOR_TESTING
namespace
{

// One answerer serves all three choosers; it is created empty on first use, and an empty one lets
// the call go on to Qt.
FileDialog::Answerer& answerer()
{
    static FileDialog::Answerer s_answerer;
    return s_answerer;
}

} // namespace

void FileDialog::setAnswerer(Answerer answerer_)
{
    answerer() = std::move(answerer_);
}
#endif

QString FileDialog::getOpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                                    const QString& filter)
{
#ifdef ZOR_TESTING
    if (answerer())
        return answerer()(Request{Kind::Open, caption, dir, filter});
#endif
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

QString FileDialog::getSaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                                    const QString& filter)
{
#ifdef ZOR_TESTING
    if (answerer())
        return answerer()(Request{Kind::Save, caption, dir, filter});
#endif
    return QFileDialog::getSaveFileName(parent, caption, dir, filter);
}

QString FileDialog::getExistingDirectory(QWidget* parent, const QString& caption, const QString& dir)
{
#ifdef ZOR_TESTING
    // A folder request has no filter, so the answerer sees an empty one.
    if (answerer())
        return answerer()(Request{Kind::Folder, caption, dir, QString()});
#endif
    return QFileDialog::getExistingDirectory(parent, caption, dir);
}

} // namespace Zor::Vyr
