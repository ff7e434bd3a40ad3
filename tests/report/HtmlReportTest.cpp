/*
 * Checks the HTML page and its hour and day charts, mostly by picking the markup apart with
 * regular expressions. The tests with capture logs write them into a temporary directory, run
 * report() with --html and read the page back. The tests of the value axis and of the separate
 * hour chart skip the logs: busyHour() fills a CallTally that htmlReport() or hourChartSvg() draws
 * directly. Label positions are first judged from assumed font widths and then measured in a
 * headless Chromium, and the browser tests are skipped where it is not installed. The expressions
 * spell out attributes in their exact order, so reordering them in the markup breaks these tests
 * even if the page looks the same.
 */
#include "HeadlessChromium.h"
#include "HtmlReport.h"
#include "ReportTestSupport.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

// A few days with a busy hour: 21 makes three calls between 9 and 10, 22 one; the 16th
// has no calls, so the day chart shows an empty day between two busy ones.
class ReportPage : public ::testing::Test {
protected:
    // The expected figures in the fixture's tests follow from these six calls. Extension 21 talks
    // 1:05 + 2:00 + 0:10 + 1:00 = 4:15, extension 22 adds 0:30 and extension 25 adds 100:00:01,
    // which makes 100:04:46 in all. Changing one line here means working the totals, charts and
    // number ranks out again.
    void SetUp() override
    {
        // The description with a tag and an ampersand is there to test escaping, and 09:59:59 is
        // the last second that still belongs to the nine o'clock bar.
        writeFile(dir.file("15-12-26.log"),
                  captureFile({callLine(21, "Empfang", "15.12.26", "09:01:02", "00:01:05", "0301234"),
                               callLine(21, "Empfang", "15.12.26", "09:20:00", "00:02:00", "0301234"),
                               callLine(22, "Chef <b>&", "15.12.26", "09:30:00", "00:00:30", "27"),
                               callLine(21, "Empfang", "15.12.26", "09:59:59", "00:00:10", "0049301234")}));
        // The edge cases of this day are a Latin-1 byte in a description, a duration of more than
        // 99 hours, a call with no digits, and a call that starts at 23:59:30 and runs past
        // midnight.
        writeFile(dir.file("17-12-26.log"),
                  captureFile({callLine(25, "B\xfcro 4 2. OG", "17.12.26", "14:00:00", "100:00:01", ""),
                               callLine(21, "Empfang", "17.12.26", "23:59:30", "00:01:00", "0301234")},
                              "17-12-26.log"));
    }

    // Runs the report over the whole directory, with the options placed before the path, and
    // returns the page as text. The page stays in the directory as page.html, which the browser
    // test uses after calling this.
    QString page(const QStringList &options = {})
    {
        const QString file = dir.file("page.html");
        const ReportOutcome r = report(QStringList{"--html", file} + options + QStringList{dir.path()});
        // The checks in here are EXPECT and not ASSERT, because a fatal assertion returns without
        // a value and so compiles only in a function returning void.
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return QString::fromUtf8(f.readAll());
    }

    TempDir dir;
};

TEST_F(ReportPage, HoldsTheTotalsTable)
{
    // Names and durations are matched together with their table cells, so a right figure in the
    // wrong column or row does not pass.
    const QString html = page();
    EXPECT_TRUE(html.startsWith("<!DOCTYPE html>"));
    EXPECT_TRUE(html.contains("<meta charset=\"utf-8\">"));
    EXPECT_TRUE(html.contains(QStringLiteral("<td>Empfang</td><td class=\"n\">4</td><td class=\"n\">0:04:15</td>")))
        << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("<td>B\u00fcro 4 2. OG</td><td class=\"n\">1</td><td class=\"n\">100:00:01</td>")));
    EXPECT_TRUE(html.contains(QStringLiteral("<tr class=\"total\"><td>All</td><td></td><td class=\"n\">6</td>"
                                             "<td class=\"n\">100:04:46</td>")));
    EXPECT_TRUE(html.contains("6 calls from 2026-12-15 to 2026-12-17"));
    // The description is text, not markup.
    EXPECT_TRUE(html.contains("<td>Chef &lt;b&gt;&amp;</td>"));
    // Looks for the raw description anywhere in the page, so it also covers the chart tooltips and
    // the legend, not just the table cell.
    EXPECT_FALSE(html.contains("<b>&"));
}

