#pragma once

#include "widgets/FileDialog.h"

#include <QList>

namespace ZorTest
{

// Answers the program's file and folder choosers in place of a user and records every request.
// Installed by the test main before each test; a chooser with no queued answer is cancelled.
class FileDialogSeam
{
public:
    using Request = Zor::Vyr::FileDialog::Request;

    // The path the next chooser returns (a file or a folder); answers queue up in order.
    static void setNextPath(const QString& path);
    // Every chooser opened since the test began, oldest first.
    static const QList<Request>& requests();
    // Forgets the requests and the queued answers and installs the seam.
    static void reset();
};

} // namespace ZorTest
