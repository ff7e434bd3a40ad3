/*
 * Turns calls into CSV or JSON bytes in one buffer that goes to the device in blocks. begin() puts
 * the header row or the opening bracket, setFile() comes before the calls of each file, write()
 * adds one record, and end() closes the array and flushes; without end() the last block stays
 * unwritten. Texts are made into finished fields once and then copied, while numbers are written
 * straight into the buffer. After a failed write the calls may go on, but nothing more reaches the
 * device.
 */
#include "CallRecordWriter.h"

#include "CallJson.h"
#include "CaptureFiles.h"
#include "PhoneBook.h"
#include "TextReport.h"


#include <cstring>

namespace {

constexpr std::size_t FlushAt = 1 << 16;
// Everything of a record but its texts, with room to spare.
constexpr std::size_t FixedPart = CallJson::FixedSize + 64;

char *put(char *p, const char *text, std::size_t size)
{
    std::memcpy(p, text, size);
    return p + size;
}

char *put(char *p, const QByteArray &bytes)
{
    return put(p, bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// N counts the literal's closing null, which is left out: "\r\n" has an N of 3 and puts 2 bytes.
template <std::size_t N> char *put(char *p, const char (&literal)[N])
{
    return put(p, literal, N - 1);
}

constexpr char Pairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                         "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                         "8081828384858687888990919293949596979899";

// value must be 0 to 99, as nothing checks it: the digits of 37 are at offset 74.
char *putPair(char *p, int value)
{
    std::memcpy(p, Pairs + value * 2, 2);
    return p + 2;
}

// "hh:mm:ss"
char *putStart(char *p, int start)
{
    // start counts seconds from midnight: 45296 gives 12, 34 and 56.
    p = putPair(p, start / 3600);
    *p++ = ':';
    p = putPair(p, start / 60 % 60);
    *p++ = ':';
    return putPair(p, start % 60);
}

using CallJson::putNumber;

} // namespace

CallRecordWriter::CallRecordWriter(const Style &style, QIODevice &out)
    : m_style(style), m_separator(style.excel ? ';' : ','), m_out(out), m_buffer(FlushAt + FixedPart)
{
}

CallRecordWriter::~CallRecordWriter() = default;

QByteArray CallRecordWriter::csvField(const QString &text, char separator, bool safe)
{
    QByteArray bytes = text.toUtf8();
    const bool formula = safe && !bytes.isEmpty() && std::strchr("=+-@\t\r", bytes.front()) != nullptr;
    if (!formula && !bytes.contains(separator) && !bytes.contains('"') && !bytes.contains('\r')
        && !bytes.contains('\n'))
        return bytes;
    // Inner quotes are doubled before the outer ones go on, so a"b becomes "a""b". A formula is
    // quoted even without a separator in it: =1 becomes "'=1".
    bytes.replace("\"", "\"\"");
    return (formula ? "\"'" : "\"") + bytes + '"';
}

QByteArray CallRecordWriter::jsonString(const QString &text)
{
    return CallJson::string(text);
}

QByteArray CallRecordWriter::field(const QString &text) const
{
    return m_style.format == Format::Csv ? csvField(text, m_separator, m_style.csvSafe) : jsonString(text);
}

// Gives the place to write at, with at least this many bytes free behind it. m_used does not move
// here: the caller adds what it has written. The pointer holds only until the next call, which may
// flush or move the buffer.
char *CallRecordWriter::room(std::size_t bytes)
{
    if (m_used + bytes > m_buffer.size()) {
        flush();
        // Only a record larger than the whole buffer gets here; the flush has emptied it, so no
        // pending bytes depend on the resize.
        if (bytes > m_buffer.size())
            m_buffer.resize(bytes);
    }
    return m_buffer.data() + m_used;
}

void CallRecordWriter::begin()
{
    QByteArray head;
    if (m_style.format == Format::Json) {
        head = "[";
    } else {
        if (m_style.excel)
            head = "\xEF\xBB\xBF";
        const char *names[] = {"extension", "description", "date", "start", "duration_seconds", "digits", "name",
                               "file", "line"};
        for (const char *name : names) {
            if (std::strcmp(name, "name") == 0 && !m_style.book)
                continue;
            if (std::strcmp(name, "extension") != 0)
                head += m_separator;
            head += name;
        }
        head += "\r\n";
    }
    char *p = room(static_cast<std::size_t>(head.size()));
    m_used = static_cast<std::size_t>(put(p, head) - m_buffer.data());
}

void CallRecordWriter::setFile(const QString &file)
{
    // Ids count the calls of one second within their file.
    m_repeats = {};
    // Made once per file and copied into each record. CSV takes the shown name; JSON takes the
    // name's own text, except for standard input, which has its shown name in both.
    m_file = m_style.format == Format::Csv ? field(shownFileName(file))
                                           : jsonString(file == StandardInput ? shownFileName(file) : fileNameText(file));
}

void CallRecordWriter::write(const CapturedCall &call, qint64 line)
{
    // m_day starts at 0 with no text made, so an equal day is not enough for the first call.
    if (call.day != m_day || m_dayText.isEmpty()) {
        m_day = call.day;
        m_dayText = isoDateOfDay(call.day).toLatin1();
    }
    // The mask keeps the index within the eight slots: 21 gives 0, 28 gives 7. The bytes are
    // compared before a slot is used, so a changed description replaces the field.
    Latest &latest = m_latest[(call.extension - 21) & 7];
    if (!latest.known || latest.bytes != call.description) {
        latest.known = true;
        latest.bytes.assign(call.description);
        latest.field =
            m_descriptions.get(call.description, [&] { return field(textOfCaptureBytes(call.description)); });
    }
    const QByteArray &description = latest.field;
    static const QByteArray NoName;
    // The reference points into the cache and holds only until the next get(), which may clear the
    // map.
    const QByteArray &name =
        m_style.book ? m_names.get(call.digits, [&] { return field(m_style.book->name(call.digits)); }) : NoName;
    const std::size_t texts = static_cast<std::size_t>(description.size() + m_file.size() + name.size())
                              + call.digits.size();
    // The put functions check no bounds, so the whole record is reserved first: its texts by their
    // sizes, the numbers, separators and quotes by FixedPart.
    char *const begin = room(FixedPart + texts);
    char *p = begin;
    if (m_style.format == Format::Csv) {
        const char s = m_separator;
        p = putNumber(p, call.extension);
        *p++ = s;
        p = put(p, description);
        *p++ = s;
        p = put(p, m_dayText);
        *p++ = s;
        p = putStart(p, call.start);
        *p++ = s;
        p = putNumber(p, call.seconds);
        *p++ = s;
        p = put(p, call.digits.data(), call.digits.size());
        *p++ = s;
        if (m_style.book) {
            p = put(p, name);
            *p++ = s;
        }
        p = put(p, m_file);
        *p++ = s;
        p = putNumber(p, line);
        p = put(p, "\r\n");
    } else {
        // The comma goes before a record instead of after it, so none is left in front of the
        // closing bracket.
        p = m_records == 0 ? put(p, "\n") : put(p, ",\n");
        const CallRecord record =
            CallRecord::numbersOf(call, m_offsets, m_repeats.next(call.extension, call.day, call.start));
        // The description's field already has its quotes, so the digits get theirs here. The
        // member string keeps its memory from call to call.
        m_digits.assign(1, '"').append(call.digits).push_back('"');
        p = CallJson::putMembers(p, record,
                                 {std::string_view(description.constData(), static_cast<std::size_t>(description.size())),
                                  m_digits});
        if (m_style.book) {
            // The object is still open after putMembers: what follows adds members to it, and the
            // brace below closes it.
            p = put(p, ",\"name\":");
            p = put(p, name);
        }
        p = put(p, ",\"file\":");
        p = put(p, m_file);
        p = put(p, ",\"line\":");
        p = putNumber(p, line);
        *p++ = '}';
    }
    m_used += static_cast<std::size_t>(p - begin);
    ++m_records;
    if (m_used >= FlushAt)
        flush();
}

void CallRecordWriter::end()
{
    if (m_style.format == Format::Json) {
        char *p = room(4);
        // Without records this makes "[]"; otherwise the bracket gets a line of its own.
        m_used += static_cast<std::size_t>((m_records == 0 ? put(p, "]\n") : put(p, "\n]\n")) - p);
    }
    flush();
}

void CallRecordWriter::flush()
{
    if (m_used == 0)
        return;
    if (m_ok && !writeWhole(m_out, m_buffer.data(), static_cast<qint64>(m_used)))
        m_ok = false;
    // Emptied after a failure too, so room() goes on finding space.
    m_used = 0;
}
