#pragma once

#include <QByteArray>
#include <QString>

// The Windows-1252 code page of the shared files (settings file, capture log), kept
// lossless: the five bytes the code page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D)
// stand for U+0081 and so on, so every byte survives being read and written again.

// A character with no byte in the code page becomes '?' and clears *ok.
QByteArray toCp1252(const QString &text, bool *ok = nullptr);
QString fromCp1252(const QByteArray &bytes);
