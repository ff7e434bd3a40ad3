// The capture file reader on any bytes: no crash, the same calls whatever the block size
// (a small block splits lines and makes long lines too long), every call's fields in
// their ranges and pointing into its line, a call written back in the monitor's columns
// reads back the same, also with its trailing blanks stripped, and the same bytes
// compressed with gzip read as they do plain.

#include "CaptureLine.h"
#include "CaptureReader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "capture_fuzz: %s\n", what);
        std::abort();
    }
}

std::string padded(std::string_view text, std::size_t width)
{
    std::string s(text);
    if (s.size() < width)
        s.append(width - s.size(), ' ');
    return s;
}

std::string twoDigits(std::int64_t v)
{
    return std::string{static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)};
}

// The line as the monitor writes it.
std::string written(const CapturedCall &c)
{
    const QDate date = dateOfDayNumber(c.day);
    std::string hours = std::to_string(c.seconds / 3600);
    if (hours.size() < 2)
        hours.insert(0, "0");
    return std::to_string(c.extension) + "  " + padded(c.description, 14) + "  " + twoDigits(date.day()) + '.'
           + twoDigits(date.month()) + '.' + twoDigits(date.year() % 100) + "  " + twoDigits(c.start / 3600) + ':'
           + twoDigits(c.start / 60 % 60) + ':' + twoDigits(c.start % 60) + "  " + hours + ':'
           + twoDigits(c.seconds / 60 % 60) + ':' + twoDigits(c.seconds % 60) + "  " + padded(c.digits, 17);
}

void readsAs(const std::string &text, const CapturedCall &c, const char *what)
{
    const ParsedLine again = parseCaptureLine(text);
    if (again.kind != LineKind::Call) {
        std::fprintf(stderr, "capture_fuzz: %s does not read: %s\n", what, text.c_str());
        std::abort();
    }
    check(again.call.extension == c.extension && again.call.day == c.day && again.call.start == c.start
              && again.call.seconds == c.seconds && again.call.digits == c.digits
              && again.call.description == c.description,
          "a call written back reads differently");
}

// As gzip writes it; empty when zlib refuses.
std::string gzipped(const std::uint8_t *data, std::size_t size)
{
    z_stream zip{};
    if (deflateInit2(&zip, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    std::string out(deflateBound(&zip, static_cast<uLong>(size)), '\0');
    zip.next_in = const_cast<Bytef *>(data);
    zip.avail_in = static_cast<uInt>(size);
    zip.next_out = reinterpret_cast<Bytef *>(out.data());
    zip.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&zip, Z_FINISH);
    out.resize(zip.total_out);
    deflateEnd(&zip);
    return status == Z_STREAM_END ? out : std::string();
}

// What zlib makes of gzip data up to its end or its first error, members one after the
// other.
std::string gunzipped(const std::uint8_t *data, std::size_t size)
{
    z_stream zip{};
    if (inflateInit2(&zip, 16 + MAX_WBITS) != Z_OK)
        return {};
    std::string out;
    zip.next_in = const_cast<Bytef *>(data);
    zip.avail_in = static_cast<uInt>(size);
    char chunk[1 << 14];
    for (;;) {
        zip.next_out = reinterpret_cast<Bytef *>(chunk);
        zip.avail_out = sizeof chunk;
        const int status = inflate(&zip, Z_NO_FLUSH);
        out.append(chunk, sizeof chunk - zip.avail_out);
        if (status == Z_STREAM_END && zip.avail_in > 0)
            inflateReset(&zip);
        else if (status != Z_OK)
            break;
    }
    inflateEnd(&zip);
    return out;
}

struct Collected : CaptureVisitor {
    std::vector<std::string> seen;
    void call(const CapturedCall &c, qint64 line) override
    {
        check(c.extension >= 21 && c.extension <= 28, "extension out of range");
        check(c.start >= 0 && c.start < 86400, "start out of range");
        check(c.seconds >= 0, "negative duration");
        for (char d : c.digits)
            check(d >= '0' && d <= '9', "digits hold something else");
        const std::string text = written(c);
        readsAs(text, c, "a call written back");
        readsAs(text.substr(0, text.find_last_not_of(' ') + 1), c, "a call written back without trailing blanks");
        seen.push_back(std::to_string(line) + ' ' + text);
    }
    void problem(qint64 line, LineProblem p) override
    {
        seen.push_back(std::to_string(line) + " problem " + std::to_string(static_cast<int>(p)));
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static QTemporaryDir dir;
    static const QString path = QDir(dir.path()).filePath(QStringLiteral("fuzz.log"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size));
    }
    // A block the longest line fits in reads the same lines as one that holds the file;
    // for gzip data, the longest line of what it holds.
    const bool gzipAlready = size >= 2 && data[0] == 0x1f && data[1] == 0x8b;
    const std::string text = gzipAlready ? gunzipped(data, size)
                                         : std::string(reinterpret_cast<const char *>(data), size);
    std::size_t longest = 0, current = 0;
    for (char c : text) {
        current = c == '\n' ? 0 : current + 1;
        longest = std::max(longest, current);
    }
    Collected whole, blocks;
    const CaptureFileResult a = readCaptureFile(path, whole, 1 << 20);
    const CaptureFileResult b = readCaptureFile(path, blocks, static_cast<qsizetype>(longest + 2));
    // Plain bytes always read to their end; gzip ones may be corrupt, but say so alike.
    check((a.read && b.read) || (gzipAlready && a.read == b.read && a.error == b.error),
          "the file could not be read");
    if (size < (1 << 20))
        check(whole.seen == blocks.seen && a.lines == b.lines, "the block size changed what was read");
    // A tiny block: lines are reported too long, but nothing crashes and lines are counted.
    Collected tiny;
    readCaptureFile(path, tiny, 7);

    // Compressed, the same lines; bytes that are gzip already are read as such above.
    if (!gzipAlready && size < static_cast<std::size_t>(CaptureReader::JunkLimit)) {
        const std::string zipped = gzipped(data, size);
        check(!zipped.empty(), "zlib did not compress");
        {
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                std::abort();
            file.write(zipped.data(), static_cast<qint64>(zipped.size()));
        }
        Collected unzipped;
        const CaptureFileResult z = readCaptureFile(path, unzipped, static_cast<qsizetype>(longest + 2));
        check(z.read, "the compressed file could not be read");
        check(unzipped.seen == blocks.seen && z.lines == b.lines, "compressed, the file reads differently");
    }
    return 0;
}
