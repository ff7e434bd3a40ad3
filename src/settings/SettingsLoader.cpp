/*
 * Loads the shared settings file into a Settings object, creating the file first when no ordinary
 * file is there. LoadSettings works on a copy: the file is split into lines, a LineReader stores
 * each recognised line in that copy, and fall-backs then fill empty times and passwords. Unless
 * the program runs as the line monitor, a file with another version text is rewritten through
 * WriteSettingsFile. Problems found while reading travel as a ReadStopped exception, which
 * LoadSettings turns into its return value, so the caller's object changes only after complete
 * success.
 */
#include "Settings.h"

#include "Cp1252.h"
#include "LanguageSelection.h"
#include "SettingsFormat.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <bitset>

namespace {

// How reading stops inside this file; LoadSettings turns it into a value.
struct ReadStopped {
    // LoadSettings returns this unchanged, so the kind chosen at the throw is the kind its caller
    // sees.
    SettingsFailure failure;
};

// Also serves failures that concern no single line, such as a file that cannot be opened; the
// argument is then a description instead of a line.
[[noreturn]] void corrupted(const QString &line)
{
    // The user is told only that the file is corrupted; the line is kept for a debugger.
    throw ReadStopped{{SettingsFailure::Kind::Corrupted, QStringLiteral("Unreadable settings line: ") + line}};
}

// An empty optional stops the load as a scrambling failure. An empty but valid result passes
// through, and readSettingsFile later replaces it with the default password.
QString unscrambled(const QString &stored, int scrambleKey)
{
    const std::optional<QString> clear = PW_decrypt(stored, scrambleKey);
    if (!clear)
        throw ReadStopped{{SettingsFailure::Kind::Scrambling, QStringLiteral("PW_decrypt")}};
    return *clear;
}

// Lines end in CR LF; a lone LF ends a line as well.
QStringList fileLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        corrupted(QStringLiteral("%1 cannot be opened: %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    // readAll returns the bytes it got even when reading fails, so only the error state tells a
    // cut-short file from a complete one.
    if (file.error() != QFileDevice::NoError)
        corrupted(QStringLiteral("%1 cannot be read: %2").arg(path, file.errorString()));

    QStringList lines;
    qsizetype start = 0;
    // An empty file gives no lines, and a line feed at the very end adds no empty last line,
    // because start then equals the size. The bytes "a\r\nb" give "a" and "b".
    while (start < bytes.size()) {
        const qsizetype lineFeed = bytes.indexOf('\n', start);
        const qsizetype end = lineFeed < 0 ? bytes.size() : lineFeed;
        QByteArray line = bytes.mid(start, end - start);
        if (line.endsWith('\r'))
            line.chop(1);
        lines.append(fromCp1252(line));
        if (lineFeed < 0)
            break;
        start = lineFeed + 1;
    }
    return lines;
}

// Interprets one line at a time and stores the result straight in the Settings it was given. It
// keeps references to the settings, the version text and the context, so all three must outlive
// it.
class LineReader {
public:
    LineReader(Settings &s, QString &versionText, const LoadContext &ctx)
        : m_s(s), m_versionText(versionText), m_ctx(ctx) {}

    void read(const QString &line)
    {
        if (line.startsWith(QLatin1Char('#')))
            return;
        // Has to be set before the calls below, since the helpers take the current line from here
        // and not as a parameter.
        m_line = &line;
        readKey(QStringView(line).left(4));
        // The prefix "DEVI" matches no branch in readKey, so device lines are handled here alone.
        if (line.startsWith(QLatin1String("DEVICE-")))
            readDevice();
        if (line.startsWith(QLatin1String("DEVICE-")) || line == u"[Devices]")
            m_describesDevices = true;
        if (line == u"[End]")
            m_shape.ended = true;
    }

    SettingsFileShape shape() const
    {
        // Counts distinct digits, not lines: two lines for DEVICE-3 add one to deviceLines.
        SettingsFileShape shape = m_shape;
        shape.deviceLines = static_cast<int>(m_deviceDigits.count());
        return shape;
    }

    // Every settings file either program writes has its [Devices]; an empty, binary or
    // truncated one has not, and would leave the call lines without descriptions.
    bool describesDevices() const { return m_describesDevices; }

private:
    // The value starts right after the full key text, whatever stands between the fourth
    // character and there.
    QString valueAfter(QLatin1String keyText) const
    {
        // The key was recognised by four characters only. A line cut down to "VERS" is shorter
        // than the eight of "VERSION=" and is refused, where mid would have given an empty value.
        // "VERSION=" alone passes with an empty value.
        if (m_line->size() < keyText.size())
            corrupted(*m_line);
        return m_line->mid(keyText.size());
    }

    // The character at `position` (counted from 1), if the line is that long.
    QChar charAt(int position) const
    {
        // The null character returned for a short line is no ASCII digit, so callers treat it like
        // any other wrong character.
        return position <= m_line->size() ? m_line->at(position - 1) : QChar();
    }

    qint16 integer(const QString &value) const
    {
        const SettingsFormat::Integer number = SettingsFormat::readInteger(value);
        // This one test refuses both a text that is no number and a number outside the range, such
        // as 40000.
        if (!number.fits16)
            corrupted(*m_line);
        return number.value;
    }

    // One digit of tenths of a second; 0 stands for the shortest delay, 0.1 s.
    float delay() const
    {
        // "RDELAY=" and "WDELAY=" are seven characters long, so the digit is the eighth:
        // "RDELAY=3" gives 0.3 s.
        const QChar digit = charAt(8);
        if (!SettingsFormat::isAsciiDigit(digit))
            corrupted(*m_line);
        const float seconds = static_cast<float>(digit.unicode() - '0') / 10.0f;
        // Comparing with exact zero works here, because the digit 0 divided by 10 is exactly 0.
        return seconds == 0.0f ? 0.1f : seconds;
    }

    // A prefix without a branch, such as that of a section heading, is ignored. When a key occurs
    // twice, the later line overwrites the earlier one.
    void readKey(QStringView prefix)
    {
        const QString &line = *m_line;
        if (prefix == u"VERS") {
            m_versionText = valueAfter(QLatin1String("VERSION="));
        } else if (prefix == u"PORT") {
            const QString value = valueAfter(QLatin1String("PORT="));
            if (value.startsWith(QLatin1String("COM"))) {
                m_s.PortName = value;
                // In "PORT=COM2:" the ninth character is the 2. Without a digit there the number
                // becomes 0 while the name is kept as read.
                const QChar digit = charAt(9);
                m_s.PortNumber = SettingsFormat::isAsciiDigit(digit) ? static_cast<qint16>(digit.unicode() - '0') : 0;
            } else {
                // Name and number are replaced together so that they still describe the same port.
                m_s.PortName = QStringLiteral("COM2:");
                m_s.PortNumber = 2;
            }
        } else if (prefix == u"RDEL") {
            m_s.ReadDelay = delay();
        } else if (prefix == u"WDEL") {
            m_s.WriteDelay = delay();
        } else if (prefix == u"CRES") {
            // The value starts at index 7, after "CRESET="; its first two letters decide, so
            // "True" switches the reset on and anything else switches it off.
            m_s.ResetPortAfterRead = QStringView(line).mid(7, 2) == u"Tr";
        } else if (prefix == u"AUTO") {
            m_s.AutoSetting = integer(valueAfter(QLatin1String("AUTO=")));
        } else if (prefix == u"VORN") {
            m_s.UserFirstName = valueAfter(QLatin1String("VORNAME="));
        } else if (prefix == u"STRA") {
            m_s.UserStreet = valueAfter(QLatin1String("STRASSE="));
        } else if (prefix == u"PLZ=") {
            m_s.UserPostCode = valueAfter(QLatin1String("PLZ="));
        } else if (prefix == u"ORT=") {
            m_s.UserTown = valueAfter(QLatin1String("ORT="));
        } else if (prefix == u"EINH") {
            m_s.ChargePerUnit = charge(valueAfter(QLatin1String("EINHEIT=")));
        } else if (prefix == u"WAEH") {
            m_s.setCurrencyName(valueAfter(QLatin1String("WAEHRUNG=")));
        } else if (prefix == u"ADMI") {
            m_s.AdminPassword = unscrambled(valueAfter(QLatin1String("ADMIN=")), m_ctx.secrets.scrambleKey);
        } else if (prefix == u"DIAG") {
            m_s.DiagnosePassword = unscrambled(valueAfter(QLatin1String("DIAGNOSE=")), m_ctx.secrets.scrambleKey);
        } else if (prefix == u"DATE") {
            m_s.setJournalDate(valueAfter(QLatin1String("DATE=")));
        } else if (prefix == u"FILE") {
            // Only a journal name as the configuration program writes it, exactly.
            if (line.endsWith(QLatin1String(".JRL")))
                m_s.JournalFile = valueAfter(QLatin1String("FILE="));
        } else if (prefix == u"LANG") {
            // Six characters take in the first letter of the language name, which is all that
            // decides.
            const QStringView language = QStringView(line).left(6);
            if (language == u"LANG=G")
                m_s.LanguageOffset = 0;
            else if (language == u"LANG=O")
                m_s.LanguageOffset = 1500;
            else
                m_s.LanguageOffset = 500;
            // The offset is set before this point because the notice carries it. ReloadLanguage
            // stands first in the condition so that the captions are set even when nobody collects
            // notices.
            if (ReloadLanguage(m_ctx.executableBaseName, m_ctx.captions) && m_ctx.notices)
                m_ctx.notices->push_back({SettingsNotice::Kind::LanguageNameRejected, {}, m_s.LanguageOffset});
        } else if (prefix == u"RESE") {
            m_s.CostResetDate = valueAfter(QLatin1String("RESET="));
        } else if (prefix == u"INTE") {
            const SettingsFormat::Integer days = SettingsFormat::readInteger(valueAfter(QLatin1String("INTERVAL=")));
            // A text that is no number falls back to 30 days below, but a number too large for the
            // field stops the load.
            if (days.isNumber && !days.fits16)
                corrupted(line);
            m_s.ReminderInterval = days.isNumber ? days.value : 30;
        } else if (prefix == u"CHEC") {
            const QChar digit = charAt(7);
            m_s.CostCheck = SettingsFormat::isAsciiDigit(digit) ? static_cast<qint16>(digit.unicode() - '0') : 0;
        } else if (prefix == u"FONT") {
            m_s.PrinterFont.FontName = valueAfter(QLatin1String("FONT="));
        } else if (prefix == u"SIZE") {
            m_s.PrinterFont.FontSize = integer(valueAfter(QLatin1String("SIZE=")));
        } else if (prefix == u"COLO") {
            m_s.PrinterFont.FontColor = integer(valueAfter(QLatin1String("COLO=")));
        } else if (prefix == u"TIM0") {
            m_s.AutoLoaderTimes[0] = SettingsFormat::timeOfDay(valueAfter(QLatin1String("TIM0=")));
        } else if (prefix == u"TIM1") {
            m_s.AutoLoaderTimes[1] = SettingsFormat::timeOfDay(valueAfter(QLatin1String("TIM1=")));
        }
    }

    // "DEVICE-", one digit d, two characters (";="), then the description of extension 21 + d.
    void readDevice()
    {
        const QChar digit = charAt(8);
        // Ten characters are the shortest legal line, one with an empty description.
        // "DEVICE-3;=Fax" stores "Fax" at index 3, which is extension 24.
        if (m_line->size() < 10 || !SettingsFormat::isAsciiDigit(digit))
            corrupted(*m_line);
        const int d = digit.unicode() - '0';
        // Keeps the index inside DeviceNames, should that hold fewer than ten entries.
        if (d >= static_cast<int>(m_s.DeviceNames.size()))
            corrupted(*m_line);
        m_s.DeviceNames[d] = m_line->mid(10);
        m_deviceDigits.set(static_cast<std::size_t>(d));
    }

    double charge(const QString &value) const
    {
        // Written without group separators; a separator read as one would change the number.
        QLocale locale = m_ctx.locale;
        // With a German locale "1.234" is now refused instead of being read as 1234. The option is
        // set on a local copy, so the context's locale stays as it is.
        locale.setNumberOptions(locale.numberOptions() | QLocale::RejectGroupSeparator);
        bool ok = false;
        const double charge = locale.toDouble(value, &ok);
        // The finite check also refuses an infinity or NaN that the conversion may have accepted.
        if (!ok || !qIsFinite(charge))
            corrupted(*m_line);
        return charge;
    }

    Settings &m_s;
    QString &m_versionText;
    const LoadContext &m_ctx;
    // Points at the string passed to read and is meaningful only during that call.
    const QString *m_line = nullptr;
    bool m_describesDevices = false;
    std::bitset<10> m_deviceDigits;
    SettingsFileShape m_shape;
};

// A missing path, a directory and a hidden file all give false, and LoadSettings then tries to
// write a new file at that path.
bool isOrdinaryFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && !info.isHidden();
}

// Reads the file into `s`, applies the fall-backs and replaces an outdated file when the
// program is not the line monitor. Any failure throws.
void readSettingsFile(Settings &s, const QString &path, const LoadContext &ctx)
{
    // Stays empty when the file has no VERSION line, which then counts as outdated unless
    // SettingsVersionText is empty too.
    QString versionText;
    LineReader reader(s, versionText, ctx);
    for (const QString &line : fileLines(path))
        reader.read(line);
    if (!reader.describesDevices())
        corrupted(QStringLiteral("(no [Devices] section)"));

    for (QString &time : s.AutoLoaderTimes) {
        if (time.isEmpty())
            time = QStringLiteral("00:00");
    }
    // Has to come before the rewrite below: the writer leaves the stored value empty for the
    // default password only, so an empty one would be sent to PW_Crypt instead.
    if (s.AdminPassword.isEmpty())
        s.AdminPassword = ctx.secrets.adminDefault;
    if (s.DiagnosePassword.isEmpty())
        s.DiagnosePassword = ctx.secrets.diagDefault;

    // The monitor uses an outdated file as it stands; the configuration program's own
    // executables bring it to the current layout.
    if (!IsLineMonitorName(ctx.executableBaseName) && versionText != SettingsVersionText) {
        // Added before the write, so the notice is there even when the update then fails.
        if (ctx.notices)
            ctx.notices->push_back({SettingsNotice::Kind::FileUpdated, versionText, s.LanguageOffset});
        s.DeviceCount = Settings::WrittenDeviceCount;
        // A file that cannot be brought up to date is taken as unreadable, as ever.
        if (SettingsFailure written =
                WriteSettingsFile(s, path, WriteMode::ReplaceFile, ctx.secrets, ctx.notices, ctx.locale);
            !written.ok()) {
            // A scrambling failure keeps its kind; the others are reported as a corrupted file,
            // with their message unchanged.
            if (written.kind != SettingsFailure::Kind::Scrambling)
                written.kind = SettingsFailure::Kind::Corrupted;
            throw ReadStopped{written};
        }
    }
    // Reached only when reading and any rewrite have succeeded; after a failure the caller's shape
    // is untouched.
    if (ctx.shape)
        *ctx.shape = reader.shape();
}

} // namespace

SettingsFailure LoadSettings(Settings &s, const QString &settingsPath, const LoadContext &ctx)
{
    // A failure leaves the caller's settings as they were, though notices and captions may already
    // have been changed on the way.
    Settings loaded = s;

    if (!isOrdinaryFile(settingsPath)) {
        if (ctx.notices)
            ctx.notices->push_back({SettingsNotice::Kind::FileCreated, {}, loaded.LanguageOffset});
        // The new file is read back below like an existing one, so both cases pass through the
        // same checks and fall-backs.
        if (const SettingsFailure created =
                WriteSettingsFile(loaded, settingsPath, WriteMode::WithDefaults, ctx.secrets, ctx.notices, ctx.locale);
            !created.ok())
            return created;
    }

    try {
        readSettingsFile(loaded, settingsPath, ctx);
    } catch (const ReadStopped &stopped) {
        return stopped.failure;
    }
    s = loaded;
    return SettingsFailure::none();
}
