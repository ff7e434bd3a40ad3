/*
 * Builds the report as one HTML page, with its style sheet and SVG charts inside, from the sums in
 * a CallTally. htmlReport() puts the sections together as strings; hourChartSvg() gives the hour
 * chart alone, with the caller's words and size. Both charts take the same path: a list of Bar, a
 * ValueAxis measured from it, then stackedBars() for the drawing. Extensions share one index, 0
 * for FirstExtension, into Bar::calls and Colours, so legend, table and bars agree in colour.
 * Descriptions and phone book names go through esc() on their way into the markup.
 */
#include "HtmlReport.h"

#include "PhoneBook.h"
#include "TextReport.h"

#include <QLocale>

#include <cmath>

namespace {

// Tableau 10, with brown for the eighth: told apart well, also in print.
constexpr const char *Colours[ExtensionCount] = {"#4e79a7", "#f28e2b", "#e15759", "#76b7b2",
                                                 "#59a14f", "#edc948", "#b07aa1", "#9c755f"};

QString esc(const QString &text)
{
    return text.toHtmlEscaped();
}

QString num(double value)
{
    // SVG and CSS need a decimal point whatever the user's locale, and QString::number() gives
    // one: 169.23 becomes 169.2.
    return QString::number(value, 'f', 1);
}

// Counts with thousands separators, which a page can afford and a table for scripts cannot.
QString count(std::int64_t n)
{
    // Fixed to English, like the page around it, and built once: 12345 becomes 12,345.
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    return english.toString(static_cast<qlonglong>(n));
}

QString callsText(std::int64_t calls)
{
    return calls == 1 ? QStringLiteral("1 call") : QStringLiteral("%1 calls").arg(count(calls));
}

// The same with the caller's words and number format. Exactly 1 takes oneCall, 0 takes the plural;
// words.calls must hold the %1 that the number replaces.
QString callsText(std::int64_t calls, const ChartWords &words)
{
    return calls == 1 ? words.oneCall : words.calls.arg(words.locale.toString(static_cast<qlonglong>(calls)));
}

QString extensionName(const CallTally &tally, int extension)
{
    const QString description = tally.description(extension);
    return description.isEmpty() ? QString::number(extension) : QString::number(extension) + u' ' + description;
}

// A round step for the value axis: 1, 2 or 5 times a power of ten, about five ticks.
std::int64_t axisStep(std::int64_t max)
{
    // Small counts step by 1, since a fraction of a call means nothing on the axis. This also
    // keeps 0 away from log10() below.
    if (max <= 5)
        return 1;
    const double raw = static_cast<double>(max) / 5.0;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    // The first factor that is large enough wins: for max 130, raw is 26 and magnitude 10, so 10
    // and 20 are too small and the step is 50. At most five steps therefore reach the tallest bar.
    for (double factor : {1.0, 2.0, 5.0, 10.0}) {
        if (factor * magnitude >= raw)
            return static_cast<std::int64_t>(factor * magnitude);
    }
    return static_cast<std::int64_t>(10 * magnitude);
}

// The charts' margins, in the units of their viewBox; the left one grows with the value
// axis's labels.
constexpr int ChartLeft = 56, ChartRight = 12, ChartTop = 14, ChartBottom = 52;

// The value axis's labels and its rotated title "Calls" on their left. A digit of DejaVu
// Sans, the widest of the page's fonts, is 0.64 em; the title's glyphs reach 0.3 em
// below its baseline, which is at TitleX.
constexpr double TickFont = 12, TitleFont = 13;
constexpr double TickCharacter = 0.64 * TickFont;
constexpr double TitleX = 15, TitleDescent = 0.3 * TitleFont;
constexpr double TitleGap = 6, TickGap = 8; // title to labels, labels to the plot

struct Bar {
    QString label;   // under the bar; empty for none
    QString caption; // what the bar stands for, in its tooltip
    std::array<std::int64_t, ExtensionCount> calls{};
};

// The value axis of a chart: round steps up to a top at or above the tallest bar, and
// as much room on the left as its longest label takes beside the title.
struct ValueAxis {
    std::int64_t max = 0; // the tallest bar
    std::int64_t step = 1;
    std::int64_t top = 1;
    int left = ChartLeft;
    int width = ChartFrame().width;

