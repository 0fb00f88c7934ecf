#pragma once

#include <Zor/Vyr/CoreExport.h>

#include <QString>
#include <QThread>

#include <memory>

namespace Zor::Vyr
{

class KeyDecoder;
class TerminalMode;

// The console keyboard reader: a thread that looks at standard input every 10 ms, collects
// typed characters into lines and reports keys. On a terminal it switches the terminal to
// key-at-a-time input (restored when it ends), echoes what is typed and knows F1..F10;
// otherwise (a pipe, a file) it reads plain lines. It ends at the end of its input.
class ZOR_CORE_EXPORT StdInReader : public QThread
{
    Q_OBJECT

public:
    // A reader of standard input; no parent.
    StdInReader();
    // A reader of the given descriptor (not closed by the reader).
    explicit StdInReader(int inputDescriptor);
    // Destroys the reader (it must have ended).
    ~StdInReader() override;

signals:
    // A function key, F1 = 1 ... F10 = 10.
    void fkeyRead(int fkey);
    // The escape key.
    void escapeRead();
    // Backspace.
    void backspaceRead();
    // A line feed.
    void linefeedRead();
    // A carriage return (Enter on a terminal).
    void carriagereturnRead();
    // Any other byte.
    void charRead(char c);
    // A finished, non-empty line.
    void lineRead(QString line);

public slots:
    // Reads what is waiting and emits its keys; ends the thread at the end of input.
    void checkInput();

protected:
    // Runs a 10 ms timer calling checkInput until asked to quit or the input ends.
    void run() override;

private:
    void handleBytes(const QByteArray& bytes);
    void echo(const QByteArray& bytes);

    int m_fd;
    QString m_line;
    std::unique_ptr<KeyDecoder> m_decoder;
    std::unique_ptr<TerminalMode> m_terminal;
    bool m_echo = false;
};

} // namespace Zor::Vyr
