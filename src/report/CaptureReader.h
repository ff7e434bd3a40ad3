#pragma once

#include "CaptureLine.h"

#include <QIODevice>
#include <QString>

#include <memory>

// Reads a capture file in large blocks and hands each line, taken apart, to a visitor.
// Only one block is held at a time, so memory does not grow with the file.
class CaptureVisitor {
public:
    virtual ~CaptureVisitor() = default;
    // The call's texts are valid during the call only.
    virtual void call(const CapturedCall &call, qint64 line) = 0;
    virtual void problem(qint64 line, LineProblem problem) = 0;
};

struct CaptureFileResult {
    bool read = false; // the file could be opened and read to its end
    QString error;     // why not, for the user; the lines before it were handed over
    qint64 lines = 0;
    qint64 calls = 0;
    qint64 markers = 0; // Begin and End lines
    qint64 problems = 0;
};

// LF ends a line, a CR before it is dropped. A line longer than the block is reported
// as TooLong and skipped up to its end. Data that begins like gzip (logrotate's .gz) is
// decompressed on the way, whatever the file's name.
//
// A file on disk is read to its end. A stream (FIFO, pipe, terminal, device) or gzip data
// can be endless or blow up: when it gives no call and no Begin or End line in
// JunkLimit bytes it is no capture file, and reading it stops there with an error.
class CaptureReader {
public:
    static constexpr qsizetype DefaultBlockSize = 1 << 18;
    static constexpr qint64 JunkLimit = 1 << 20;

    explicit CaptureReader(qsizetype blockSize = DefaultBlockSize);
    ~CaptureReader();
    CaptureReader(const CaptureReader &) = delete;
    CaptureReader &operator=(const CaptureReader &) = delete;

    CaptureFileResult read(const QString &path, CaptureVisitor &visitor);
    // A device opened for reading, such as standard input.
    CaptureFileResult read(QIODevice &device, CaptureVisitor &visitor);

private:
    class Source;

    std::size_t m_size;
    // Kept from file to file: a fresh block per file would cost more than reading a
    // small daily file does.
    std::unique_ptr<char[]> m_block;
};

CaptureFileResult readCaptureFile(const QString &path, CaptureVisitor &visitor, qsizetype blockSize = 1 << 20);
