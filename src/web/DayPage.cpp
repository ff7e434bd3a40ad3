/*
 * Loads the page template once and fills it in for each request. viewOf turns the query into a
 * View, and render joins that with the language's texts into the finished HTML. The constructor
 * and render find the marks with the same expression, so a text mark the table lacks stops the
 * program at construction and not during a request. render leaves the template as it is and builds
 * a new string each time.
 */
#include "DayPage.h"

#include "CaptureLine.h"
#include "CallTally.h"
#include "HtmlReport.h"
#include "ReportOptions.h"

#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>

namespace {

// Built on first use and shared by the check and the rendering; capture 1 is the name between the
// braces.
const QRegularExpression &mark()
{
    static const QRegularExpression m(QStringLiteral("\\{\\{(\\w+)\\}\\}"));
    return m;
}

// The marks that render fills itself instead of from the table. A name added here needs its own
// branch in render, or it would be looked up there as a text.
bool ownMark(const QString &name)
{
    return name == QLatin1String("lang") || name == QLatin1String("view") || name == QLatin1String("data");
}

} // namespace

DayPage::DayPage()
{
    QFile file(QStringLiteral(":/web/index.html"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("the web view's page is missing from the program");
    m_template = QString::fromUtf8(file.readAll());
    const PageTexts &texts = PageTexts::table();
    for (auto it = mark().globalMatch(m_template); it.hasNext();) {
        const QString name = it.next().captured(1);
        if (!ownMark(name) && !texts.keys().contains(name))
            qFatal("the web view's page asks for the text \"%s\", which the table lacks", qPrintable(name));
    }
}

bool DayPage::viewOf(const QUrlQuery &query, const QDate &today, View *view, QString *error)
{
    view->today = today;
    // A View that is used again must not keep the day of an earlier query.
    view->day.reset();
    const QString date = QStringLiteral("date");
    if (!query.hasQueryItem(date))
        return true;
    const QStringList values = query.allQueryItemValues(date, QUrl::FullyDecoded);
    // The date must be given exactly once; two are refused even when both are valid, and the
    // message then lists them all.
    const std::optional<int> day = values.size() == 1 ? isoDay(values.first()) : std::nullopt;
    if (!day) {
        *error = QStringLiteral("date: \"%1\" is not a date YYYY-MM-DD").arg(values.join(QStringLiteral("\", \"")));
        return false;
    }
    view->day = dateOfDayNumber(*day);
    return true;
}

QByteArray DayPage::render(PageTexts::Language language, const View &view) const
{
    const PageTexts &texts = PageTexts::table();
    // The extensions' colours in the chart, for the totals to show beside them.
    QJsonObject colours;
    for (int e = FirstExtension; e < FirstExtension + ExtensionCount; ++e)
        colours.insert(QString::number(e), extensionColour(e));
    // The date is null for a live view, which includes a query that names today, so the script
    // sees the same data as without a date.
    const QJsonObject data{
        {QStringLiteral("lang"), PageTexts::code(language)},
        {QStringLiteral("locale"), PageTexts::locale(language)},
        {QStringLiteral("today"), view.today.toString(Qt::ISODate)},
        {QStringLiteral("date"), view.live() ? QJsonValue() : QJsonValue(view.day->toString(Qt::ISODate))},
        {QStringLiteral("texts"), texts.all(language)},
        {QStringLiteral("colours"), colours},
    };
    // Inside a script element nothing may look like its end tag.
    const QString json = QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact))
                             .replace(u'<', QStringLiteral("\\u003c"));

    QString html;
    // Only a size hint, with some slack for the texts; the string still grows when they need more.
    html.reserve(m_template.size() + json.size() + 4096);
    qsizetype at = 0;
    // Copies the text between marks and puts a value in place of each: in "a{{lang}}b" the mark
    // ends at 9, so at moves from 0 to 9 and "b" is left for the tail. The search runs over the
    // template, not the result, so braces inside an inserted value are not expanded.
    for (auto it = mark().globalMatch(m_template); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        html += QStringView(m_template).mid(at, m.capturedStart() - at);
        const QString name = m.captured(1);
        // Table texts are escaped for HTML; the JSON goes in unescaped, since entities are not
        // decoded inside a script element.
        if (name == QLatin1String("lang"))
            html += PageTexts::code(language);
        else if (name == QLatin1String("view"))
            html += view.live() ? QStringLiteral("live") : QStringLiteral("day");
        else if (name == QLatin1String("data"))
            html += json;
        else
            html += texts.text(name, language).toHtmlEscaped();
        at = m.capturedEnd();
    }
    html += QStringView(m_template).mid(at);
    return html.toUtf8();
}
