/*
 * Turns a web query into a day range and extension filter, and writes the matching calls as one
 * JSON body. parse reports a bad query through error, which has to be looked at before answer is
 * used. answer writes the frame of the object by hand, leaves the array of calls to the record
 * writer, and closes with the figures that readCapturedCalls returns. That function sends every
 * collected file through one visitor, which filters the calls and hands on those accepted.
 */
#include "CallQuery.h"

#include "CallRecordWriter.h"
#include "CaptureFiles.h"
#include "CaptureReader.h"
#include "ReportOptions.h"
#include "TextReport.h"

#include <QBuffer>
#include <QFileInfo>

namespace {

// Keeps references to the filter and the callback, so both must outlive it. One instance serves
// all the files: file has to be set before each is read, while skipped adds up across them.
class TakingVisitor : public CaptureVisitor {
public:
    TakingVisitor(const CallFilter &filter, const CallTaker &take) : m_filter(filter), m_take(take) {}
    void call(const CapturedCall &call, qint64 line) override
    {
        if (m_filter.accepts(call))
            m_take(call, file, line);
    }
    void problem(qint64, LineProblem) override { ++skipped; }

    QString file;
    qint64 skipped = 0;

private:
    const CallFilter &m_filter;
    const CallTaker &m_take;
};

} // namespace

CallQuery CallQuery::parse(const QUrlQuery &query, int today)
{
    CallQuery q;
    // The first bad parameter ends the parse with its error; a repeated from or to replaces the
    // earlier value.
    for (const auto &[key, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (key == QLatin1String("from") || key == QLatin1String("to")) {
            const std::optional<int> day = isoDay(value);
            if (!day) {
                q.error = QStringLiteral("%1: \"%2\" is not a date YYYY-MM-DD").arg(key, value);
                return q;
            }
            (key == QLatin1String("from") ? q.filter.fromDay : q.filter.toDay) = *day;
        } else if (key == QLatin1String("ext")) {
            if (!parseExtensionList(value, &q.filter.extensions, &q.error)) {
                // The list parser words its errors for the command line option; the client is told
                // its own parameter's name.
                q.error.replace(QStringLiteral("--ext"), QStringLiteral("ext"));
                return q;
            }
        } else {
            q.error = QStringLiteral("unknown parameter \"%1\" (from, to, ext)").arg(key);
            return q;
        }
    }
    // An end still at the filter's default counts as not given. Both flags are taken before either
    // end is filled in below.
    const CallFilter all;
    const bool from = q.filter.fromDay != all.fromDay;
    const bool to = q.filter.toDay != all.toDay;
    // With today as day 100: from=90 alone gives 90 to 100, from=105 alone gives 105 to 105, and
    // to=90 alone gives only day 90.
    if (!from)
        q.filter.fromDay = to ? q.filter.toDay : today;
    if (!to)
        q.filter.toDay = from ? std::max(q.filter.fromDay, today) : today;
    // Both end days count, so a difference of 365 is 366 days and still allowed.
    if (q.filter.fromDay > q.filter.toDay)
        q.error = QStringLiteral("from is after to");
    else if (q.filter.toDay - q.filter.fromDay >= LongestRange)
        q.error = QStringLiteral("at most %1 days at once").arg(LongestRange);
    return q;
}

QByteArray CallQuery::answer(const QString &captureDirectory) const
{
    QByteArray body;
    QBuffer out(&body);
    out.open(QIODevice::WriteOnly);
    out.write("{\"from\":\"" + isoDateOfDay(filter.fromDay).toLatin1() + "\",\"to\":\""
              + isoDateOfDay(filter.toDay).toLatin1() + "\",\"calls\":");
    CallRecordWriter::Style style;
    style.format = CallRecordWriter::Format::Json;
    CallRecordWriter records(style, out);
    records.begin();
    QString lastFile;
    const CaptureFigures figures =
        readCapturedCalls(captureDirectory, filter, [&](const CapturedCall &call, const QString &file, qint64 line) {
            if (file != lastFile) {
                records.setFile(file);
                lastFile = file;
            }
            records.write(call, line);
        });
    records.end();
    out.write(",\"files\":" + QByteArray::number(figures.files)
              + ",\"skipped_lines\":" + QByteArray::number(figures.skippedLines) + "}\n");
    return body;
}

CaptureFigures readCapturedCalls(const QString &captureDirectory, const CallFilter &filter, const CallTaker &take)
{
    TakingVisitor visitor(filter, take);
    CaptureFigures figures;
    for (const QString &file : collectCaptureFiles({captureDirectory}).files) {
        // The file by its name: where the service keeps its files is no business of
        // the network's.
        visitor.file = QFileInfo(file).fileName();
        // A file that could not be read does not end the loop; it is just left out of the count.
        if (readCaptureFile(file, visitor).read)
            ++figures.files;
    }
    figures.skippedLines = visitor.skipped;
    return figures;
}
