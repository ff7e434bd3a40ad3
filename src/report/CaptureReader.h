#pragma once

#include "CaptureLine.h"

#include <QString>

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
    QString error;     // why not, for the user
    qint64 lines = 0;
    qint64 calls = 0;
    qint64 markers = 0; // Begin and End lines
    qint64 problems = 0;
};

// LF ends a line, a CR before it is dropped. A line longer than the block is reported
// as TooLong and skipped up to its end.
CaptureFileResult readCaptureFile(const QString &path, CaptureVisitor &visitor, qsizetype blockSize = 1 << 20);
