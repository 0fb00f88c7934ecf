/*
 * A thread that looks at an input descriptor every 10 ms and turns its bytes into key and line
 * signals. run sets up the terminal mode and the decoder, then its timer drives checkInput, which
 * passes what it read to handleBytes. Typed characters gather in m_line until a line end or the
 * end of input sends them out; the latter also ends the thread's event loop.
 */
#include <Zor/Vyr/StdInReader.h>

#include <Zor/Vyr/CrashHandler.h>
#include <Zor/Vyr/WriteAll.h>

#include "KeyDecoder.h"
#include "TerminalMode.h"

#include <QTimer>

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace Zor::Vyr
{

StdInReader::StdInReader() : StdInReader(STDIN_FILENO) {}

StdInReader::StdInReader(int inputDescriptor) : QThread(nullptr), m_fd(inputDescriptor) {}

StdInReader::~StdInReader() = default;

void StdInReader::run()
{
    prepareThreadForCrashHandler();
    m_terminal = std::make_unique<TerminalMode>(m_fd);
    m_decoder = std::make_unique<KeyDecoder>(m_terminal->active());
    // Echo needs an active terminal mode and a terminal as output, so typed keys do not end up in
    // redirected output.
    m_echo = m_terminal->active() && ::isatty(STDOUT_FILENO);

    QTimer timer;
    // This object belongs to the thread that created it, so an automatic connection would queue
    // checkInput over there. The direct one runs it here, where the timer fires.
    connect(&timer, &QTimer::timeout, this, &StdInReader::checkInput, Qt::DirectConnection);
    timer.start(10);
    exec();
    timer.stop();

    m_decoder.reset();
    m_terminal.reset();
}

void StdInReader::checkInput()
{
    if (!m_decoder)
        return;
    struct pollfd descriptor = {m_fd, POLLIN, 0};
    // A timeout of zero only asks for the state; waiting here would hold up the event loop and
    // with it quit.
    const int ready = ::poll(&descriptor, 1, 0);
    if (ready == 0 || (ready < 0 && errno == EINTR))
    {
        // A lone ESC with nothing after it within one tick is the escape key.
        if (m_decoder->pending())
            for (const KeyDecoder::Key& key : m_decoder->flush())
                if (key.kind == KeyDecoder::Key::Kind::Escape)
                    emit escapeRead();
        return;
    }
    char buffer[256];
    ssize_t got = -1;
    // A hang-up or error is read as well, so that read itself reports the remaining bytes, the end
    // of input or the failure.
    if (ready > 0 && (descriptor.revents & (POLLIN | POLLHUP | POLLERR)))
    {
        do
            got = ::read(m_fd, buffer, sizeof buffer);
        while (got < 0 && errno == EINTR);
    }
    if (got > 0)
    {
        handleBytes(QByteArray(buffer, got));
        return;
    }
    if (got < 0 && errno == EAGAIN)
        return;
    // End of input (or an input that cannot be read): a last unfinished line still counts.
    if (!m_line.isEmpty())
    {
        emit lineRead(m_line);
        m_line.clear();
    }
    quit();
}

void StdInReader::handleBytes(const QByteArray& bytes)
{
    for (const KeyDecoder::Key& key : m_decoder->feed(bytes))
    {
        switch (key.kind)
        {
        case KeyDecoder::Key::Kind::Function:
            emit fkeyRead(key.value);
            break;
        case KeyDecoder::Key::Kind::Escape:
            emit escapeRead();
            break;
        case KeyDecoder::Key::Kind::Backspace:
            // Step back, overwrite with a blank, step back again. It is skipped on an empty line,
            // where it would wipe output that was not typed.
            if (!m_line.isEmpty())
                echo("\b \b");
            emit backspaceRead();
            if (!m_line.isEmpty())
                m_line.chop(1);
            break;
        case KeyDecoder::Key::Kind::LineFeed:
        case KeyDecoder::Key::Kind::CarriageReturn:
            echo("\r\n");
            if (key.kind == KeyDecoder::Key::Kind::LineFeed)
                emit linefeedRead();
            else
                emit carriagereturnRead();
            // An empty line sends no lineRead. So a carriage return followed by a line feed
            // delivers the line once, with the first of the two.
            if (!m_line.isEmpty())
            {
                emit lineRead(m_line);
                m_line.clear();
            }
            break;
        case KeyDecoder::Key::Kind::Char:
            echo(QByteArray(1, static_cast<char>(key.value)));
            emit charRead(static_cast<char>(key.value));
            m_line += QChar::fromLatin1(static_cast<char>(key.value));
            break;
        }
    }
}

void StdInReader::echo(const QByteArray& bytes)
{
    if (!m_echo)
        return;
    (void)writeAll(STDOUT_FILENO, bytes.constData(), static_cast<size_t>(bytes.size()));
}

} // namespace Zor::Vyr