TEST_F(ReportPage, OpensOfflineWithNothingFetched)
{
    const QString html = page();
    // Forbidding "http" altogether also rules out an xmlns attribute on the charts. SVG placed
    // inline in HTML does not need one.
    for (const char *outside : {"http", "src=", "href", "<script", "<link", "url(", "@import", "@font-face"})
        EXPECT_FALSE(html.contains(QLatin1String(outside), Qt::CaseInsensitive)) << outside;
    EXPECT_EQ(html.count("<svg "), 2);
    EXPECT_EQ(html.count("</svg>"), 2);
}

// Bars are as tall as their calls: the same height per call in every bar, stacked by
// extension in the extension's colour.
TEST_F(ReportPage, HourChartStacksTheCallsByExtension)
{
    const QString html = page();
    // The first section() call keeps what follows the opening tag, the second cuts at the next
    // closing tag. What is left is this chart alone, so bars of the day chart cannot be counted
    // here.
    const QString hours = html.section(QStringLiteral("<section id=\"hours\">"), 1).section(QStringLiteral("</section>"), 0, 0);
    // The groups are, in order: extension from the class, height, fill colour, hour and number of
    // calls from the tooltip. The code below reads them by these numbers.
    const QRegularExpression rect(QStringLiteral(
        "<rect class=\"ext(\\d\\d)\" x=\"[\\d.]+\" y=\"[\\d.]+\" width=\"[\\d.]+\" height=\"([\\d.]+)\" fill=\"(#[0-9a-f]{6})\">"
        "<title>(\\d\\d):00 to \\d\\d:59, [^:]+: (\\d+) calls?</title>"));
    std::map<std::pair<int, int>, int> calls; // (hour, extension)
    double heightPerCall = 0;
    for (auto it = rect.globalMatch(hours); it.hasNext();) {
        const auto m = it.next();
        const int extension = m.captured(1).toInt();
        const int count = m.captured(5).toInt();
        // Adding instead of assigning makes a bar that was drawn twice show up as too many calls.
        calls[{m.captured(4).toInt(), extension}] += count;
        EXPECT_EQ(m.captured(3), extensionColour(extension));
        // The first bar sets the measure for the rest. A bar of three calls must be three times as
        // high as a bar of one, give or take 0.11 px per call.
        const double perCall = m.captured(2).toDouble() / count;
        if (heightPerCall == 0)
            heightPerCall = perCall;
        EXPECT_NEAR(perCall, heightPerCall, 0.11);
    }
    // A call counts once, in the hour it started: the 100-hour call appears at 14 only, and the
    // one that runs past midnight at 23 only.
    const std::map<std::pair<int, int>, int> expected = {{{9, 21}, 3}, {{9, 22}, 1}, {{14, 25}, 1}, {{23, 21}, 1}};
    EXPECT_EQ(calls, expected);
    EXPECT_TRUE(hours.contains("<title>09:00 to 09:59, 21 Empfang: 3 calls</title>"));
    EXPECT_TRUE(hours.contains(">Hour of the day the call started</text>"));
    EXPECT_TRUE(hours.contains(">Calls</text>"));
}

TEST_F(ReportPage, DayChartHasADayWithoutCallsBetween)
{
    const QString html = page();
    const QString days = html.section(QStringLiteral("<section id=\"days\">"), 1).section(QStringLiteral("</section>"), 0, 0);
    EXPECT_TRUE(days.contains("<title>Tue 15 Dec 2026, 21 Empfang: 3 calls</title>")) << days.toStdString();
    EXPECT_TRUE(days.contains("<title>Thu 17 Dec 2026, 25 B\u00fcro 4 2. OG: 1 call</title>"));
    // The comma matters: a tooltip has the date with its year and then a comma, while the axis
    // label reads just "16 Dec". So this says that the empty day has no bar, and the loop below
    // that it still has its label.
    EXPECT_FALSE(days.contains("16 Dec 2026,"));
    // Every day of the span has its label.
    for (const char *label : {">15 Dec<", ">16 Dec<", ">17 Dec<"})
        EXPECT_TRUE(days.contains(QLatin1String(label))) << label;
}

struct SpanCase {
    const char *name;
    QList<QByteArray> dates; // dd.mm.yy of one call each
    QStringList labels;      // under the day chart, left to right
};

