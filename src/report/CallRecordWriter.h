#pragma once

#include "CaptureLine.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <string>
#include <vector>

class PhoneBook;

// One record per call, written as the calls are read, in UTF-8: CSV (RFC 4180: a header
// row, CR LF, quotes where a field needs them) or a JSON array of objects. Fields, in
// this order also in JSON: extension, description, date (ISO), start (hh:mm:ss),
// duration_seconds, digits, name (with a phone book only), file, line.
class CallRecordWriter {
public:
    enum class Format { Csv, Json };
    struct Style {
        Format format = Format::Csv;
        // A CSV field a spreadsheet would take for a formula (= + - @, tab, CR first)
        // gets a leading ' and quotes.
        bool csvSafe = true;
        // For a spreadsheet set to a comma decimal: ";" between the fields and a UTF-8
        // byte order mark, by which Excel knows the encoding.
        bool excel = false;
        const PhoneBook *book = nullptr;
    };

    CallRecordWriter(const Style &style, QIODevice &out);
    ~CallRecordWriter();

    void begin();
    // The file the next calls come from, as the user named it.
    void setFile(const QString &file);
    void write(const CapturedCall &call, qint64 line);
    void end();
    // False once a write to the output failed.
    bool ok() const { return m_ok; }

    static QByteArray csvField(const QString &text, char separator = ',', bool safe = false);
    // The text as a JSON string with its quotes, escaped by QJsonDocument.
    static QByteArray jsonString(const QString &text);

private:
    QByteArray field(const QString &text) const;
    void refresh(const CapturedCall &call);
    char *room(std::size_t bytes);
    void flush();

    Style m_style;
    char m_separator;
    QIODevice &m_out;
    std::vector<char> m_buffer;
    std::size_t m_used = 0;
    qint64 m_records = 0;
    bool m_ok = true;

    // Calls come in runs of the same day, description and file: their texts are made
    // once per run, which is most of the time spent here.
    int m_day = 0;
    QByteArray m_dayText;
    bool m_haveDescription = false;
    std::string m_descriptionBytes;
    QByteArray m_description;
    bool m_haveDigits = false;
    std::string m_digits;
    QByteArray m_name;
    QByteArray m_file;
};
