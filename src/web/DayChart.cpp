#include "DayChart.h"

#include "CallQuery.h"
#include "HtmlReport.h"

namespace DayChart {

QByteArray draw(const QString &captureDirectory, int day, PageTexts::Language language)
{
    CallFilter filter;
    filter.fromDay = filter.toDay = day;
    CallTally tally(CallTally::Hours);
    readCapturedCalls(captureDirectory, filter, [&](const CapturedCall &call, const QString &, qint64) { tally.add(call); });
    const PageTexts &texts = PageTexts::table();
    // Every third hour labelled: the hours' numbers stay legible on a phone.
    const ChartFrame frame{Width, Height, 3, texts.text(QStringLiteral("callsPerHour"), language)};
    return hourChartSvg(tally, texts.chartWords(language), frame).toUtf8();
}

} // namespace DayChart
