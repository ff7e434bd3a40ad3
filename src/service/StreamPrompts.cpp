/*
 * Answers the monitor's prompts without a user: texts become single lines on a stream, and
 * questions get a fixed reply at once. A request to end the program is recorded and, when allowed,
 * passed on to the event loop.
 */
#include "StreamPrompts.h"

#include <QCoreApplication>
#include <QRegularExpression>

StreamPrompts::StreamPrompts(QString program, std::FILE *stream) : m_program(std::move(program)), m_stream(stream) {}

QString StreamPrompts::oneLine(const QString &text)
{
    static const QRegularExpression breaks(QStringLiteral("\r\n|\n\r|\r|\n"));
    QString line = text;
    line.replace(breaks, QStringLiteral(" / "));
    return line;
}

void StreamPrompts::say(const QString &text)
{
    const QByteArray line = (m_program + QStringLiteral(": ") + oneLine(text) + u'\n').toUtf8();
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), m_stream);
    // Flushed per line, so a message is not held back in the buffer.
    std::fflush(m_stream);
}

int StreamPrompts::messageBox(const QString &text, const QString &title, int)
{
    say(title + QStringLiteral(": ") + text);
    return 1; // OK, the default button of every box the monitor shows
}

void StreamPrompts::notify(const QString &text, const QString &title)
{
    say(title + QStringLiteral(": ") + text);
}

std::optional<QString> StreamPrompts::chooseCaptureFile(const QString &, const QStringList &, int)
{
    return std::nullopt; // as if cancelled: the offered daily file is used
}

void StreamPrompts::endProgram(int exitCode)
{
    // The first request wins: endProgram(1) followed by endProgram(0) keeps 1.
    if (m_ended)
        return;
    m_ended = true;
    m_exitCode = exitCode;
    // When ending is not allowed, the code is still kept in m_exitCode.
    if (m_endingAllowed)
        QCoreApplication::exit(exitCode);
}
