/*
 * Makes the list of files to read from the paths a user names, with problems and notes beside it.
 * Standard input and whatever is not a directory are taken as named; a directory gives the capture
 * files directly in it, daily ones by date and the others after them. A path that fails becomes a
 * problem and the rest go on. Files seen are remembered across all arguments, so one named twice,
 * or named and also found in its directory, is listed once, at its first place.
 */
#include "CaptureFiles.h"

#include "CaptureLine.h"

#include <QSet>

#include <algorithm>
#include <limits>
#include <set>
#include <system_error>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

bool digitAt(const QString &s, int i)
{
    return s.at(i) >= u'0' && s.at(i) <= u'9';
}

int twoDigits(const QString &s, int i)
{
    return (s.at(i).unicode() - u'0') * 10 + (s.at(i + 1).unicode() - u'0');
}

// Matches the shape dd-mm-yy.log at the start of a name. The size test comes first because the
// positions after it must exist. Only digits are asked for, not a real date: 99-99-24.log passes.
bool dailyStem(const QString &name)
{
    return name.size() >= 12 && digitAt(name, 0) && digitAt(name, 1) && name.at(2) == u'-' && digitAt(name, 3)
           && digitAt(name, 4) && name.at(5) == u'-' && digitAt(name, 6) && digitAt(name, 7)
           && QStringView(name).mid(8, 4).compare(QLatin1String(".log"), Qt::CaseInsensitive) == 0;
}

QString withoutGz(const QString &name)
{
    return name.endsWith(QLatin1String(".gz"), Qt::CaseInsensitive) ? name.chopped(3) : name;
}

// Daily names sort by the date they stand for, not by their text; the others come after
// them, by name.
int dateKey(const QString &name)
{
    if (!isDailyCaptureName(withoutGz(name)))
        return std::numeric_limits<int>::max();
    // Year, month, day from the most to the least significant: where 24 stands for 2024,
    // 05-03-24.log gives 20240305 and sorts after 31-12-23.log. Its .gz twin has the same key, as
    // the digits stand at the same places.
    return yearOfTwoDigits(twoDigits(name, 6)) * 10000 + twoDigits(name, 3) * 100 + twoDigits(name, 0);
}

QString typeText(fs::file_type type)
{
    switch (type) {
    case fs::file_type::fifo:
        return QStringLiteral("a FIFO");
    case fs::file_type::character:
        return QStringLiteral("a character device");
    case fs::file_type::block:
        return QStringLiteral("a block device");
    case fs::file_type::socket:
        return QStringLiteral("a socket");
    default:
        return QStringLiteral("not a regular file");
    }
}

// Why a path cannot be used, telling a broken link from a missing file.
QString whyNot(const fs::path &path, const std::error_code &error)
{
    // status() follows links, so a link to nothing fails just like a missing file;
    // symlink_status() looks at the link itself and tells them apart.
    if (error == std::errc::no_such_file_or_directory) {
        std::error_code ignored;
        if (fs::is_symlink(fs::symlink_status(path, ignored)))
            return QStringLiteral("broken symbolic link");
    }
    return reasonText(error);
}

} // namespace

bool isDailyCaptureName(const QString &name)
{
    return name.size() == 12 && dailyStem(name);
}

bool isCaptureFileName(const QString &name)
{
    const QString plain = withoutGz(name);
    // A bare ".cap" is not taken: something must stand before the ending. As .gz is cut off first,
    // x.cap.gz counts as well.
    return isDailyCaptureName(plain)
           || (plain.size() > 4 && plain.endsWith(QLatin1String(".cap"), Qt::CaseInsensitive));
}

CaptureFiles collectCaptureFiles(const QStringList &arguments)
{
    CaptureFiles result;
    // A file is its device and inode, whatever names and links lead to it: two hard
    // links are one file.
    std::set<std::pair<dev_t, ino_t>> seenFiles;
    QSet<QString> seenNames;
    auto add = [&](const QString &shown) {
        struct stat status;
        // stat() follows links, so a link and its target are the same file here. Standard input,
        // and a path stat() fails on, are told apart by name only.
        if (shown != StandardInput && ::stat(fileNameBytes(shown).constData(), &status) == 0) {
            if (!seenFiles.insert({status.st_dev, status.st_ino}).second)
                return;
        } else if (seenNames.contains(shown)) {
            return;
        } else {
            seenNames.insert(shown);
        }
        result.files << shown;
    };
    auto problem = [&](const QString &file, const QString &why) {
        result.problems << shownFileName(file) + QStringLiteral(": ") + why;
    };

    for (const QString &argument : arguments) {
        if (argument == StandardInput) {
            add(argument);
            continue;
        }
        const fs::path path = filesystemPath(argument);
        std::error_code error;
        const fs::file_status status = fs::status(path, error);
        if (error) {
            problem(argument, whyNot(path, error));
            continue;
        }
        if (!fs::is_directory(status)) {
            // Named on its own, a FIFO or a device is read: the user asked for it.
            add(argument);
            continue;
        }

        struct Entry {
            QString name;
            int key;
        };
        QList<Entry> entries;
        fs::directory_iterator it(path, error);
        // increment(error) reports a failure instead of throwing, so the error is tested before
        // each step.
        for (; !error && it != fs::directory_iterator(); it.increment(error)) {
            const QString name = fileNameOfPath(it->path().filename());
            if (isCaptureFileName(name))
                entries.append({name, dateKey(name)});
        }
        // A directory that fails halfway gives none of its files, though some names were already
        // read.
        if (error) {
            problem(argument, reasonText(error));
            continue;
        }
        // Names with the same key, such as a day's .log and .log.gz or all the undated ones, go by
        // their text.
        std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
            return a.key != b.key ? a.key < b.key : a.name < b.name;
        });

        // Keep the directory as the user wrote it, so the names shown are familiar.
        const QString prefix = argument.endsWith(u'/') || argument.endsWith(u'\\') ? argument : argument + u'/';
        for (const Entry &entry : entries) {
            const QString file = prefix + entry.name;
            const fs::path entryPath = filesystemPath(file);
            const fs::file_status type = fs::status(entryPath, error);
            if (error) {
                problem(file, whyNot(entryPath, error));
                error.clear();
                continue;
            }
            // A directory named like a capture file is skipped without a note; nothing below the
            // named directory is searched.
            if (fs::is_directory(type))
                continue;
            // Opening a FIFO waits for a writer, so one that was merely found in a directory is
            // noted and not read.
            if (!fs::is_regular_file(type)) {
                result.notes << shownFileName(file) + QStringLiteral(": ") + typeText(type.type())
                                    + QStringLiteral(", passed over");
                continue;
            }
            add(file);
        }
        // Tests the names found, not the files added: a directory whose files were all listed
        // before, or passed over, is not called empty.
        if (entries.isEmpty())
            problem(argument, QStringLiteral("no capture files (dd-mm-yy.log) in this directory, "
                                             "nor .log.gz or .cap files"));
    }
    return result;
}
