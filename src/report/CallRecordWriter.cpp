#include "CallRecordWriter.h"

#include "TextReport.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

constexpr qsizetype FlushAt = 1 << 16;

// "hh:mm:ss"
QByteArray startText(int start)
{
    const int parts[3] = {start / 3600, start / 60 % 60, start % 60};
    char text[8];
    for (int i = 0; i < 3; ++i) {
        text[i * 3] = static_cast<char>('0' + parts[i] / 10);
        text[i * 3 + 1] = static_cast<char>('0' + parts[i] % 10);
        if (i < 2)
            text[i * 3 + 2] = ':';
    }
    return QByteArray(text, 8);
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

void CallRecordWriter::refresh(const CapturedCall &call, const QString &file)
{
    // Calls come in runs of the same day, description and file: their texts are made
    // once per run, which is most of the time spent here.
    if (call.day != m_day || m_dayText.isEmpty()) {
        m_day = call.day;
        m_dayText = isoDateOfDay(call.day);
    }
    if (!m_haveDescription || m_descriptionBytes != call.description) {
        m_haveDescription = true;
        m_descriptionBytes.assign(call.description);
        m_descriptionText = textOfCaptureBytes(call.description);
        m_descriptionCsv = csvField(m_descriptionText);
    }
    if (file != m_file || m_fileCsv.isEmpty()) {
        m_file = file;
        m_fileCsv = csvField(file);
    }
}

void CallRecordWriter::write(const CapturedCall &call, const QString &file, qint64 line)
{
    refresh(call, file);
    const QLatin1StringView digits(call.digits.data(), static_cast<qsizetype>(call.digits.size()));
    if (m_format == Format::Csv) {
        m_buffer.append(QByteArray::number(call.extension)).append(',').append(m_descriptionCsv).append(',');
        m_buffer.append(m_dayText.toLatin1()).append(',').append(startText(call.start)).append(',');
        m_buffer.append(QByteArray::number(static_cast<qint64>(call.seconds))).append(',');
        m_buffer.append(call.digits.data(), static_cast<qsizetype>(call.digits.size())).append(',');
        m_buffer.append(m_fileCsv).append(',').append(QByteArray::number(line)).append("\r\n");
    } else {
        const QJsonObject record{
            {QStringLiteral("extension"), call.extension},
            {QStringLiteral("description"), m_descriptionText},
            {QStringLiteral("date"), m_dayText},
            {QStringLiteral("start"), QString::fromLatin1(startText(call.start))},
            {QStringLiteral("duration_seconds"), static_cast<qint64>(call.seconds)},
            {QStringLiteral("digits"), QString(digits)},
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
