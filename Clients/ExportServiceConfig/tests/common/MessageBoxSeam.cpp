/*
 * Replaces message boxes with a handler, installed by reset(), that records each box and returns
 * the oldest queued answer, or else one chosen from the box's icon and buttons.
 */
#include "MessageBoxSeam.h"

#include <QQueue>

namespace ZorTest
{

namespace
{

QList<MessageBoxSeam::Shown>& shownBoxes()
{
    static QList<MessageBoxSeam::Shown> s_boxes;
    return s_boxes;
}

QQueue<MessageBoxSeam::Button>& answers()
{
    static QQueue<MessageBoxSeam::Button> s_answers;
    return s_answers;
}

} // namespace

void MessageBoxSeam::setNextAnswer(Button answer)
{
    answers().enqueue(answer);
}

const QList<MessageBoxSeam::Shown>& MessageBoxSeam::boxes()
{
    return shownBoxes();
}

void MessageBoxSeam::reset()
{
    shownBoxes().clear();
    answers().clear();
    Zor::Vyr::MessageBox::setAnswerer(
        [](const Shown& box)
        {
            shownBoxes().append(box);
            // A queued answer is returned as it is, without a look at the box's buttons.
            if (!answers().isEmpty())
                return answers().dequeue();
            // Cancel is tested before No, so an unanswered question with Yes, No and Cancel gets
            // Cancel.
            if (box.icon == QMessageBox::Question && box.buttons.testFlag(QMessageBox::Cancel))
                return QMessageBox::Cancel;
            if (box.icon == QMessageBox::Question && box.buttons.testFlag(QMessageBox::No))
                return QMessageBox::No;
            return box.buttons.testFlag(QMessageBox::Ok) ? QMessageBox::Ok : QMessageBox::NoButton;
        });
}

} // namespace ZorTest
