#include "CallRecordWriter.h"

#include "TextReport.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

constexpr qsizetype FlushAt = 1 << 16;

QString startText(int start)
{
    return QStringLiteral("%1:%2:%3")
        .arg(start / 3600, 2, 10, QLatin1Char('0'))
        .arg(start / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(start % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

CallRecordWriter::CallRecordWriter(Format format, QIODevice &out) : m_format(format), m_out(out) {}

CallRecordWriter::~CallRecordWriter() = default;

QByteArray CallRecordWriter::csvField(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    if (!bytes.contains(',') && !bytes.contains('"') && !bytes.contains('\r') && !bytes.contains('\n'))
        return bytes;
    bytes.replace("\"", "\"\"");
    return '"' + bytes + '"';
}

void CallRecordWriter::begin()
{
    if (m_format == Format::Csv)
        m_buffer += "extension,description,date,start,duration_seconds,digits,file,line\r\n";
    else
        m_buffer += "[";
}

void CallRecordWriter::write(const CapturedCall &call, const QString &file, qint64 line)
{
    const QString description = textOfCaptureBytes(call.description);
    const QString digits = QString::fromLatin1(call.digits.data(), static_cast<qsizetype>(call.digits.size()));
    if (m_format == Format::Csv) {
        m_buffer += QByteArray::number(call.extension) + ',' + csvField(description) + ','
                    + isoDateOfDay(call.day).toLatin1() + ',' + startText(call.start).toLatin1() + ','
                    + QByteArray::number(call.seconds) + ',' + digits.toLatin1() + ',' + csvField(file) + ','
                    + QByteArray::number(line) + "\r\n";
    } else {
        const QJsonObject record{
            {QStringLiteral("extension"), call.extension},
            {QStringLiteral("description"), description},
            {QStringLiteral("date"), isoDateOfDay(call.day)},
            {QStringLiteral("start"), startText(call.start)},
            {QStringLiteral("duration_seconds"), static_cast<qint64>(call.seconds)},
            {QStringLiteral("digits"), digits},
            {QStringLiteral("file"), file},
            {QStringLiteral("line"), line},
        };
        m_buffer += m_records == 0 ? "\n" : ",\n";
        m_buffer += QJsonDocument(record).toJson(QJsonDocument::Compact);
    }
    ++m_records;
    if (m_buffer.size() >= FlushAt)
        flush();
}

void CallRecordWriter::end()
{
    if (m_format == Format::Json)
        m_buffer += m_records == 0 ? "]\n" : "\n]\n";
    flush();
}

void CallRecordWriter::flush()
{
    if (m_buffer.isEmpty())
        return;
    if (m_out.write(m_buffer) != m_buffer.size())
        m_ok = false;
    m_buffer.clear();
}
