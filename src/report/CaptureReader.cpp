/*
 * Turns the bytes of a capture file, plain or gzip-compressed, into parsed lines and counts for a
 * visitor. CaptureReader::read() pulls bytes through a Source into one block, cuts them at LF,
 * passes each line to a LineSplitter and moves the unfinished rest to the front of the block
 * before it reads again. The Source decides between raw and inflated data on its first read, so
 * the splitter, which must know whether to watch for junk, is created after that. The splitter
 * writes into the same CaptureFileResult that read() returns, also when reading stops with an
 * error.
 */
#include "CaptureReader.h"

#include "CaptureFiles.h"

#include <QFile>

#include <zlib.h>

#include <cstring>
#include <optional>

namespace {

constexpr unsigned char GzipMagic[2] = {0x1f, 0x8b};
constexpr std::size_t CompressedBlock = 1 << 16;

} // namespace

// The bytes of a file as they were written: read as they are, or through zlib when they
// begin like gzip data. Several gzip members one after the other (cat a.gz b.gz) are
// one stream, as gzip itself reads them.
class CaptureReader::Source {
public:
    explicit Source(QIODevice &device) : m_device(device) {}
    ~Source()
    {
        // m_inflating is set once inflateInit2() has succeeded, so inflateEnd() runs for an
        // initialised stream and not for plain text or a failed start.
        if (m_inflating)
            inflateEnd(&m_zip);
    }
    Source(const Source &) = delete;
    Source &operator=(const Source &) = delete;

    bool compressed() const { return m_inflating; }
    const QString &error() const { return m_error; }

    // Up to `room` bytes into `out`; 0 at the end, -1 on an error.
    qint64 read(char *out, std::size_t room)
    {
        if (!m_started)
            return start(out, room);
        return m_inflating ? inflated(out, room) : raw(out, room);
    }

private:
    qint64 raw(char *out, std::size_t room)
    {
        const qint64 got = m_device.read(out, static_cast<qint64>(room));
        if (got < 0)
            m_error = reasonText(m_device.errorString());
        return got;
    }

    // The first two bytes tell gzip from text; a pipe may hand them over one by one.
    qint64 start(char *out, std::size_t room)
    {
        m_started = true;
        char head[2];
        qint64 have = 0;
        while (have < 2) {
            const qint64 got = m_device.read(head + have, 2 - have);
            if (got < 0) {
                m_error = reasonText(m_device.errorString());
                return -1;
            }
            if (got == 0)
                break;
            have += got;
        }
        if (have == 2 && std::memcmp(head, GzipMagic, 2) == 0) {
            m_in.reset(new unsigned char[CompressedBlock]);
            std::memcpy(m_in.get(), head, 2);
            std::memset(&m_zip, 0, sizeof m_zip);
            // 16 added to the window bits makes zlib expect a gzip header. The two bytes already
            // read belong to that header, so they stand in the input block and are offered as the
            // first input.
            if (inflateInit2(&m_zip, 16 + MAX_WBITS) != Z_OK) {
                m_error = QStringLiteral("cannot start decompressing: out of memory");
                return -1;
            }
            m_inflating = true;
            m_zip.next_in = m_in.get();
            m_zip.avail_in = 2;
            return inflated(out, room);
        }
        // Plain text: the two bytes are its first, the block has room for at least two.
        std::memcpy(out, head, static_cast<std::size_t>(have));
        return have;
    }

    qint64 inflated(char *out, std::size_t room)
    {
        // What came out before the error is handed over first, whatever the block size.
        if (m_failed)
            return -1;
        for (;;) {
            if (m_zip.avail_in == 0 && !m_inputEnded) {
                const qint64 got = m_device.read(reinterpret_cast<char *>(m_in.get()), CompressedBlock);
                if (got < 0) {
                    m_error = reasonText(m_device.errorString());
                    return -1;
                }
                m_inputEnded = got == 0;
                m_zip.next_in = m_in.get();
                m_zip.avail_in = static_cast<uInt>(got);
            }
            // With a member finished, no more input is the regular end; further bytes must begin
            // another gzip member, or inflate() reports an error.
            if (m_memberEnded) {
                if (m_zip.avail_in == 0) {
                    if (m_inputEnded)
                        return 0;
                    continue;
                }
                // Another member follows.
                inflateReset(&m_zip);
                m_memberEnded = false;
            }
            m_zip.next_out = reinterpret_cast<Bytef *>(out);
            m_zip.avail_out = static_cast<uInt>(room);
            // Called also when the input has ended: zlib may hold more output than fitted.
            const int status = inflate(&m_zip, Z_NO_FLUSH);
            const qint64 produced = static_cast<qint64>(room - m_zip.avail_out);
            // Z_BUF_ERROR means that zlib could make no progress this time. It is not fatal: the
            // loop goes on to read more input, or to the check for a cut-off file below.
            if (status == Z_STREAM_END) {
                m_memberEnded = true;
            } else if (status != Z_OK && status != Z_BUF_ERROR) {
                m_error = QStringLiteral("not readable as gzip data: %1")
                              .arg(QString::fromLatin1(m_zip.msg ? m_zip.msg : "corrupt data"));
                // Remembered because the bytes produced before the error are returned as a success
                // now; the next call then gives -1 with m_error already set.
                m_failed = true;
                return produced > 0 ? produced : -1;
            }
            if (produced > 0)
                return produced;
            // No output, no input left and the member's end not seen: another round could bring
            // nothing new, so the loop has to stop here.
            if (!m_memberEnded && m_inputEnded && m_zip.avail_in == 0) {
                m_error = QStringLiteral("the compressed data ends early (a file cut off?)");
                return -1;
            }
        }
    }

