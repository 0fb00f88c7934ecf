/*
 * Replaces the file choosers with a handler, installed by reset(), that takes queued paths first
 * in, first out.
 */
#include "FileDialogSeam.h"

#include <QQueue>

namespace ZorTest
{

namespace
{

QList<FileDialogSeam::Request>& requestList()
{
    static QList<FileDialogSeam::Request> s_requests;
    return s_requests;
}

QQueue<QString>& paths()
{
    static QQueue<QString> s_paths;
    return s_paths;
}

} // namespace

void FileDialogSeam::setNextPath(const QString& path)
{
    paths().enqueue(path);
}

const QList<FileDialogSeam::Request>& FileDialogSeam::requests()
{
    return requestList();
}

void FileDialogSeam::reset()
{
    requestList().clear();
    paths().clear();
    Zor::Vyr::FileDialog::setAnswerer(
        [](const Request& request)
        {
            // Recorded before an answer is picked, so a chooser that gets the empty path is listed
            // too.
            requestList().append(request);
            return paths().isEmpty() ? QString() : paths().dequeue();
        });
}

} // namespace ZorTest
