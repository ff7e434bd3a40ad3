/*
 * Checks the day page from the settings' language to the finished HTML: which language a LANG
 * offset gives, whether the text table and the page's own files agree, what a rendering holds, and
 * how a query becomes the day to show. The rendering tests go through one helper that returns the
 * HTML together with the JSON embedded in it, so both can be looked at. The table test reads
 * index.html and app.js from the Qt resources, so these have to be linked into the test program.
 * No test depends on the clock: today is a fixed date handed in.
 */
#include "DayPage.h"
#include "PageTexts.h"
#include "SessionJson.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

using Language = PageTexts::Language;

struct LanguageCase {
    const char *name;
    qint16 languageOffset; // the settings' LANG, as the loader sets it
    Language language;
};

class PageLanguage : public ::testing::TestWithParam<LanguageCase> {};

// As the window: LANG=GERMAN is German, every other LANG English (the text table has
// no other language; LANG=FRENCH reads as English, LANG=OTHER has no texts of its own).
TEST_P(PageLanguage, FollowsTheSettings)
{
    EXPECT_EQ(PageTexts::languageOf(GetParam().languageOffset), GetParam().language);
}

// The names become part of the test names, so they have to be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Settings, PageLanguage,
                         ::testing::Values(LanguageCase{"German", 0, Language::German},
                                           LanguageCase{"English", 500, Language::English},
                                           LanguageCase{"French", 1000, Language::English},
                                           LanguageCase{"Other", 1500, Language::English}),
                         [](const auto &info) { return std::string(info.param.name); });

