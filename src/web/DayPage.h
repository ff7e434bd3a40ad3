#pragma once

#include "PageTexts.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QUrlQuery>

#include <optional>

// The page of one day, made from page/index.html in the viewer's language: today's at /,
// which follows the line, or a past day's at /?date=YYYY-MM-DD, from the capture files.
// The template's {{key}} marks take the table's texts; {{lang}}, {{view}} and {{data}}
// the language, "live" or "day", and what the page's script needs (language, texts,
// today's date, the day asked for, the extensions' colours in the chart).
class DayPage {
public:
    struct View {
        QDate today;
        std::optional<QDate> day; // a day asked for; none for today's page
        bool live() const { return !day || *day == today; }
    };

    // The template from the program's resources; fatal when it is missing or names a text
    // the table lacks.
    DayPage();

    // The view a query asks for: date=YYYY-MM-DD or nothing; other parameters are passed
    // over (a browser or a link may add its own). False with *error for a bad date.
    static bool viewOf(const QUrlQuery &query, const QDate &today, View *view, QString *error);

    QByteArray render(PageTexts::Language language, const View &view) const;

private:
    QString m_template;
};
