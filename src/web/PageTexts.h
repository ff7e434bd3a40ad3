#pragma once

#include "HtmlReport.h"

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <array>

// The live page's texts, German and English, from the one table page/texts.json: the
// page's HTML is filled from it, its script gets it whole, and the page's chart takes
// its words. The language follows the settings' LANG as the window's texts do: German
// for LANG=GERMAN, English for any other (the text table has no third language).
class PageTexts {
public:
    enum class Language { German, English };
    static constexpr std::array<Language, 2> Languages{Language::German, Language::English};

    static const PageTexts &table();

    static Language languageOf(qint16 languageOffset);
    // "de" or "en", for the document's lang.
    static QString code(Language language);
    // How the page writes dates and numbers: "de-DE" or "en-GB".
    static QString locale(Language language);

    // The key's text; fatal for a key the table lacks, which is a fault of the program.
    QString text(const QString &key, Language language) const;
    QStringList keys() const { return m_order; }
    // Every text of the language by key, for the page's script.
    QJsonObject all(Language language) const;
    // The words of the report's chart code, in the language.
    ChartWords chartWords(Language language) const;

private:
    PageTexts();
    static std::size_t index(Language language) { return language == Language::German ? 0 : 1; }

    QStringList m_order;
    std::array<QHash<QString, QString>, 2> m_texts;
};
