/*
 * Loads the text table once from the program's resources and serves it by key and language. The
 * constructor checks that every key has a string in both languages and ends the program otherwise,
 * so a gap shows at the first use of the table and not when some page needs the text. After that
 * the table is only read.
 */
#include "PageTexts.h"

#include <QFile>
#include <QJsonDocument>

const PageTexts &PageTexts::table()
{
    // Built on the first call and shared by all later ones; C++ runs the constructor once even if
    // threads arrive together.
    static const PageTexts texts;
    return texts;
}

PageTexts::PageTexts()
{
    QFile file(QStringLiteral(":/web/texts.json"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("the web view's texts are missing from the program");
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    // A parse error leaves a null document, so this one test catches broken JSON as well as valid
    // JSON of another kind, such as an array.
    if (!document.isObject())
        qFatal("the web view's texts are not a JSON object: %s", qPrintable(error.errorString()));
    const QJsonObject table = document.object();
    for (auto it = table.begin(); it != table.end(); ++it) {
        // A value that is no object becomes an empty one here, and then fails the string test
        // below for the first language.
        const QJsonObject both = it.value().toObject();
        for (Language language : Languages) {
            const QJsonValue text = both.value(code(language));
            if (!text.isString())
                qFatal("the web view's text \"%s\" has no %s", qPrintable(it.key()), qPrintable(code(language)));
            m_texts.at(index(language)).insert(it.key(), text.toString());
        }
        // QJsonObject keeps its keys sorted, so this is the sorted order and not that of the file.
        m_order << it.key();
    }
}

PageTexts::Language PageTexts::languageOf(qint16 languageOffset)
{
    // Offset 0 selects German; every other value, negative ones too, falls to English.
    return languageOffset == 0 ? Language::German : Language::English;
}

QString PageTexts::code(Language language)
{
    return language == Language::German ? QStringLiteral("de") : QStringLiteral("en");
}

QString PageTexts::locale(Language language)
{
    return language == Language::German ? QStringLiteral("de-DE") : QStringLiteral("en-GB");
}

QString PageTexts::text(const QString &key, Language language) const
{
    const auto &texts = m_texts.at(index(language));
    const auto it = texts.constFind(key);
    // qFatal does not return, so the iterator is never dereferenced at the end.
    if (it == texts.cend())
        qFatal("the web view has no text \"%s\"", qPrintable(key));
    return *it;
}

QJsonObject PageTexts::all(Language language) const
{
    QJsonObject object;
    const auto &texts = m_texts.at(index(language));
    for (auto it = texts.cbegin(); it != texts.cend(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

ChartWords PageTexts::chartWords(Language language) const
{
    ChartWords words;
    // Has to name the same language and country as locale(), or the chart would format its numbers
    // differently from the rest of the page.
    words.locale = QLocale(language == Language::German ? QLocale::German : QLocale::English,
                           language == Language::German ? QLocale::Germany : QLocale::UnitedKingdom);
    words.valueTitle = text(QStringLiteral("calls"), language);
    words.hourTitle = text(QStringLiteral("hourTitle"), language);
    // The table uses named placeholders, the chart words the %1 of QString::arg: a text like
    // "{count} calls" becomes "%1 calls". A text without the placeholder passes through unchanged.
    words.hourSpan = text(QStringLiteral("hourSpan"), language).replace(QStringLiteral("{hour}"), QStringLiteral("%1"));
    words.oneCall = text(QStringLiteral("oneCall"), language);
    words.calls = text(QStringLiteral("manyCalls"), language).replace(QStringLiteral("{count}"), QStringLiteral("%1"));
    words.noCalls = text(QStringLiteral("noCalls"), language);
    return words;
}