    ValueAxis(const QList<Bar> &bars, const ChartWords &words, int chartWidth) : width(chartWidth)
    {
        for (const Bar &bar : bars) {
            std::int64_t sum = 0;
            for (std::int64_t c : bar.calls)
                sum += c;
            max = std::max(max, sum);
        }
        step = axisStep(max);
        // Rounded up to a whole step: 130 with step 50 gives 150. Without calls the rounding gives
        // 0, so one step is kept as the least, because y() in stackedBars() divides by top.
        top = std::max<std::int64_t>(step, (max + step - 1) / step * step);
        // The top's label is the longest.
        const double labels = TickCharacter * static_cast<double>(label(top, words).size());
        // Title, gaps and labels need 32.9 units plus 7.68 for each character. Three characters
        // round up to the usual 56; five, as in "1,000", take 72.
        left = std::max(ChartLeft, static_cast<int>(std::ceil(TitleX + TitleDescent + TitleGap + labels + TickGap)));
    }
    double plotWidth() const { return width - left - ChartRight; }
    static QString label(std::int64_t value, const ChartWords &words)
    {
        return words.locale.toString(static_cast<qlonglong>(value));
    }
};

// Bars of calls stacked by extension, with a value axis, grid lines and axis titles.
QString stackedBars(const QList<Bar> &bars, const ValueAxis &axis, const CallTally &tally, const QString &xTitle,
                    int height, const ChartWords &words, const QString &label = {})
{
    constexpr int Right = ChartRight, Top = ChartTop, Bottom = ChartBottom;
    const int Width = axis.width;
    const int left = axis.left;
    const double plotWidth = axis.plotWidth();
    const double plotHeight = height - Top - Bottom;
    const double baseline = Top + plotHeight;
    // SVG counts y downwards, so values are taken off the baseline. With height 260 the baseline
    // is at 208 and the plot 194 high; with top 150, 50 calls lie at 208 - 64.7 = 143.3.
    auto y = [&](double value) { return baseline - value / static_cast<double>(axis.top) * plotHeight; };

    QString svg = QStringLiteral("<svg viewBox=\"0 0 %1 %2\" width=\"%1\" height=\"%2\" role=\"img\"%3>\n")
                      .arg(Width)
                      .arg(height)
                      .arg(label.isEmpty() ? QString() : QStringLiteral(" aria-label=\"%1\"").arg(esc(label)));
    // top is a multiple of step, so the last grid line falls on the upper edge of the plot. The 4
    // added to a label's y lowers its baseline, so that the digits stand beside the line and not
    // on top of it.
    for (std::int64_t v = 0; v <= axis.top; v += axis.step) {
        svg += QStringLiteral("<line class=\"grid\" x1=\"%1\" x2=\"%2\" y1=\"%3\" y2=\"%3\"/>"
                              "<text class=\"tick\" x=\"%4\" y=\"%5\" text-anchor=\"end\">%6</text>\n")
                   .arg(left)
                   .arg(Width - Right)
                   .arg(num(y(static_cast<double>(v))))
                   .arg(num(left - TickGap))
                   .arg(num(y(static_cast<double>(v)) + 4))
                   .arg(ValueAxis::label(v, words));
    }

    // Without bars, as for a tally with no days, one slot spans the plot and a division by 0 is
    // avoided.
    const double slot = bars.isEmpty() ? plotWidth : plotWidth / static_cast<double>(bars.size());
    // Bars take 74% of their slot but at least 0.8 units, so that single days stay visible over a
    // span of many years; in slots narrower than that they overlap.
    const double barWidth = std::max(slot * 0.74, 0.8);
    for (qsizetype i = 0; i < bars.size(); ++i) {
        const Bar &bar = bars[i];
        const double x = left + slot * static_cast<double>(i) + (slot - barWidth) / 2;
        double stacked = 0;
        for (int e = 0; e < ExtensionCount; ++e) {
            const std::int64_t calls = bar.calls[static_cast<std::size_t>(e)];
            if (calls == 0)
                continue;
            const double y0 = y(stacked), y1 = y(stacked + static_cast<double>(calls));
            // The plain number goes in first, the texts together in one arg() call after it. That
            // call fills its places in a single pass, so a description holding "%1" stays as it
            // is.
            svg += QStringLiteral("<rect class=\"ext%1\" x=\"%2\" y=\"%3\" width=\"%4\" height=\"%5\" fill=\"%6\">"
                                  "<title>%7, %8: %9</title></rect>\n")
                       .arg(FirstExtension + e)
                       .arg(num(x), num(y1), num(barWidth), num(y0 - y1), QLatin1String(Colours[e]),
                            esc(bar.caption), esc(extensionName(tally, FirstExtension + e)),
                            esc(callsText(calls, words)));
            // The next extension starts where this one ended, so the stack follows the order of
            // the extensions from the bottom up and its upper edge is the bar's sum.
            stacked += static_cast<double>(calls);
        }
        if (!bar.label.isEmpty()) {
            svg += QStringLiteral("<text class=\"tick\" x=\"%1\" y=\"%2\" text-anchor=\"middle\">%3</text>\n")
                       .arg(num(left + slot * (static_cast<double>(i) + 0.5)), num(baseline + 17), esc(bar.label));
        }
    }
    // axis.max has to be asked, not axis.top, which is at least 1 even without calls.
    if (axis.max == 0) {
        svg += QStringLiteral("<text class=\"empty\" x=\"%1\" y=\"%2\" text-anchor=\"middle\">%3</text>\n")
                   .arg(num(left + plotWidth / 2), num(Top + plotHeight / 2), esc(words.noCalls));
    }
    svg += QStringLiteral("<line class=\"axis\" x1=\"%1\" x2=\"%2\" y1=\"%3\" y2=\"%3\"/>\n")
               .arg(left)
               .arg(Width - Right)
               .arg(num(baseline));
    svg += QStringLiteral("<text class=\"title\" x=\"%1\" y=\"%2\" text-anchor=\"middle\">%3</text>\n")
               .arg(num(left + plotWidth / 2), num(static_cast<double>(height) - 8), esc(xTitle));
    svg += QStringLiteral("<text class=\"title\" transform=\"translate(%1 %2) rotate(-90)\" "
                          "text-anchor=\"middle\">%3</text>\n")
               .arg(num(TitleX), num(Top + plotHeight / 2), esc(words.valueTitle));
    svg += QStringLiteral("</svg>\n");
    return svg;
}

QString legend(const CallTally &tally)
{
    QString html = QStringLiteral("<div class=\"legend\">");
    for (int e = FirstExtension; e < FirstExtension + ExtensionCount; ++e) {
        // An extension without calls has no piece in a bar, so it gets no entry here either.
        if (tally.extension(e).calls == 0)
            continue;
        html += QStringLiteral("<span><i class=\"swatch\" style=\"background:%1\"></i>%2</span>")
                    .arg(extensionColour(e), esc(extensionName(tally, e)));
    }
    return html + QStringLiteral("</div>\n");
}

QString hourChart(const CallTally &tally)
{
    return hourChartSvg(tally, ChartWords(), ChartFrame());
}

// How wide a label under the day chart is, in the units of the viewBox: the ticks' 12 px
// font is about 6 units a character; a little more keeps them apart.
double labelWidth(const QString &label)
{
    return 7.0 * static_cast<double>(label.size());
}

// Drops every label that would touch the one kept before it, whatever the span chose.
void thinLabels(QList<Bar> &bars, double slot)
{
    constexpr double Gap = 6;
    double keptAt = 0, keptWidth = 0;
    bool kept = false;
    for (qsizetype i = 0; i < bars.size(); ++i) {
        if (bars[i].label.isEmpty())
            continue;
        const double at = slot * (static_cast<double>(i) + 0.5);
        const double width = labelWidth(bars[i].label);
        // Labels are centred on their bars, so two are clear of each other when their centres lie
        // half of both widths plus the gap apart. Two labels of six characters are 42 wide each
        // and need 48. A dropped label does not count in the next comparison.
        if (kept && at - keptAt < (keptWidth + width) / 2 + Gap) {
            bars[i].label.clear();
            continue;
        }
        kept = true;
        keptAt = at;
        keptWidth = width;
    }
}

QString dayChart(const CallTally &tally)
{
    const ChartWords words;
    const int width = ChartFrame().width;
    const auto &days = tally.days();
    QList<Bar> bars;
    if (days.empty())
        return stackedBars(bars, ValueAxis(bars, words, width), tally, QStringLiteral("Day"), 260, words);
    const int first = days.begin()->first, last = days.rbegin()->first;
    // Days without calls get a bar of zeros too. That keeps the axis true to time and makes bars[d
    // - first] the bar of day d, which the label loop below relies on.
    for (int d = first; d <= last; ++d) {
        Bar bar;
        const auto it = days.find(d);
        if (it != days.end())
            bar.calls = it->second.callsByExtension;
        bars << bar;
    }
    const ValueAxis axis(bars, words, width);
    const qsizetype count = bars.size();
    // Labels as dense as they fit: every day, every few days, the months, the years, every
    // few years (a stray date from 1970 beside this year's).
    const double slot = axis.plotWidth() / static_cast<double>(count);
    constexpr double LabelWidth = 46; // "30 Dec" or "Sep 2026" in the ticks' font, with room
    // A slot of 10 units gives every = 5, so each fifth day is labelled. Above 7 the labels move
    // to the starts of months or years.
    const int every = std::max(1, static_cast<int>(std::ceil(LabelWidth / slot)));
    const QLocale c = QLocale::c();
    // Months are used if even the shortest, 28 days, has room for a label, which takes a slot of
    // about 1.64 units. A slot of 5 gives every = 10 and 140 units for those 28 days.
    const bool byMonth = every > 7 && slot * 28 >= LabelWidth;
    int yearStep = 1;
    for (int step : {1, 2, 5, 10, 20, 50, 100}) {
        // The smallest step of years whose labels fit: at a slot of 0.05 units a year is 18.25
        // wide, so 1 and 2 are too few and 5 is taken. If none fits, 100 stays and thinLabels()
        // drops what still collides.
        yearStep = step;
        if (static_cast<double>(step) * 365 * slot >= LabelWidth)
            break;
    }
    auto boundary = [&](const QDate &date) {
        // The remainder picks round years, 2020 and 2025 for a step of 5, and does not count from
        // the first day.
        return byMonth ? date.day() == 1 : date.day() == 1 && date.month() == 1 && date.year() % yearStep == 0;
    };
    auto boundaryLabel = [&](const QDate &date) {
        if (!byMonth)
            return QString::number(date.year());
        // January also names its year, which shows where the years change; the other months stay
        // short.
        return c.toString(date, date.month() == 1 ? QStringLiteral("MMM yyyy") : QStringLiteral("MMM"));
    };
    // The first day is labelled too, unless the first month or year it would name starts
    // too close after it.
    int firstBoundary = last + 1;
    // With no boundary in the span, firstBoundary stays behind the last day, so the whole width of
    // the plot counts as room for the first label.
    for (int d = first; d <= last && every > 7; ++d) {
        if (boundary(dateOfDayNumber(d))) {
            firstBoundary = d;
            break;
        }
    }
    // 55.2 units are needed. At a slot of 5, a month that starts 12 days in (60 units) leaves room
    // for the first label, one that starts 11 days in (55) does not.
    const bool labelFirst = static_cast<double>(firstBoundary - first) * slot >= LabelWidth * 1.2;
    for (int d = first; d <= last; ++d) {
        const QDate date = dateOfDayNumber(d);
        Bar &bar = bars[d - first];
        bar.caption = c.toString(date, QStringLiteral("ddd d MMM yyyy"));
        if (every <= 7) {
            if ((d - first) % every == 0)
                bar.label = c.toString(date, QStringLiteral("d MMM"));
        } else if (boundary(date)) {
            bar.label = boundaryLabel(date);
        } else if (d == first && labelFirst) {
            bar.label = byMonth ? c.toString(date, QStringLiteral("MMM yyyy")) : QString::number(date.year());
        }
    }
    // The steps above were chosen with one assumed width; this pass goes by the length of each
    // label, so it must follow the loop that sets them.
    thinLabels(bars, slot);
    const QString span = first == last ? isoDateOfDay(first)
                                       : QStringLiteral("%1 to %2").arg(isoDateOfDay(first), isoDateOfDay(last));
    return stackedBars(bars, axis, tally, QStringLiteral("Day the call started (%1)").arg(span), 260, words);
}

QString totalsRow(const CallTotals &t)
{
    // Without calls there is no average, longest, first or last call, so those cells hold a dash.
    // Both forms must give six cells, to match the header in totalsTable().
    if (t.calls == 0)
        return QStringLiteral("<td class=\"n\">0</td><td class=\"n\">0:00:00</td><td class=\"n\">-</td>"
                              "<td class=\"n\">-</td><td>-</td><td>-</td>");
    return QStringLiteral("<td class=\"n\">%1</td><td class=\"n\">%2</td><td class=\"n\">%3</td><td class=\"n\">%4</td>"
                          "<td>%5</td><td>%6</td>")
        .arg(count(t.calls))
        .arg(talkTimeText(t.seconds), talkTimeText(t.averageSeconds()), talkTimeText(t.longest),
             startKeyText(t.first), startKeyText(t.last));
}

QString totalsTable(const CallTally &tally)
{
    QString html = QStringLiteral(
        "<div class=\"wide\"><table class=\"totals\">\n<thead><tr><th>Ext</th><th>Description</th><th class=\"n\">Calls</th>"
        "<th class=\"n\">Talk time</th><th class=\"n\">Average</th><th class=\"n\">Longest</th>"
        "<th>First call</th><th>Last call</th></tr></thead>\n<tbody>\n");
    for (int e = FirstExtension; e < FirstExtension + ExtensionCount; ++e) {
        const CallTotals &t = tally.extension(e);
        if (t.calls == 0)
            continue;
        html += QStringLiteral("<tr><td><i class=\"swatch\" style=\"background:%1\"></i>%2</td><td>%3</td>%4</tr>\n")
                    .arg(extensionColour(e))
                    .arg(e)
                    .arg(esc(tally.description(e)), totalsRow(t));
    }
    html += QStringLiteral("<tr class=\"total\"><td>All</td><td></td>%1</tr>\n</tbody>\n</table></div>\n")
                .arg(totalsRow(tally.total()));
    return html;
}

// A number with its name from the phone book, or an internal number with the extension
// it rang.
QString numberCell(const CallTally &tally, const PhoneBook *book, const QString &number)
{
    // A name from the phone book wins over an extension's description. book may be null, and then
    // no name is looked up.
    const QString name = book ? book->name(number.toStdString()) : QString();
    if (!name.isEmpty())
        return esc(number) + QStringLiteral(" <span class=\"name\">") + esc(name) + QStringLiteral("</span>");
    bool internal = false;
    // internal turns true when the two characters parse as a number. For numbers of another length
    // toInt() is not called and internal stays false, which skips the range test.
    const int extension = number.size() == 2 ? number.toInt(&internal) : 0;
    if (internal && extension >= FirstExtension && extension < FirstExtension + ExtensionCount
        && !tally.description(extension).isEmpty())
        return number + QStringLiteral(" <span class=\"internal\">(") + esc(tally.description(extension))
               + QStringLiteral(")</span>");
    return esc(numberLabel(number));
}

QString numbersTable(const CallTally &tally, const PageFacts &facts, int listed)
{
    const QList<NumberTotals> numbers = tally.topNumbers(listed);
    if (numbers.isEmpty())
        return QStringLiteral("<p class=\"none\">No calls.</p>\n");
    // Bars are relative to the first entry, so topNumbers() has to put the number with the most
    // calls first: below a first entry of 40 calls, 10 calls give a bar of 25.0%.
    const double most = static_cast<double>(numbers.first().totals.calls);
    QString html = QStringLiteral(
        "<table class=\"numbers\">\n<thead><tr><th class=\"n\">#</th><th>Number</th><th class=\"n\">Calls</th>"
        "<th class=\"n\">Talk time</th><th>Last call</th><th class=\"barcell\"></th></tr></thead>\n<tbody>\n");
    int rank = 0;
    // Pieces put together, not chained arg(): a description holding "%1" would be
    // filled in by the next one.
    for (const NumberTotals &n : numbers) {
        ++rank;
        const double share = 100.0 * static_cast<double>(n.totals.calls) / most;
        html += QStringLiteral("<tr><td class=\"n\">") + QString::number(rank)
                + QStringLiteral("</td><td class=\"number\">") + numberCell(tally, facts.book, n.number)
                + QStringLiteral("</td><td class=\"n\">") + count(n.totals.calls)
                + QStringLiteral("</td><td class=\"n\">") + talkTimeText(n.totals.seconds) + QStringLiteral("</td><td>") + startKeyText(n.totals.last)
                + QStringLiteral("</td><td class=\"barcell\"><div class=\"bar\" style=\"width:") + num(share)
                + QStringLiteral("%\"></div></td></tr>\n");
    }
    html += QStringLiteral("</tbody>\n</table>\n");
    // The subtraction is unsigned, so the list must not be longer than the count of distinct
    // numbers.
    const std::size_t others = tally.distinctNumbers() - static_cast<std::size_t>(numbers.size());
    if (others > 0) {
        html += QStringLiteral("<p class=\"note\">%1 more numbers were dialled less often.")
                    .arg(count(static_cast<std::int64_t>(others)));
        // Added when the page's own limit cut the list, not the user's choice: a facts.top of
        // exactly PageNumbers gives no hint.
        if (listed == PageNumbers && (facts.top == 0 || facts.top > PageNumbers))
            html += QStringLiteral(" The page lists at most %1; every number is in <code>daverur-report --by number "
                                   "--top 0</code>, every call in <code>--csv</code>.")
                        .arg(count(PageNumbers));
        html += QStringLiteral("</p>\n");
    }
    return html;
}

// The font sizes of .tick and .title, 12 and 13 px, must stay equal to TickFont and TitleFont,
// from which the charts' left margin is computed. Keep the text ASCII, because htmlReport() reads
// it as Latin-1.
const char *Style = R"(
:root { color-scheme: light; }
body { margin: 0; background: #f3f4f6; color: #1f2328;
  font: 14px/1.45 system-ui, "Segoe UI", Roboto, "Noto Sans", "DejaVu Sans", "Liberation Sans", Arial, sans-serif; }
main { max-width: 960px; margin: 0 auto; padding: 22px 20px 28px; }
h1 { font-size: 24px; margin: 0 0 2px; }
.facts { color: #57606a; margin: 0 0 18px; }
section { background: #fff; border: 1px solid #d8dee4; border-radius: 8px; padding: 14px 18px 16px; margin: 0 0 16px; }
h2 { font-size: 16px; margin: 0 0 10px; }
table { border-collapse: collapse; width: 100%; font-variant-numeric: tabular-nums; }
th, td { padding: 4px 7px; text-align: left; border-bottom: 1px solid #eaeef2; white-space: nowrap; }
.wide { overflow-x: auto; }
table.totals { font-size: 13px; }
th { font-size: 12px; font-weight: 600; color: #57606a; }
.n { text-align: right; }
tr.total td { font-weight: 600; border-top: 2px solid #d0d7de; border-bottom: none; }
td.number { font-family: ui-monospace, "DejaVu Sans Mono", "Liberation Mono", Consolas, monospace; }
.swatch { display: inline-block; width: 10px; height: 10px; border-radius: 2px; margin-right: 7px; }
.legend { display: flex; flex-wrap: wrap; gap: 4px 18px; margin: 0 0 6px; font-size: 13px; }
svg { display: block; width: 100%; height: auto; }
svg text { font-family: inherit; }
svg .tick { font-size: 12px; fill: #57606a; }
svg .title { font-size: 13px; fill: #1f2328; }
svg .empty { font-size: 15px; fill: #8c959f; }
svg .grid { stroke: #e6e9ed; stroke-width: 1; }
svg .axis { stroke: #8c959f; stroke-width: 1; }
.barcell { width: 38%; }
.bar { height: 11px; border-radius: 2px; background: #6b7c93; }
.internal, .name { color: #57606a; font-family: system-ui, "Segoe UI", Roboto, "Noto Sans", "DejaVu Sans", sans-serif; }
.note, .none { color: #57606a; margin: 8px 0 0; }
footer { color: #8c959f; font-size: 12px; text-align: center; }
)";

} // namespace

QString extensionColour(int extension)
{
    // The caller must pass one of the ExtensionCount numbers from FirstExtension up; the index is
    // used as it comes.
    return QLatin1String(Colours[extension - FirstExtension]);
}

QString hourChartSvg(const CallTally &tally, const ChartWords &words, const ChartFrame &frame)
{
    QList<Bar> bars;
    // At least 1, since a remainder by 0 is undefined. With 3 the labels are 0, 3, 6 and so on to
    // 21; the hours between keep their bars and tooltips.
    const int every = std::max(1, frame.hourLabelEvery);
    for (int h = 0; h < 24; ++h) {
        Bar bar;
        if (h % every == 0)
            bar.label = QString::number(h);
        bar.caption = words.hourSpan.arg(h, 2, 10, QLatin1Char('0'));
        bar.calls = tally.hours()[static_cast<std::size_t>(h)].callsByExtension;
        bars << bar;
    }
    return stackedBars(bars, ValueAxis(bars, words, frame.width), tally, words.hourTitle, frame.height, words,
                       frame.label);
}

QString htmlReport(const CallTally &tally, const PageFacts &facts)
{
    const CallTotals &total = tally.total();
    QString period;
    if (total.calls > 0) {
        // The first ten characters of the two start texts are compared: if they agree the period
        // reads "on" that day, otherwise "from" one "to" the other.
        const QString first = startKeyText(total.first).left(10), last = startKeyText(total.last).left(10);
        period = first == last ? QStringLiteral(" on %1").arg(first) : QStringLiteral(" from %1 to %2").arg(first, last);
    }
    QString facts1 = QStringLiteral("%1%2, talk time %3, from %4 capture %5.")
                         .arg(callsText(total.calls), period, talkTimeText(total.seconds))
                         .arg(count(facts.files))
                         .arg(facts.files == 1 ? QStringLiteral("file") : QStringLiteral("files"));
    if (!facts.selection.isEmpty())
        facts1 += QStringLiteral(" Only %1.").arg(esc(facts.selection));
    if (facts.skippedLines > 0)
        facts1 += QStringLiteral(" %1 %2 not in the capture format skipped.")
                      .arg(count(facts.skippedLines))
                      .arg(facts.skippedLines == 1 ? QStringLiteral("line") : QStringLiteral("lines"));

    // A facts.top of 0 asks for all numbers. If there are more than PageNumbers of them the list
    // is cut all the same, and the heading then has to say "Top" instead of "Numbers dialled".
    const bool capped = facts.top == 0 ? tally.distinctNumbers() > static_cast<std::size_t>(PageNumbers)
                                       : facts.top > PageNumbers;
    const int listed = facts.top == 0 || facts.top > PageNumbers ? PageNumbers : facts.top;
    const QString topTitle = facts.top > 0 || capped ? QStringLiteral("Top %1 numbers").arg(count(listed))
                                                     : QStringLiteral("Numbers dialled");

    QString html;
    // Finished pieces are appended, and no arg() runs over html as a whole: the style sheet holds
    // percent signs and user text may, which a later arg() could take for places to fill.
    html += QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n");
    html += QStringLiteral("<title>Call report%1</title>\n").arg(esc(period));
    html += QStringLiteral("<style>%1</style>\n</head>\n<body>\n<main>\n").arg(QLatin1String(Style));
    html += QStringLiteral("<h1>Call report</h1>\n<p class=\"facts\">%1</p>\n").arg(facts1);
    html += QStringLiteral("<section id=\"totals\">\n<h2>Calls per extension</h2>\n%1</section>\n")
                .arg(totalsTable(tally));
    html += QStringLiteral("<section id=\"hours\">\n<h2>Calls per hour of the day</h2>\n%1%2</section>\n")
                .arg(legend(tally), hourChart(tally));
    html += QStringLiteral("<section id=\"days\">\n<h2>Calls per day</h2>\n%1%2</section>\n")
                .arg(legend(tally), dayChart(tally));
    html += QStringLiteral("<section id=\"numbers\">\n<h2>%1</h2>\n%2</section>\n")
                .arg(topTitle, numbersTable(tally, facts, listed));
    html += QStringLiteral("<footer>daverur-report %1</footer>\n</main>\n</body>\n</html>\n").arg(esc(facts.version));
    return html;
}
