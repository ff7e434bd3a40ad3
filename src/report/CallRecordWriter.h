#pragma once

#include "CallRecord.h"
#include "CaptureLine.h"
#include "LocalOffsets.h"
#include "StringKeyed.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <string>
#include <string_view>
#include <vector>

class PhoneBook;

// One record per call, written as the calls are read, in UTF-8: CSV (RFC 4180: a header
// row, CR LF, quotes where a field needs them; the columns extension, description, date
// (ISO), start (hh:mm:ss), duration_seconds, digits, name (with a phone book only), file,
// line) or a JSON array of calls in their one JSON form (CallJson), each followed by
// name (with a phone book only), file and line.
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
    char *room(std::size_t bytes);
    void flush();

    Style m_style;
    char m_separator;
    QIODevice &m_out;
    std::vector<char> m_buffer;
    std::size_t m_used = 0;
    qint64 m_records = 0;
    bool m_ok = true;

    // The few descriptions (and the names of the numbers) are made into fields once each:
    // decoding and escaping them per call would take most of the time spent here.
    class FieldCache {
    public:
        template <typename Make> const QByteArray &get(std::string_view key, Make make)
        {
            const auto it = m_fields.find(key);
            if (it != m_fields.end())
                return it->second;
            // A file of junk could make every key new: keep memory bounded.
            if (m_fields.size() >= 4096)
                m_fields.clear();
            return m_fields.emplace(std::string(key), make()).first->second;
        }

    private:
        StringKeyed<QByteArray> m_fields;
    };

    int m_day = 0;
    QByteArray m_dayText;
    FieldCache m_descriptions;
    // An extension keeps its description from call to call: compared, not hashed.
    struct Latest {
        std::string bytes;
        QByteArray field;
        bool known = false;
    };
    Latest m_latest[8];
    FieldCache m_names;
    QByteArray m_file;
    LocalOffsets m_offsets;
    SameSecondCalls m_repeats;
    std::string m_digits;
};
