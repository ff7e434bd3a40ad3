#pragma once

#include <QString>
#include <cstdio>

struct SystemMessage;

// The service's lines on standard error, one per thing that happened, "daverurd: text",
// so that the journal shows the day. Written to the journal, each line carries its
// priority in the prefix the journal understands ("<3>" and so on), so that journalctl -p
// finds the errors, and not the program's name, which the journal puts before every line
// itself; on a terminal the priority would only be noise and is left out.
class Journal {
public:
    enum class Priority { Error = 3, Warning = 4, Notice = 5, Info = 6 };

    explicit Journal(QString program, std::FILE *stream = stderr);

    void say(Priority priority, const QString &text);
    // A message the window would show in a box: "TITLE: text".
    void say(Priority priority, const SystemMessage &message);

    void setWritingToJournal(bool on) { m_toJournal = on; }
    // True when standard error goes to the journal (systemd says so in JOURNAL_STREAM).
    static bool stderrIsJournal();

    // The text's line breaks (CR LF, LF CR, CR, LF) as " / ", so a message is one line.
    static QString oneLine(const QString &text);

private:
    QString m_program;
    std::FILE *m_stream;
    bool m_toJournal = false;
};