    QIODevice &m_device;
    QString m_error;
    bool m_started = false;
    bool m_inflating = false;
    bool m_inputEnded = false;
    bool m_memberEnded = false;
    bool m_failed = false;
    z_stream m_zip{};
    std::unique_ptr<unsigned char[]> m_in;
};

namespace {

// Splits the bytes into lines and takes them apart; keeps the counts and the watch for
// a stream that holds nothing of a capture file.
class LineSplitter {
public:
    LineSplitter(CaptureVisitor &visitor, CaptureFileResult &result, bool watchJunk)
        : m_visitor(visitor), m_result(result), m_watchJunk(watchJunk)
    {
    }

    void take(std::string_view line, bool terminated)
    {
        const qint64 number = ++m_result.lines;
        // The 1 stands for the line end, so a stream of blank lines reaches the junk limit too.
        m_sinceCapture += static_cast<qint64>(line.size()) + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const ParsedLine parsed = parseCaptureLine(line, terminated);
        switch (parsed.kind) {
        case LineKind::Call:
            ++m_result.calls;
            m_sinceCapture = 0;
            m_visitor.call(parsed.call, number);
            break;
        case LineKind::Marker:
            ++m_result.markers;
            m_sinceCapture = 0;
            break;
        case LineKind::Problem:
            ++m_result.problems;
            m_visitor.problem(number, parsed.problem);
            break;
        case LineKind::Blank:
            break;
        }
    }

    void tooLong(std::size_t bytes)
    {
        // Called once for each full block of the same line. The first call counts the line and its
        // problem, later ones just add their bytes to the junk watch.
        if (!m_skipping) {
            ++m_result.lines;
            ++m_result.problems;
            m_visitor.problem(m_result.lines, LineProblem::TooLong);
        }
        m_skipping = true;
        m_sinceCapture += static_cast<qint64>(bytes);
    }

    bool skipping() const { return m_skipping; }
    void endSkipping() { m_skipping = false; }

    bool junkOnly() const { return m_watchJunk && m_sinceCapture > CaptureReader::JunkLimit; }

private:
    CaptureVisitor &m_visitor;
    CaptureFileResult &m_result;
    bool m_watchJunk;
    // Inside a line already reported as too long: its rest is skipped.
    bool m_skipping = false;
    qint64 m_sinceCapture = 0;
};

} // namespace

namespace {

CaptureFileResult junk(CaptureFileResult &result)
{
    // The shift turns bytes into MiB, 1 << 20 into 1. The result keeps read = false and the counts
    // reached so far.
    result.error = QStringLiteral("no capture line in %1 MiB: not a capture file, not read further")
                       .arg(CaptureReader::JunkLimit >> 20);
    return result;
}

} // namespace

// At least two bytes, because Source::start() copies both bytes of the head into the block without
// looking at its room. A blockSize of 0 becomes 2.
CaptureReader::CaptureReader(qsizetype blockSize)
    : m_size(static_cast<std::size_t>(std::max<qsizetype>(blockSize, 2))), m_block(new char[m_size])
{
}

CaptureReader::~CaptureReader() = default;

CaptureFileResult CaptureReader::read(const QString &path, CaptureVisitor &visitor)
{
    QFile file;
    CaptureFileResult result;
    if (!openForReading(file, path, &result.error))
        return result;
    return read(file, visitor);
}

CaptureFileResult CaptureReader::read(QIODevice &device, CaptureVisitor &visitor)
{
    CaptureFileResult result;
    Source source(device);
    char *const block = m_block.get();
    const std::size_t size = m_size;
    std::size_t filled = 0;
    std::optional<LineSplitter> lines;
    for (;;) {
        // The room is at least one byte, as the end of the loop leaves space free. With none, a
        // read of 0 bytes would pass for the end of the data.
        const qint64 got = source.read(block + filled, size - filled);
        if (got < 0) {
            result.error = source.error();
            return result;
        }
        if (!lines)
            lines.emplace(visitor, result, device.isSequential() || source.compressed());
        filled += static_cast<std::size_t>(got);
        const bool atEnd = got == 0;

        std::size_t pos = 0;
        while (pos < filled) {
            const void *found = std::memchr(block + pos, '\n', filled - pos);
            if (!found)
                break;
            const std::size_t end = static_cast<std::size_t>(static_cast<const char *>(found) - block);
            // The LF that ends a line too long for the block is found here; what precedes it is
            // dropped and the next line is taken normally.
            if (lines->skipping())
                lines->endSkipping();
            else
                lines->take(std::string_view(block + pos, end - pos), true);
            pos = end + 1;
        }
        if (lines->junkOnly())
            return junk(result);

        if (atEnd) {
            if (pos < filled && !lines->skipping())
                lines->take(std::string_view(block + pos, filled - pos), false);
            break;
        }
        // A line is taken if its text and its LF fit the block together: with 8 bytes, 7
        // characters and LF are taken, 8 characters are reported. Emptying the block gives the
        // next read room.
        if (pos == 0 && filled == size) {
            // No line end in a whole block.
            lines->tooLong(filled);
            filled = 0;
            if (lines->junkOnly())
                return junk(result);
            continue;
        }
        // The lines handed out point into the block, so this move must come after the visitor
        // calls. With 100 bytes filled and the last LF at 89, pos is 90 and 10 bytes move to the
        // front.
        std::memmove(block, block + pos, filled - pos);
        filled -= pos;
    }
    result.read = true;
    return result;
}

CaptureFileResult readCaptureFile(const QString &path, CaptureVisitor &visitor, qsizetype blockSize)
{
    CaptureReader reader(blockSize);
    return reader.read(path, visitor);
}
