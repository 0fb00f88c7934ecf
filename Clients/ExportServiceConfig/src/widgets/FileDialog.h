#pragma once

#include <QString>

#ifdef ZOR_TESTING
#include <functional>
#endif

class QWidget;

namespace Zor::Vyr
{

// Every file and folder chooser of the program. Returns the chosen path, empty when cancelled.
class FileDialog
{
public:
    // A file to read.
    static QString getOpenFileName(QWidget* parent, const QString& caption, const QString& dir = QString(),
                                   const QString& filter = QString());
    // A file to write.
    static QString getSaveFileName(QWidget* parent, const QString& caption, const QString& dir = QString(),
                                   const QString& filter = QString());
    // A folder.
    static QString getExistingDirectory(QWidget* parent, const QString& caption,
                                        const QString& dir = QString());

#ifdef ZOR_TESTING
    enum class Kind
    {
        Open,
        Save,
        Folder
    };
    // One chooser as the program asked for it.
    struct Request
    {
        Kind kind = Kind::Open;
        QString caption;
        QString dir;
        QString filter;
    };
    using Answerer = std::function<QString(const Request&)>;
    // Choosers go to the answerer instead of the screen; an empty one shows them again.
    static void setAnswerer(Answerer answerer);
#endif
};

} // namespace Zor::Vyr
