#include "CaptureReader.h"

#include <QFile>

#include <cstring>
#include <vector>

namespace {

void take(std::string_view line, bool terminated, qint64 number, CaptureVisitor &visitor, CaptureFileResult &result)
{
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    const ParsedLine parsed = parseCaptureLine(line, terminated);
    switch (parsed.kind) {
    case LineKind::Call:
        ++result.calls;
        visitor.call(parsed.call, number);
        break;
    case LineKind::Marker:
        ++result.markers;
        break;
    case LineKind::Problem:
        ++result.problems;
        visitor.problem(number, parsed.problem);
        break;
    case LineKind::Blank:
        break;
    }
}

} // namespace

CaptureFileResult readCaptureFile(const QString &path, CaptureVisitor &visitor, qsizetype blockSize)
{
    CaptureFileResult result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        result.error = file.errorString();
        return result;
    }

    std::vector<char> block(static_cast<std::size_t>(std::max<qsizetype>(blockSize, 2)));
    const std::size_t size = block.size();
    std::size_t filled = 0;
    // Inside a line already reported as too long: its rest is skipped.
    bool skipping = false;
    for (;;) {
        const qint64 got = file.read(block.data() + filled, static_cast<qint64>(size - filled));
        if (got < 0) {
            result.error = file.errorString();
            return result;
        }
        filled += static_cast<std::size_t>(got);
        const bool atEnd = got == 0;

        std::size_t pos = 0;
        while (pos < filled) {
            const void *found = std::memchr(block.data() + pos, '\n', filled - pos);
            if (!found)
                break;
            const std::size_t end = static_cast<std::size_t>(static_cast<const char *>(found) - block.data());
            if (skipping)
                skipping = false;
            else
                take(std::string_view(block.data() + pos, end - pos), true, ++result.lines, visitor, result);
            pos = end + 1;
        }

        if (atEnd) {
            if (pos < filled && !skipping)
                take(std::string_view(block.data() + pos, filled - pos), false, ++result.lines, visitor, result);
            break;
        }
        if (pos == 0 && filled == size) {
            // No line end in a whole block.
            if (!skipping) {
                ++result.lines;
                ++result.problems;
                visitor.problem(result.lines, LineProblem::TooLong);
                skipping = true;
            }
            filled = 0;
            continue;
        }
        std::memmove(block.data(), block.data() + pos, filled - pos);
        filled -= pos;
    }
    result.read = true;
    return result;
}
