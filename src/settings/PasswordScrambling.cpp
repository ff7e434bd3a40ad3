#include "Settings.h"

#include "Cp1252.h"
#include "DaverurError.h"
#include "Prompts.h"

namespace {

constexpr int OkCancelNoIcon = 1;

[[noreturn]] void endWith(Prompts &prompts, const QString &routineName, int style)
{
    prompts.messageBox(routineName, ApplicationTitle, style);
    prompts.endProgram(1);
    throw ProgramEnding();
}

} // namespace

QString PW_Crypt(const QString &text, int scrambleKey, Prompts &prompts)
{
    if (text.isEmpty())
        return {};
    bool representable = false;
    const QByteArray codes = toCp1252(text, &representable);
    QByteArray scrambled;
    scrambled.reserve(codes.size());
    for (const char c : codes) {
        const int code = scrambleKey - static_cast<unsigned char>(c);
        // A character above the key would need a negative code.
        if (!representable || code < 0 || code > 255)
            endWith(prompts, QStringLiteral("PW_Crypt"), OkCancelNoIcon);
        scrambled.append(static_cast<char>(code));
    }
    return fromCp1252(scrambled);
}

QString PW_decrypt(const QString &text, int scrambleKey, Prompts &prompts)
{
    if (text.isEmpty())
        return {};
    bool representable = false;
    const QByteArray codes = toCp1252(text, &representable);
    QByteArray clear;
    clear.reserve(codes.size());
    for (const char c : codes) {
        const int code = qAbs(scrambleKey - static_cast<unsigned char>(c));
        if (!representable || code > 255)
            endWith(prompts, QStringLiteral("PW_decrypt"), MsgStyle::OkOnly);
        clear.append(static_cast<char>(code));
    }
    return fromCp1252(clear);
}
