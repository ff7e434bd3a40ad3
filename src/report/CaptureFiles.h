#pragma once

#include <QString>
#include <QStringList>

// The files a report reads, from what the user named: files by any name, and
// directories, which stand for the daily files "dd-mm-yy.log" in them (not below them),
// oldest day first. A file reached twice, by two names or through a directory and by
// name, is read once.
struct CaptureFiles {
    QStringList files;    // as the user would write them, in reading order
    QStringList problems; // for the user: what could not be used and why
};

CaptureFiles collectCaptureFiles(const QStringList &arguments);

// "dd-mm-yy.log", the name of a daily capture file.
bool isDailyCaptureName(const QString &name);