QString resource(const char *name)
{
    // A file that does not open is reported, but the function goes on and returns an empty string:
    // ASSERT needs a void function, and this one returns a value.
    QFile file(QStringLiteral(":/web/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return QString::fromUtf8(file.readAll());
}

// One table: every text the page's HTML or script asks for is in it, in both languages,
// and the table holds none that nothing asks for.
TEST(PageTextTable, HoldsWhatThePageAsksForAndNothingElse)
{
    const PageTexts &table = PageTexts::table();
    QSet<QString> asked;
    // Takes the word between double braces, so {{lifted}} asks for the key lifted. The set keeps a
    // word used several times only once.
    for (auto it = QRegularExpression(QStringLiteral("\\{\\{(\\w+)\\}\\}")).globalMatch(resource("index.html")); it.hasNext();)
        asked << it.next().captured(1);
    // These three placeholders are not looked for in the table. Left in the set, they would have
    // to be keys with a German and an English text.
    asked.remove(QStringLiteral("lang"));
    asked.remove(QStringLiteral("view"));
    asked.remove(QStringLiteral("data"));
    const QString script = resource("app.js");
    // texts.lifted fills the first group, say('lifted' the second. A key the script puts together
    // at run time matches neither, so such keys have to be added by hand as below.
    for (auto it = QRegularExpression(QStringLiteral("texts\\.(\\w+)|say\\('(\\w+)'")).globalMatch(script); it.hasNext();) {
        const auto m = it.next();
        asked << (m.captured(1).isEmpty() ? m.captured(2) : m.captured(1));
    }
    // The chart's words are taken on the service's side.
    for (const char *chart : {"calls", "hourTitle", "hourSpan", "oneCall", "manyCalls", "noCalls"})
        asked << QLatin1String(chart);
    // And the line's state, as the session names it: each of its states has its words.
    const QMetaEnum states = QMetaEnum::fromType<MonitorSession::State>();
    // Goes by index and takes the value from the meta-enum, as the values need not be consecutive.
    // A state added to the enum asks for its words here without a change to the test.
    for (int i = 0; i < states.keyCount(); ++i)
        asked << QStringLiteral("line_") + SessionJson::stateName(static_cast<MonitorSession::State>(states.value(i)));

    const QStringList keys = table.keys();
    for (const QString &key : asked) {
        EXPECT_TRUE(keys.contains(key)) << key.toStdString();
        // A missing key is reported once, above; text() is asked only for keys the table has.
        if (keys.contains(key)) {
            EXPECT_FALSE(table.text(key, Language::German).isEmpty()) << key.toStdString();
            EXPECT_FALSE(table.text(key, Language::English).isEmpty()) << key.toStdString();
        }
    }
    for (const QString &key : keys)
        EXPECT_TRUE(asked.contains(key)) << key.toStdString() << " is in the table, but nothing asks for it";
}

// One rendering seen twice: the whole HTML as text, and the object parsed from its page-data
// block.
struct Rendered {
    QString html;
    QJsonObject data;
};

Rendered render(Language language, const DayPage::View &view)
{
    // One page, built at the first call, serves every rendering here, since language and view are
    // given anew each time.
    static const DayPage page;
    Rendered r;
    r.html = QString::fromUtf8(page.render(language, view));
    // The block may hold no bare < before its closing tag: one inside a text would end [^<]* early
    // and the match would fail, so the JSON has to write it as an escape.
    const QRegularExpression block(QStringLiteral("<script type=\"application/json\" id=\"page-data\">([^<]*)</script>"));
    const QRegularExpressionMatch m = block.match(r.html);
    EXPECT_TRUE(m.hasMatch());
    QJsonParseError error{};
    r.data = QJsonDocument::fromJson(m.captured(1).toUtf8(), &error).object();
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    return r;
}

TEST(DayPageRendering, IsInTheLanguageAskedFor)
{
    const DayPage::View today{QDate(2026, 12, 17), std::nullopt};
    const Rendered german = render(Language::German, today);
    EXPECT_TRUE(german.html.contains(QStringLiteral("<html lang=\"de\">")));
    EXPECT_TRUE(german.html.contains(QStringLiteral("<title>Leitungsmonitor</title>")));
    EXPECT_TRUE(german.html.contains(QStringLiteral(">Gewählte Ziffern</th>")));
    EXPECT_TRUE(german.html.contains(QStringLiteral("<body data-view=\"live\"")));
    EXPECT_FALSE(german.html.contains(QStringLiteral("{{")));
    EXPECT_EQ(german.data.value("lang").toString(), "de");
    EXPECT_EQ(german.data.value("locale").toString(), "de-DE");
    EXPECT_EQ(german.data.value("today").toString(), "2026-12-17");
    // A missing key would read as undefined, for which isNull() is false, so date has to be
    // present and hold null.
    EXPECT_TRUE(german.data.value("date").isNull());
    EXPECT_EQ(german.data.value("texts").toObject().value("lifted").toString(), "abgehoben");

    const Rendered english = render(Language::English, today);
    EXPECT_TRUE(english.html.contains(QStringLiteral("<html lang=\"en\">")));
    EXPECT_TRUE(english.html.contains(QStringLiteral(">Digits dialled</th>")));
    EXPECT_EQ(english.data.value("texts").toObject().value("lifted").toString(), "lifted");
    EXPECT_EQ(english.data.value("locale").toString(), "en-GB");
    // Every text of the table reaches the script, and no other.
    EXPECT_EQ(english.data.value("texts").toObject().keys().size(), PageTexts::table().keys().size());
}

TEST(DayPageRendering, TellsThePageTheDayAskedFor)
{
    // The view is today first, then the day asked for: here the 15th, seen from the 17th.
    const Rendered past = render(Language::English, {QDate(2026, 12, 17), QDate(2026, 12, 15)});
    EXPECT_TRUE(past.html.contains(QStringLiteral("<body data-view=\"day\"")));
    EXPECT_EQ(past.data.value("date").toString(), "2026-12-15");
    EXPECT_EQ(past.data.value("today").toString(), "2026-12-17");
    // Today asked for by its date is today's live page.
    const Rendered today = render(Language::English, {QDate(2026, 12, 17), QDate(2026, 12, 17)});
    EXPECT_TRUE(today.html.contains(QStringLiteral("<body data-view=\"live\"")));
    EXPECT_TRUE(today.data.value("date").isNull());
}

// With error set the test returns before it looks at day, so a refused case leaves day null.
struct QueryCase {
    const char *name;
    const char *query;
    const char *day;   // nullptr: today's page
    const char *error; // nullptr: taken
};

class DayPageQuery : public ::testing::TestWithParam<QueryCase> {};

TEST_P(DayPageQuery, TakesADateOrSaysWhatIsWrong)
{
    DayPage::View view;
    QString error;
    const bool taken = DayPage::viewOf(QUrlQuery(QString::fromLatin1(GetParam().query)), QDate(2026, 12, 17), &view, &error);
    // Checked before the outcome is looked at: today has to be filled in even when the query is
    // refused.
    EXPECT_EQ(view.today, QDate(2026, 12, 17));
    if (GetParam().error) {
        EXPECT_FALSE(taken);
        EXPECT_EQ(error, QString::fromUtf8(GetParam().error));
        return;
    }
    ASSERT_TRUE(taken) << error.toStdString();
    // view.day is optional, and an empty one is unequal to a plain date, so a day that was not
    // taken over fails here as well.
    if (GetParam().day)
        EXPECT_EQ(view.day, QDate::fromString(QLatin1String(GetParam().day), Qt::ISODate));
    else
        EXPECT_FALSE(view.day);
}

// A date needs its leading zeros and has to exist in the calendar, but may lie in the future. Two
// dates are refused even though each is valid alone, and the message quotes both. It quotes values
// percent-decoded, %3Cb%3E as <b>, so it has to be escaped wherever it goes into HTML.
INSTANTIATE_TEST_SUITE_P(
    Queries, DayPageQuery,
    ::testing::Values(QueryCase{"Nothing", "", nullptr, nullptr},
                      QueryCase{"ADay", "date=2026-12-15", "2026-12-15", nullptr},
                      QueryCase{"AnotherParameterPassedOver", "utm_source=mail&date=2025-01-31", "2025-01-31", nullptr},
                      QueryCase{"AFutureDay", "date=2027-01-01", "2027-01-01", nullptr},
                      QueryCase{"NoSuchDay", "date=2026-02-30", nullptr, "date: \"2026-02-30\" is not a date YYYY-MM-DD"},
                      QueryCase{"ShortForm", "date=2026-1-5", nullptr, "date: \"2026-1-5\" is not a date YYYY-MM-DD"},
                      QueryCase{"Empty", "date=", nullptr, "date: \"\" is not a date YYYY-MM-DD"},
                      QueryCase{"Markup", "date=%3Cb%3E", nullptr, "date: \"<b>\" is not a date YYYY-MM-DD"},
                      QueryCase{"TwoDays", "date=2026-12-15&date=2026-12-16", nullptr,
                                "date: \"2026-12-15\", \"2026-12-16\" is not a date YYYY-MM-DD"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
