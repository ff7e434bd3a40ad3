#pragma once

// Helpers shared by the settings tests: files written from lines, the settings a new file
// yields, readable failure output.

#include "Cp1252.h"
#include "RecordingCaptions.h"
#include "LanguageSelection.h"
#include "SystemMessages.h"
#include "Settings.h"
#include "TempDir.h"

#include <QFile>
#include <QStringList>
#include <gtest/gtest.h>

#include <ostream>

// Every file either program writes has its [Devices] section; a file without it is taken
// as corrupted. Lines that test something else get it added.
inline QStringList withDevices(QStringList lines)
{
    lines << QStringLiteral("[Devices]");
    return lines;
}

// What a front end tells the user for the notices, in order.
inline std::vector<SystemMessage> shown(const SettingsNotices &notices)
{
    std::vector<SystemMessage> messages;
    for (const SettingsNotice &notice : notices)
        messages.push_back(SystemMessages::settingsNotice(notice));
    return messages;
}

inline void PrintTo(const SystemMessage &m, std::ostream *os)
{
    *os << "{\"" << m.text.toStdString() << "\", \"" << m.title.toStdString() << "\", " << m.style << '}';
}

inline void PrintTo(const Settings &s, std::ostream *os)
{
    *os << "{PortName \"" << s.PortName.toStdString() << "\", PortNumber " << s.PortNumber << ", ReadDelay "
        << s.ReadDelay << ", WriteDelay " << s.WriteDelay << ", ResetPortAfterRead " << s.ResetPortAfterRead
        << ", AutoSetting " << s.AutoSetting << ", ReminderInterval " << s.ReminderInterval << ", CostCheck "
        << s.CostCheck << ", LanguageOffset " << s.LanguageOffset << ", DeviceCount " << s.DeviceCount
        << ", UserFirstName \"" << s.UserFirstName.toStdString() << "\", UserStreet \""
        << s.UserStreet.toStdString() << "\", UserPostCode \"" << s.UserPostCode.toStdString()
        << "\", UserTown \"" << s.UserTown.toStdString() << "\", JournalFile \"" << s.JournalFile.toStdString()
        << "\", CostResetDate \"" << s.CostResetDate.toStdString() << "\", ChargePerUnit " << s.ChargePerUnit
        << ", CurrencyName \"" << s.CurrencyName.toStdString() << "\", JournalDate \""
        << s.JournalDate.toStdString() << "\", AdminPassword \"" << s.AdminPassword.toStdString()
        << "\", DiagnosePassword \"" << s.DiagnosePassword.toStdString() << "\", PrinterFont \""
        << s.PrinterFont.FontName.toStdString() << "\" " << s.PrinterFont.FontSize << ' '
        << s.PrinterFont.FontColor << ", AutoLoaderTimes \"" << s.AutoLoaderTimes[0].toStdString() << "\" \""
        << s.AutoLoaderTimes[1].toStdString() << "\", DeviceNames";
    for (const QString &name : s.DeviceNames)
        *os << " \"" << name.toStdString() << '"';
    *os << '}';
}

// Writes the lines in the settings file's code page, each followed by `lineEnd`.
inline void writeLines(const QString &path, const QStringList &lines, const QByteArray &lineEnd = "\r\n")
{
    QByteArray bytes;
    for (const QString &line : lines)
        bytes += toCp1252(line) + lineEnd;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

inline QByteArray readBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// The lines of a file as written, without their CR LF.
inline QStringList readLines(const QString &path)
{
    QStringList lines = fromCp1252(readBytes(path)).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// What a load of a freshly created file yields, setting by setting as the file format
// lists it.
inline Settings newFileSettings()
{
    Settings s;
    s.PortName = "COM2:";
    s.PortNumber = 2;
    s.ReadDelay = 0.1f;
    s.WriteDelay = 0.1f;
    s.ResetPortAfterRead = false;
    s.AutoSetting = 0;
    s.ReminderInterval = 30;
    s.CostCheck = 0;
    s.LanguageOffset = 0;
    s.DeviceCount = 8;
    s.ChargePerUnit = 0.14;
    s.CurrencyName = "DM  ";
    s.JournalDate = "          ";
    s.CostResetDate = "01.08.1995";
    s.AdminPassword = "KestoRul";
    s.DiagnosePassword = "TundaFlox";
    s.PrinterFont = {"Courier", 10, 0};
    s.AutoLoaderTimes = {"00:00", "00:00"};
    for (int d = 0; d < 8; ++d)
        s.DeviceNames[d] = QStringLiteral("Device #%1").arg(21 + d);
    return s;
}

