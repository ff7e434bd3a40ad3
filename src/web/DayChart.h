#pragma once

#include "PageTexts.h"

#include <QByteArray>
#include <QString>

// The page's chart of one day's calls per hour, drawn by the report's chart code from
// the capture files in the viewer's language: a piece of HTML (an inline SVG styled by
// the page) for the page to put in its place. Reads the disk: run it away from the event
// loop.
namespace DayChart {

// The size the page gives it room for.
constexpr int Width = 400, Height = 200;

QByteArray draw(const QString &captureDirectory, int day, PageTexts::Language language);

} // namespace DayChart
