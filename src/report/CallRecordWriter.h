#pragma once

#include "CaptureLine.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <string>

// One record per call, written as the calls are read, in UTF-8: CSV (RFC 4180: a header
// row, CR LF, quotes where a field needs them) or a JSON array of objects. Fields:
// extension, description, date (ISO), start (hh:mm:ss), duration_seconds, digits, file,
// line.
class CallRecordWriter {
public:
    enum class Format { Csv, Json };
    CallRecordWriter(Format format, QIODevice &out);
    ~CallRecordWriter();

    void begin();
    void write(const CapturedCall &call, const QString &file, qint64 line);
    void end();
    // False once a write to the output failed.
    bool ok() const { return m_ok; }

    static QByteArray csvField(const QString &text);

private:
    void refresh(const CapturedCall &call, const QString &file);
    void flush();

    Format m_format;
    QIODevice &m_out;
    QByteArray m_buffer;
    qint64 m_records = 0;
    bool m_ok = true;

    int m_day = 0;
    QString m_dayText;
    std::string m_descriptionBytes;
    bool m_haveDescription = false;
    QString m_descriptionText;
    QByteArray m_descriptionCsv;
    QString m_file;
    QByteArray m_fileCsv;
};
