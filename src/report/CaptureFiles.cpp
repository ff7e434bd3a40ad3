#include "CaptureFiles.h"

#include "CaptureLine.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace {

bool digitAt(const QString &s, int i)
{
    return s.at(i) >= u'0' && s.at(i) <= u'9';
}

int twoDigits(const QString &s, int i)
{
    return (s.at(i).unicode() - u'0') * 10 + (s.at(i + 1).unicode() - u'0');
}

// Daily names sort by the date they stand for, not by their text.
int dateKey(const QString &name)
{
    return yearOfTwoDigits(twoDigits(name, 6)) * 10000 + twoDigits(name, 3) * 100 + twoDigits(name, 0);
}

} // namespace

bool isDailyCaptureName(const QString &name)
{
    return name.size() == 12 && digitAt(name, 0) && digitAt(name, 1) && name.at(2) == u'-' && digitAt(name, 3)
           && digitAt(name, 4) && name.at(5) == u'-' && digitAt(name, 6) && digitAt(name, 7)
           && name.endsWith(QLatin1String(".log"), Qt::CaseInsensitive);
}

CaptureFiles collectCaptureFiles(const QStringList &arguments)
{
    CaptureFiles result;
    QSet<QString> seen;
    auto add = [&](const QString &shown, const QFileInfo &info) {
        const QString identity = info.canonicalFilePath();
        if (seen.contains(identity))
            return;
        seen.insert(identity);
        result.files << shown;
    };

    for (const QString &argument : arguments) {
        const QFileInfo info(argument);
        if (!info.exists()) {
            result.problems << QStringLiteral("cannot read %1: no such file or directory").arg(argument);
            continue;
        }
        if (!info.isDir()) {
            add(argument, info);
            continue;
        }
        const QDir dir(argument);
        QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
        names.erase(std::remove_if(names.begin(), names.end(), [](const QString &n) { return !isDailyCaptureName(n); }),
                    names.end());
        if (names.isEmpty()) {
            if (!info.isReadable())
                result.problems << QStringLiteral("cannot read the directory %1: permission denied").arg(argument);
            else
                result.problems << QStringLiteral("%1: no capture files (dd-mm-yy.log) in this directory").arg(argument);
            continue;
        }
        std::stable_sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
            const int ka = dateKey(a), kb = dateKey(b);
            return ka != kb ? ka < kb : a < b;
        });
        for (const QString &name : names) {
            // Keep the directory as the user wrote it, so the names shown are familiar.
            const QString shown = argument.endsWith(u'/') || argument.endsWith(u'\\') ? argument + name : argument + u'/' + name;
            add(shown, QFileInfo(dir.filePath(name)));
        }
    }
    return result;
}
