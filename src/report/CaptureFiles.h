#pragma once

#include "FileAccess.h"

#include <QString>
#include <QStringList>

// The files a report reads, from what the user named: files by any name, "-" for
// standard input, and directories, which stand for the capture files in them (not below
// them): the daily files "dd-mm-yy.log" oldest day first, logrotate's "dd-mm-yy.log.gz"
// among them, then the files the window's dialog offers, "*.cap" (and "*.cap.gz"), by
// name. A file reached twice, by two names or through a directory and by name, is read
// once. FIFOs, devices and sockets in a directory are passed over: opening a FIFO
// without a writer would wait for ever.
struct CaptureFiles {
    QStringList files;    // as the user would write them, in reading order
    QStringList problems; // what was asked for and cannot be read: "FILE: why"
    QStringList notes;    // what was passed over on purpose: "FILE: why"
};

CaptureFiles collectCaptureFiles(const QStringList &arguments);

// "dd-mm-yy.log", the name of a daily capture file.
bool isDailyCaptureName(const QString &name);
// What a directory's listing takes: daily names, "*.cap", either with ".gz".
bool isCaptureFileName(const QString &name);
