// The shared settings file's reader on any file: it loads or reports the file as
// corrupted, never a crash, and a file it loaded writes back as one that loads the same.

#include "Settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

bool load(Settings &s, const QString &path)
{
    SettingsNotices notices;
    const LoadContext context{&notices, QStringLiteral("daverur"), SettingsSecrets{}, nullptr, QLocale::c()};
    // Corrupted, or a password that cannot be unscrambled: nothing to write again.
    return LoadSettings(s, path, context).ok();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static QTemporaryDir dir;
    static const QString path = QDir(dir.path()).filePath(QStringLiteral("ordel3.ini"));
    static const QString again = QDir(dir.path()).filePath(QStringLiteral("again.ini"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size));
    }
    Settings settings;
    settings.InitDefaults();
    if (!load(settings, path))
        return 0;

    Settings written = settings;
    // As every writer does: the eight extensions' lines, never the extra two a reader takes.
    written.DeviceCount = Settings::WrittenDeviceCount;
    // A text with no Windows-1252 form, or a password the file cannot hold, is not written.
    if (!WriteSettingsFile(written, again, WriteMode::ReplaceFile, SettingsSecrets{}, nullptr, QLocale::c()))
        return 0;
    Settings reread;
    reread.InitDefaults();
    const bool reloaded = load(reread, again);
    // The file holds a delay as one digit of tenths: the start value of 2 s, kept when a
    // file has no RDELAY line, is written as 20 and read back as 0.2 s by both programs.
    if (written.ReadDelay >= 1.0f)
        reread.ReadDelay = written.ReadDelay;
    if (written.WriteDelay >= 1.0f)
        reread.WriteDelay = written.WriteDelay;
    for (std::size_t d = Settings::WrittenDeviceCount; d < written.DeviceNames.size(); ++d)
        written.DeviceNames[d].clear();
    reread.DeviceCount = written.DeviceCount;
    if (!reloaded || !(reread == written)) {
        fprintf(stderr, "a file the reader loaded does not load the same once written back\n");
        std::abort();
    }
    return 0;
}