// Each case writes one call per date, so the first and last dates alone set the span of the chart.
class DayChartLabels : public ::testing::TestWithParam<SpanCase> {};

// As dense as they fit: days, then months, then years.
TEST_P(DayChartLabels, FitTheSpan)
{
    TempDir dir;
    QList<QByteArray> calls;
    for (const QByteArray &date : GetParam().dates)
        calls << callLine(21, "Empfang", date, "10:00:00", "00:01:00", "1");
    writeFile(dir.file("calls.log"), captureFile(calls));
    const ReportOutcome r = report({"--html", dir.file("page.html"), dir.file("calls.log")});
    ASSERT_EQ(r.status, 0);
    QFile f(dir.file("page.html"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString days = QString::fromUtf8(f.readAll()).section("<section id=\"days\">", 1).section("</section>", 0, 0);
    QStringList labels;
    // Only the labels centred under their tick are wanted. Those of the value axis carry the same
    // class but are anchored at their end, so text-anchor tells the two apart.
    const QRegularExpression label("<text class=\"tick\" x=\"[\\d.]+\" y=\"[\\d.]+\" text-anchor=\"middle\">([^<]+)</text>");
    for (auto it = label.globalMatch(days); it.hasNext();)
        labels << it.next().captured(1);
    EXPECT_EQ(labels, GetParam().labels);
}

// The first day gets a label of its own if there is room: 15 July gives "Jul 2026", but 28 July is
// too close to August and gets none. Otherwise labels stand at boundaries, so a span from June
// 1971 in steps of five years begins with 1975. Two-digit years from 70 count as 19xx and those up
// to 69 as 20xx, hence the last case runs from 1970 to 2069.
INSTANTIATE_TEST_SUITE_P(
    Spans, DayChartLabels,
    ::testing::Values(
        SpanCase{"OneDay", {"15.12.26"}, {"15 Dec"}},
        SpanCase{"TwentyDaysEveryOtherDay", {"01.12.26", "20.12.26"},
                 {"1 Dec", "3 Dec", "5 Dec", "7 Dec", "9 Dec", "11 Dec", "13 Dec", "15 Dec", "17 Dec", "19 Dec"}},
        SpanCase{"HalfAYearByMonth", {"15.07.26", "10.01.27"},
                 {"Jul 2026", "Aug", "Sep", "Oct", "Nov", "Dec", "Jan 2027"}},
        SpanCase{"FirstDayTooCloseToTheMonth", {"28.07.26", "10.01.27"},
                 {"Aug", "Sep", "Oct", "Nov", "Dec", "Jan 2027"}},
        SpanCase{"YearsByYear", {"01.03.24", "30.11.26"}, {"2024", "2025", "2026"}},
        // One stray date from 1970 beside this year's: every fifth year, not 57 labels in
        // each other.
        SpanCase{"DecadesWithAStray1970", {"01.01.70", "15.12.26"},
                 {"1970", "1975", "1980", "1985", "1990", "1995", "2000", "2005", "2010", "2015", "2020", "2025"}},
        SpanCase{"StrayDateOffABoundary", {"15.06.71", "15.12.26"},
                 {"1975", "1980", "1985", "1990", "1995", "2000", "2005", "2010", "2015", "2020", "2025"}},
        SpanCase{"EveryYearTheFormatHolds", {"01.01.70", "31.12.69"},
                 {"1970", "1980", "1990", "2000", "2010", "2020", "2030", "2040", "2050", "2060"}}),
    [](const auto &info) { return std::string(info.param.name); });

// Whatever the span, no label under the day chart reaches into the next: at 12 px a
// character takes at most 6.5 px in the page's fonts.
TEST(DayChartLabelSpacing, NoLabelsTouchAtAnySpan)
{
    // The date is in the middle of neither a round year nor a month start, so the first day's
    // label has to compete with the boundary after it. The longest span ends on 16 August 2069,
    // still within the years that two digits can hold here.
    const QDate first(2001, 3, 7);
    for (const int span : {2, 5, 8, 13, 20, 31, 45, 61, 100, 200, 366, 500, 800, 1500, 3000, 7000, 15000, 25000}) {
        SCOPED_TRACE(span);
        TempDir dir;
        // A span counts both of its end days: 2 means 7 and 8 March.
        const QDate last = first.addDays(span - 1);
        writeFile(dir.file("calls.log"),
                  captureFile({callLine(21, "Empfang", first.toString("dd.MM.yy").toLatin1(), "10:00:00", "00:01:00", "1"),
                               callLine(21, "Empfang", last.toString("dd.MM.yy").toLatin1(), "10:00:00", "00:01:00", "1")}));
        ASSERT_EQ(report({"--html", dir.file("page.html"), dir.file("calls.log")}).status, 0);
        const QString chart =
            QString::fromUtf8(dir.read("page.html")).section("<section id=\"days\">", 1).section("</section>", 0, 0);
        const QRegularExpression label("<text class=\"tick\" x=\"([\\d.]+)\" y=\"[\\d.]+\" text-anchor=\"middle\">([^<]+)</text>");
        QList<std::pair<double, QString>> labels;
        for (auto it = label.globalMatch(chart); it.hasNext();) {
            const auto m = it.next();
            labels.append({m.captured(1).toDouble(), m.captured(2)});
        }
        // With fewer than two labels the loop below would compare nothing and pass.
        ASSERT_GE(labels.size(), 2);
        for (qsizetype i = 1; i < labels.size(); ++i) {
            // Labels are centred on their x, so two neighbours need half the width of each between
            // their centres. For "7 Mar" and "8 Mar" that is (5 + 5) / 2 * 6.5 = 32.5 px. Dividing
            // by 2.0 keeps the half when the lengths add up to an odd number.
            const double room = (labels[i - 1].second.size() + labels[i].second.size()) / 2.0 * 6.5;
            EXPECT_GE(labels[i].first - labels[i - 1].first, room)
                << labels[i - 1].second.toStdString() << " and " << labels[i].second.toStdString();
        }
    }
}

// A tally with `calls` calls in one hour of one day, spread over the extensions.
std::unique_ptr<CallTally> busyHour(std::int64_t calls)
{
    // The flags choose what is tallied: days and hours feed the two charts of the page, numbers
    // its list of dialled numbers.
    auto tally = std::make_unique<CallTally>(CallTally::Days | CallTally::Hours | CallTally::Numbers);
    CapturedCall call;
    call.description = "Empfang";
    // Day and start are the same for every call, so the busiest hour and the busiest day hold the
    // same count and both charts get the same value axis.
    call.day = dayNumberOf(QDate(2026, 12, 15));
    // The start is in seconds since midnight, so this is 09:00:00.
    call.start = 9 * 3600;
    call.seconds = 60;
    call.digits = "0301234";
    for (std::int64_t i = 0; i < calls; ++i) {
        // Deals the calls out in turn, so the extensions differ by one call at most and the bar is
        // a stack of nearly equal parts.
        call.extension = FirstExtension + static_cast<int>(i % ExtensionCount);
        tally->add(call);
    }
    return tally;
}

// How far a tick label reaches to the left of its end, at 12 px in DejaVu Sans, the
// widest of the page's fonts: digits 0.636 em, the thousands comma 0.318 em.
double tickLabelWidth(const QString &label)
{
    // For "1,000" this adds 4 * 0.636 + 0.318 = 2.862 em, which is about 34.3 px at 12 px.
    double em = 0;
    for (const QChar c : label)
        em += c == u',' ? 0.318 : 0.636;
    return em * 12;
}

// The top label is not the count itself but the count rounded up to a step of the axis.
struct AxisCase {
    const char *name;
    std::int64_t calls; // in the busiest hour and day
    const char *topLabel;
};

class ValueAxisRoom : public ::testing::TestWithParam<AxisCase> {};

// The rotated title "Calls" and the value axis's labels never overlap, however many
// digits the busiest bar takes, and the labels stay left of the bars.
TEST_P(ValueAxisRoom, KeepsTheTitleClearOfTheLabels)
{
    // Calls the page writer directly with a tally in memory, so the case with 1,200,000 calls
    // needs no log of that length.
    const std::unique_ptr<CallTally> tally = busyHour(GetParam().calls);
    const QString html = htmlReport(*tally, PageFacts{});
    for (const char *id : {"hours", "days"}) {
        SCOPED_TRACE(id);
        const QString chart = html.section(QStringLiteral("<section id=\"%1\">").arg(id), 1).section("</section>", 0, 0);
        const QRegularExpression title(
            "<text class=\"title\" transform=\"translate\\(([\\d.]+) ([\\d.]+)\\) rotate\\(-90\\)\" "
            "text-anchor=\"middle\">Calls</text>");
        const QRegularExpressionMatch t = title.match(chart);
        ASSERT_TRUE(t.hasMatch()) << chart.toStdString();
        // Rotated, the glyphs lie between 0.8 em left of the baseline and 0.24 em right.
        const double titleLeft = t.captured(1).toDouble() - 0.8 * 13;
        // The title is 13 px high, so it ends 3.12 px to the right of its baseline. The labels
        // must start beyond this point.
        const double titleRight = t.captured(1).toDouble() + 0.24 * 13;
        EXPECT_GE(titleLeft, 0);

        const QRegularExpression grid("<line class=\"grid\" x1=\"([\\d.]+)\"");
        // A grid line starts where the plot does, so its x1 serves as the left edge for the labels
        // and the bars.
        const double plotLeft = grid.match(chart).captured(1).toDouble();
        const QRegularExpression tick(
            "<text class=\"tick\" x=\"([\\d.]+)\" y=\"[\\d.]+\" text-anchor=\"end\">([^<]+)</text>");
        QStringList labels;
        for (auto it = tick.globalMatch(chart); it.hasNext();) {
            const auto m = it.next();
            labels << m.captured(2);
            const double end = m.captured(1).toDouble();
            // These labels are anchored at their end, so the text starts at x minus its width. At
            // least 2 px must stay free between that point and the title.
            EXPECT_GE(end - tickLabelWidth(m.captured(2)) - titleRight, 2.0) << m.captured(2).toStdString();
            EXPECT_LT(end, plotLeft);
        }
        ASSERT_FALSE(labels.isEmpty());
        // The labels are written from the bottom of the axis upwards, so the last is the top one.
        // The comparison also shows that the digits are grouped with commas, which
        // tickLabelWidth() counts as narrower.
        EXPECT_EQ(labels.last(), GetParam().topLabel);
        const QRegularExpression bar("<rect class=\"ext\\d\\d\" x=\"([\\d.]+)\"");
        for (auto it = bar.globalMatch(chart); it.hasNext();)
            EXPECT_GE(it.next().captured(1).toDouble(), plotLeft);
    }
}

// The cases run from one digit to seven, since a longer label pushes further towards the title. A
// count may be its own top, as 3 is, or be rounded up, as 12,000 is to 15,000.
INSTANTIATE_TEST_SUITE_P(Maxima, ValueAxisRoom,
                         ::testing::Values(AxisCase{"Few", 3, "3"}, AxisCase{"Hundreds", 950, "1,000"},
                                           AxisCase{"Thousands", 4321, "5,000"},
                                           AxisCase{"TensOfThousands", 12000, "15,000"},
                                           AxisCase{"HundredsOfThousands", 250001, "300,000"},
                                           AxisCase{"Millions", 1200000, "1,500,000"}),
                         [](const auto &info) { return std::string(info.param.name); });

// In a real browser, with its real fonts: the title's box and the labels' boxes do not
// meet, and the title is inside its chart.
TEST(ValueAxisInABrowser, TitleAndLabelsDoNotMeet)
{
    if (HeadlessChromium::executable().isEmpty())
        GTEST_SKIP() << "chromium is not installed (scripts/deps installs it), so the page was not rendered";
    TempDir dir;
    const std::unique_ptr<CallTally> tally = busyHour(123456);
    // The page goes through a file because the browser opens it by a file URL.
    writeFile(dir.file("page.html"), htmlReport(*tally, PageFacts{}).toUtf8());
    HeadlessChromium browser;
    QString error;
    ASSERT_TRUE(browser.start(&error)) << error.toStdString();
    ASSERT_TRUE(browser.navigate(QUrl::fromLocalFile(dir.file("page.html")).toString(), &error)) << error.toStdString();
    // Returns one object per chart. A box is left, right, top and bottom as laid out on the page,
    // with the title's rotation already applied. In a tick the text comes first, so its left edge
    // is at index 1, while index 1 of the title's box is its right edge.
    const QJsonValue found = browser.evaluate(QStringLiteral(R"(
        [...document.querySelectorAll('svg')].map(svg => {
            const box = e => { const r = e.getBoundingClientRect(); return [r.left, r.right, r.top, r.bottom]; };
            return {
                svg: box(svg),
                title: box([...svg.querySelectorAll('text.title')].find(t => t.textContent === 'Calls')),
                ticks: [...svg.querySelectorAll('text.tick[text-anchor="end"]')].map(t => [t.textContent, ...box(t)])
            };
        }))"),
                                              &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    const QJsonArray charts = found.toArray();
    // Without this count a page with no charts would pass, because the loop would not run.
    ASSERT_EQ(charts.size(), 2);
    for (const QJsonValue &value : charts) {
        const QJsonObject chart = value.toObject();
        const QJsonArray svg = chart["svg"].toArray(), title = chart["title"].toArray();
        EXPECT_GE(title[0].toDouble(), svg[0].toDouble());
        // Guards against a title of no width, which would make the comparisons with the labels
        // meaningless.
        EXPECT_GT(title[1].toDouble(), title[0].toDouble());
        const QJsonArray ticks = chart["ticks"].toArray();
        ASSERT_GE(ticks.size(), 2);
        EXPECT_EQ(ticks.last().toArray()[0].toString(), "150,000");
        for (const QJsonValue &tick : ticks) {
            const QJsonArray t = tick.toArray();
            EXPECT_GT(t[1].toDouble(), title[1].toDouble())
                << t[0].toString().toStdString() << " begins at " << t[1].toDouble() << ", the title ends at "
                << title[1].toDouble();
        }
    }
    EXPECT_EQ(browser.errors(), QStringList());
}

// The hour chart for another page: its own words, size and labels, from the same code.
TEST(HourChart, TakesTheWordsSizeAndLabelsItIsGiven)
{
    // 1,234 calls need a thousands separator on the axis, and since 1234 = 8 * 154 + 2 they do not
    // divide evenly among the extensions.
    const std::unique_ptr<CallTally> tally = busyHour(1234);
    ChartWords words;
    words.locale = QLocale(QLocale::German, QLocale::Germany);
    words.valueTitle = QStringLiteral("Anrufe");
    words.hourTitle = QStringLiteral("Stunde, in der der Anruf begann");
    // Both places hold %1, so one hour fills the start and the end of the span.
    words.hourSpan = QStringLiteral("%1:00 bis %1:59");
    words.oneCall = QStringLiteral("1 Anruf");
    words.calls = QStringLiteral("%1 Anrufe");
    words.noCalls = QStringLiteral("Keine Anrufe");
    // The frame gives the width, the height, the step between hour labels and the accessible name.
    // The ampersand in the name must come out escaped in the attribute.
    const QString svg = hourChartSvg(*tally, words, ChartFrame{400, 200, 3, QStringLiteral("Anrufe pro Stunde & mehr")});

    EXPECT_TRUE(svg.startsWith(QStringLiteral("<svg viewBox=\"0 0 400 200\" width=\"400\" height=\"200\" role=\"img\" "
                                              "aria-label=\"Anrufe pro Stunde &amp; mehr\">")))
        << svg.left(120).toStdString();
    EXPECT_TRUE(svg.contains(QStringLiteral(">Anrufe</text>")));
    EXPECT_TRUE(svg.contains(QStringLiteral(">Stunde, in der der Anruf begann</text>")));
    // 1,234 calls over eight extensions: 155 for the first two, 154 for the others.
    EXPECT_TRUE(svg.contains(QStringLiteral("<title>09:00 bis 09:59, 21 Empfang: 155 Anrufe</title>"))) << svg.toStdString();
    // German groups digits with a dot, and 1,234 is rounded up to 1,500, so this checks the locale
    // and the scale at once.
    EXPECT_TRUE(svg.contains(QStringLiteral(">1.500</text>"))) << "the top of the value axis in German figures";
    // A word left in English in a tooltip would show here, as none of the words given above
    // contains "calls".
    EXPECT_FALSE(svg.contains(QStringLiteral("calls")));
    // Every third hour labelled, and every bar inside the frame.
    QStringList labels;
    const QRegularExpression label("<text class=\"tick\" x=\"([\\d.]+)\" y=\"[\\d.]+\" text-anchor=\"middle\">([^<]+)</text>");
    for (auto it = label.globalMatch(svg); it.hasNext();) {
        const auto m = it.next();
        labels << m.captured(2);
        EXPECT_LT(m.captured(1).toDouble(), 400);
    }
    EXPECT_EQ(labels, QStringList({"0", "3", "6", "9", "12", "15", "18", "21"}));
    const QRegularExpression bar("<rect class=\"ext\\d\\d\" x=\"([\\d.]+)\" y=\"[\\d.]+\" width=\"([\\d.]+)\"");
    int bars = 0;
    for (auto it = bar.globalMatch(svg); it.hasNext(); ++bars) {
        const auto m = it.next();
        // A bar's right edge is its x plus its width, and it has to stay 12 px clear of the
        // frame's right side.
        EXPECT_LE(m.captured(1).toDouble() + m.captured(2).toDouble(), 400 - 12);
    }
    // All calls fall in one hour, so there is one bar part for each of the eight extensions.
    EXPECT_EQ(bars, 8);

    // A tally without calls draws the given words for an empty chart instead of bars.
    CallTally none(CallTally::Hours);
    EXPECT_TRUE(hourChartSvg(none, words, ChartFrame{400, 200, 3, QString()}).contains(QStringLiteral(">Keine Anrufe</text>")));
}

// A page with a hundred thousand rows helps nobody; it says how many more there are and
// where the full list is.
TEST(ReportPageNumbers, AreCappedAndTheRestCounted)
{
    TempDir dir;
    QList<QByteArray> calls;
    // Every call dials a different number, 100000 to 101499, so the page has 1,500 numbers to
    // choose from.
    for (int i = 0; i < 1500; ++i)
        calls << callLine(21, "Empfang", "15.12.26", "10:00:00", i < 10 ? "00:10:00" : "00:01:00",
                          QByteArray::number(100000 + i));
    writeFile(dir.file("calls.log"), captureFile(calls));
    // 0 asks for all numbers and 2000 for more than there are. Both run into the same cap of
    // 1,000, leaving 1500 - 1000 = 500 for the note.
    for (const char *top : {"0", "2000"}) {
        SCOPED_TRACE(top);
        ASSERT_EQ(report({"--html", dir.file("page.html"), "--top", top, dir.file("calls.log")}).status, 0);
        const QString numbers =
            QString::fromUtf8(dir.read("page.html")).section("<section id=\"numbers\">", 1).section("</section>", 0, 0);
        EXPECT_TRUE(numbers.contains("<h2>Top 1,000 numbers</h2>"));
        EXPECT_EQ(numbers.count("<tr><td class=\"n\">"), 1000);
        EXPECT_TRUE(numbers.contains("<p class=\"note\">500 more numbers were dialled less often. The page lists at most "
                                     "1,000; every number is in <code>daverur-report --by number --top 0</code>, every "
                                     "call in <code>--csv</code>.</p>"))
            << numbers.right(400).toStdString();
    }
    // Below the cap, --top 0 lists them all.
    writeFile(dir.file("calls.log"), captureFile(calls.mid(0, 800)));
    // With 800 numbers nothing is left out, so the heading drops "Top" and the note is absent.
    ASSERT_EQ(report({"--html", dir.file("page.html"), "--top", "0", dir.file("calls.log")}).status, 0);
    const QString page = QString::fromUtf8(dir.read("page.html"));
    EXPECT_TRUE(page.contains("<h2>Numbers dialled</h2>"));
    // Counted over the whole page, so no other table may have rows that open with this cell.
    EXPECT_EQ(page.count("<tr><td class=\"n\">"), 800);
    EXPECT_FALSE(page.contains("more numbers"));
}

TEST_F(ReportPage, TopNumbersFollowTop)
{
    // There are four numbers in the fixture, because the call without digits counts as one and
    // 0049301234 is not merged with 0301234. Two are listed, so two remain.
    const QString html = page({"--top", "2"});
    const QString numbers = html.section(QStringLiteral("<section id=\"numbers\">"), 1).section(QStringLiteral("</section>"), 0, 0);
    EXPECT_TRUE(numbers.contains("<h2>Top 2 numbers</h2>"));
    EXPECT_EQ(numbers.count("<tr><td class=\"n\">"), 2);
    EXPECT_TRUE(numbers.contains("<td class=\"number\">0301234</td><td class=\"n\">3</td>"));
    EXPECT_TRUE(numbers.contains("2 more numbers were dialled less often."));
}

TEST_F(ReportPage, ShowsTheSelectionAndSaysWhenNoCallIsLeft)
{
    // The date lies after all calls, so nothing is selected, yet the page is still written and the
    // run succeeds. Extension 23 made no calls and is named in the selection all the same.
    const QString html = page({"--from", "2030-01-01", "--ext", "21,23"});
    EXPECT_TRUE(html.contains("Only extensions 21, 23 from 2030-01-01."));
    EXPECT_EQ(html.count(">No calls</text>"), 2);
    EXPECT_TRUE(html.contains("<tr class=\"total\"><td>All</td><td></td><td class=\"n\">0</td>"));
}

TEST_F(ReportPage, APageThatCannotBeWrittenFails)
{
    // The message has to name the missing directory as well as the page, and the run ends with
    // status 1.
    const QString file = dir.file("no/such/dir/page.html");
    const ReportOutcome r = report({"--html", file, dir.path()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "daverur-report: " + file + ": cannot write: no such directory: " + dir.file("no/such/dir") + "\n");
    EXPECT_FALSE(QFile::exists(file));
    // Found out before reading: no totals were written.
    EXPECT_EQ(r.out, QString());
}

// The page in a real browser: Debian's chromium renders it headless to a picture.
TEST_F(ReportPage, RendersInAHeadlessBrowser)
{
    const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (chromium.isEmpty())
        GTEST_SKIP() << "chromium is not installed (scripts/deps installs it), so the page was not rendered";

    // Called for the file it leaves behind, not for the text it returns.
    page();
    // A fresh profile keeps the run apart from the settings and any running browser of the user,
    // and it is deleted with the object.
    QTemporaryDir profile;
    ASSERT_TRUE(profile.isValid());
    const QString png = dir.file("page.png");
    QProcess browser;
    // Both output channels are merged so that readAll() in the failure messages also shows what
    // the browser wrote to its error channel.
    browser.setProcessChannelMode(QProcess::MergedChannels);
    // The window size fixes the size of the picture, which is compared below, so the two must
    // change together.
    browser.start(chromium, {"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                             "--disable-background-networking", "--disable-component-update", "--disable-sync",
                             "--hide-scrollbars", "--user-data-dir=" + profile.path(), "--screenshot=" + png,
                             "--window-size=1000,1300", QUrl::fromLocalFile(dir.file("page.html")).toString()});
    ASSERT_TRUE(browser.waitForStarted(30000));
    if (!browser.waitForFinished(120000)) {
        // The process is killed and then waited for, so that it has ended before the QProcess and
        // the profile directory are destroyed.
        browser.kill();
        browser.waitForFinished();
        FAIL() << "chromium did not finish within two minutes";
    }
    ASSERT_EQ(browser.exitCode(), 0) << browser.readAll().toStdString();

    const QImage image(png);
    ASSERT_FALSE(image.isNull()) << "no picture at " << png.toStdString() << ": " << browser.readAll().toStdString();
    EXPECT_EQ(image.size(), QSize(1000, 1300));

    // Not a blank page: many colours, and the bars in the extensions' colours, far more of
    // them than the small swatches of the legend and the table hold.
    QSet<QRgb> colours;
    std::map<QString, int> extensionPixels;
    const QColor ext21(extensionColour(21)), ext25(extensionColour(25));
    // Allows a difference of 6 in each colour channel, so a red of 200 matches 194 to 206.
    auto near = [](QRgb p, const QColor &c) {
        return std::abs(qRed(p) - c.red()) <= 6 && std::abs(qGreen(p) - c.green()) <= 6 && std::abs(qBlue(p) - c.blue()) <= 6;
    };
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            colours.insert(p);
            extensionPixels["21"] += near(p, ext21) ? 1 : 0;
            extensionPixels["25"] += near(p, ext25) ? 1 : 0;
        }
    }
    EXPECT_GT(colours.size(), 50);
    // Extension 21 has four calls and extension 25 one, and each call is drawn in both charts, so
    // the limit for 21 is set much higher.
    EXPECT_GT(extensionPixels["21"], 3000);
    EXPECT_GT(extensionPixels["25"], 800);
}

} // namespace
