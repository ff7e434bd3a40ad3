// The capture file reader on any bytes: no crash, the same calls whatever the block size
// (a small block splits lines and makes long lines too long), every call's fields in
// their ranges and pointing into its line, and a call written back in the monitor's
// columns reads back the same.

#include "CaptureLine.h"
#include "CaptureReader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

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
        const ParsedLine again = parseCaptureLine(text);
        check(again.kind == LineKind::Call, "a call written back does not read");
        check(again.call.extension == c.extension && again.call.day == c.day && again.call.start == c.start
                  && again.call.seconds == c.seconds && again.call.digits == c.digits
                  && again.call.description == c.description,
              "a call written back reads differently");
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
    // A block the longest line fits in reads the same lines as one that holds the file.
    std::size_t longest = 0, current = 0;
    for (std::size_t i = 0; i < size; ++i) {
        current = data[i] == '\n' ? 0 : current + 1;
        longest = std::max(longest, current);
    }
    Collected whole, blocks;
    const CaptureFileResult a = readCaptureFile(path, whole, 1 << 20);
    const CaptureFileResult b = readCaptureFile(path, blocks, static_cast<qsizetype>(longest + 2));
    check(a.read && b.read, "the file could not be read");
    if (size < (1 << 20))
        check(whole.seen == blocks.seen && a.lines == b.lines, "the block size changed what was read");
    // A tiny block: lines are reported too long, but nothing crashes and lines are counted.
    Collected tiny;
    readCaptureFile(path, tiny, 7);
    return 0;
}
