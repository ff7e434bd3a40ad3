/*
 * Turns each message into one prefixed line, writes it as UTF-8 and flushes it at once. A
 * SystemMessage is joined into title and text first and then takes the same path. The flag for the
 * journal picks the prefix.
 */
#include "Journal.h"

#include "SystemMessages.h"

#include <QRegularExpression>
#include <QStringList>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

Journal::Journal(QString program, std::FILE *stream) : m_program(std::move(program)), m_stream(stream) {}

QString Journal::oneLine(const QString &text)
{
    // The pairs stand before the single characters, so CR LF yields one " / ", not two.
    static const QRegularExpression breaks(QStringLiteral("\r\n|\n\r|\r|\n"));
    QString line = text;
    line.replace(breaks, QStringLiteral(" / "));
    return line;
}

void Journal::say(Priority priority, const QString &text)
{
    // The text goes in last, so a "%1" inside it stays as it is.
    const QString line = m_toJournal ? QStringLiteral("<%1>%2\n").arg(static_cast<int>(priority)).arg(oneLine(text))
                                     : m_program + QStringLiteral(": ") + oneLine(text) + u'\n';
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), m_stream);
    std::fflush(m_stream);
}

void Journal::say(Priority priority, const SystemMessage &message)
{
    say(priority, message.title + QStringLiteral(": ") + message.text);
}

bool Journal::stderrIsJournal()
{
#ifdef Q_OS_UNIX
    // "device:inode" of the stream systemd connected; only that stream is the journal.
    const QStringList stream = qEnvironmentVariable("JOURNAL_STREAM").split(u':');
    struct stat st = {};
    // An unset variable splits into one empty part and ends here.
    if (stream.size() != 2 || ::fstat(2, &st) != 0)
        return false;
    return stream[0].toULongLong() == static_cast<qulonglong>(st.st_dev)
           && stream[1].toULongLong() == static_cast<qulonglong>(st.st_ino);
#else
    return false;
#endif
}
