#pragma once

#include "widgets/MessageBox.h"

#include <QList>

namespace ZorTest
{

// Answers the program's message boxes in place of a user and records every box. Installed by the
// test main before each test; a box with no queued answer gets its escape answer (Cancel, else No
// for a question, OK otherwise).
class MessageBoxSeam
{
public:
    using Shown = Zor::Vyr::MessageBox::Shown;
    using Button = Zor::Vyr::MessageBox::Button;

    // The answer to the next box not yet shown; answers queue up in order.
    static void setNextAnswer(Button answer);
    // Every box shown since the test began, oldest first.
    static const QList<Shown>& boxes();
    // Forgets the boxes and the queued answers and installs the seam.
    static void reset();
};

} // namespace ZorTest
