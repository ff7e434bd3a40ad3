// The shared settings file's reader on any file: it loads or reports the file as
// corrupted, never a crash, and a file it loaded writes back as one that loads the same.

#include "Prompts.h"
#include "Settings.h"
#include "DaverurError.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

class QuietPrompts final : public Prompts {
public:
    int messageBox(const QString &, const QString &, int) override { return 1; }
    void notify(const QString &, const QString &) override {}
    std::optional<QString> chooseCaptureFile(const QString &, const QStringList &, int) override { return std::nullopt; }
    void endProgram(int) override {}
};

bool load(Settings &s, const QString &path, Prompts &prompts)
{
    const LoadContext context{prompts, QStringLiteral("daverur"), SettingsSecrets{}, nullptr, QLocale::c()};
    try {
        return LoadSettings(s, path, context);
    } catch (const ProgramEnding &) {
        return false; // a password that cannot be unscrambled was reported
    }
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
    QuietPrompts prompts;
    Settings settings;
    settings.InitDefaults();
    if (!load(settings, path, prompts))
        return 0;

    Settings written = settings;
    try {
        WriteSettingsFile(written, again, WriteMode::ReplaceFile, SettingsSecrets{}, prompts, QLocale::c());
    } catch (const DaverurError &) {
        return 0; // a text with no Windows-1252 form, or a password the file cannot hold
    } catch (const ProgramEnding &) {
        return 0;
    }
    Settings reread;
    reread.InitDefaults();
    if (!load(reread, again, prompts) || !(reread == written)) {
        fprintf(stderr, "a file the reader loaded does not load the same once written back\n");
        std::abort();
    }
    return 0;
}
