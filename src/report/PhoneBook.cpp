/*
 * Reads a CSV phone book into a map from bare digits to a name and answers lookups from it. load
 * takes the whole file as text, has separatorOf choose the separator and csvRows cut the rows,
 * then checks them one by one. digitsOf makes the key and cleanName the value, so name finds an
 * entry only by digits without blanks or dashes. A bad row is reported and passed over while the
 * good ones are still stored.
 */
#include "PhoneBook.h"

#include "CaptureFiles.h"

#include <QFile>

#include <map>

namespace {

struct Row {
    qsizetype line = 0; // where the row begins
    QStringList fields;
};

// RFC 4180 rows; a quoted field may hold the separator, quotes ("") and line ends.
QList<Row> csvRows(const QString &text, QChar separator)
{
    QList<Row> rows;
    Row row;
    QString field;
    bool quoted = false, fieldStarted = false;
    qsizetype line = 1;
    row.line = 1;
    auto endField = [&] {
        row.fields << field;
        field.clear();
        fieldStarted = false;
    };
    // Also run at the end of the text, for a last row without a line end. A blank line has no
    // field, started or finished, and gives no row; "12," gives two fields, the second empty.
    auto endRow = [&] {
        if (fieldStarted || !row.fields.isEmpty())
            endField();
        if (!row.fields.isEmpty())
            rows << row;
        row = Row{};
        // The newline is counted before this call, and those inside quotes as well, so the number
        // is right after a field that spans lines.
        row.line = line;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            // A doubled quote stands for one and must be tested before the closing quote: "a
            // ""b""" gives a "b".
            if (c == u'"' && i + 1 < text.size() && text.at(i + 1) == u'"') {
                field += c;
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                if (c == u'\n')
                    ++line;
                field += c;
            }
        } else if (c == u'"') {
            quoted = true;
            // Makes a lone "" count as an empty field, not as a blank line.
            fieldStarted = true;
        } else if (c == separator) {
            endField();
        } else if (c == u'\n') {
            ++line;
            endRow();
        } else if (c != u'\r') {
            field += c;
            fieldStarted = true;
        }
    }
    endRow();
    return rows;
}

// The separator of the first row: the first "," or ";" outside quotes.
QChar separatorOf(const QString &text)
{
    bool quoted = false;
    for (const QChar c : text) {
        // A doubled quote flips this twice and so changes nothing.
        if (c == u'"')
            quoted = !quoted;
        else if (!quoted && (c == u',' || c == u';'))
            return c;
        else if (!quoted && c == u'\n')
            break;
    }
    return u',';
}

// The digits of a number as written for the eye, or empty when it holds anything else.
std::string digitsOf(const QString &number)
{
    // "0 30/12-34" gives "0301234"; "+49 30" gives nothing because of the plus.
    std::string digits;
    for (const QChar c : number.trimmed()) {
        if (c >= u'0' && c <= u'9')
            digits += static_cast<char>(c.unicode());
        else if (c != u' ' && c != u'-' && c != u'/')
            return {};
    }
    return digits;
}

// Control characters would upset a terminal or a page, as in descriptions.
QString cleanName(QString name)
{
    for (QChar &c : name) {
        if (c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() <= 0x9f))
            c = QChar::ReplacementCharacter;
    }
    return name.trimmed();
}

} // namespace

bool PhoneBook::load(const QString &path, QStringList *problems)
{
    const QString shown = shownFileName(path);
    QFile file;
    QString why;
    if (!openForReading(file, path, &why)) {
        *problems << shown + QStringLiteral(": ") + why;
        return false;
    }
    // A phone book is small; one that is not (a device, a log by mistake) is no phone book.
    constexpr qint64 MaxSize = 16 << 20;
    const QByteArray bytes = file.read(MaxSize + 1);
    if (bytes.size() > MaxSize) {
        *problems << shown + QStringLiteral(": larger than 16 MiB; not a phone book");
        return false;
    }
    QString text = QString::fromUtf8(bytes);
    // Left in, the mark would keep the first field from matching "number" or from being digits.
    if (text.startsWith(QChar(0xfeff)))
        text.remove(0, 1);

    // The caller's list may hold problems already; only those added here decide the result.
    const qsizetype before = problems->size();
    std::map<std::string, qsizetype> lineOf;
    const QList<Row> rows = csvRows(text, separatorOf(text));
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const Row &row = rows[r];
        const QString where = shown + u':' + QString::number(row.line) + QStringLiteral(": ");
        if (r == 0 && row.fields.value(0).trimmed().compare(QLatin1String("number"), Qt::CaseInsensitive) == 0)
            continue;
        if (row.fields.size() != 2) {
            *problems << where + QStringLiteral("expected a number and a name, found %1 fields").arg(row.fields.size());
            continue;
        }
        const std::string digits = digitsOf(row.fields[0]);
        if (digits.empty()) {
            *problems << where + QStringLiteral("the number is not digits as dialled (blanks, - and / allowed)");
            continue;
        }
        // The first row keeps its name. Digits are compared, so "12-34" and "1234" are the same
        // number.
        const auto [it, added] = lineOf.emplace(digits, row.line);
        if (!added) {
            *problems << where + QStringLiteral("the number is named already on line %1").arg(it->second);
            continue;
        }
        m_names[digits] = cleanName(row.fields[1]);
    }
    return problems->size() == before;
}

QString PhoneBook::name(std::string_view digits) const
{
    const auto it = m_names.find(digits);
    return it == m_names.end() ? QString() : it->second;
}
