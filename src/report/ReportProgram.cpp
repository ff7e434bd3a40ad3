#include "ReportProgram.h"

#include "CallRecordWriter.h"
#include "CallTally.h"
#include "CaptureFiles.h"
#include "CaptureReader.h"
#include "DaverurVersion.h"
#include "HtmlReport.h"
#include "ReportOptions.h"
#include "TextReport.h"

#include <QSaveFile>

#include <optional>

namespace {

const QString Name = QStringLiteral("daverur-report");

void say(QIODevice &err, const QString &message)
{
    err.write((Name + QStringLiteral(": ") + message + u'\n').toUtf8());
}

// Takes each call the filter lets through into the totals and the records, and tells
// the user about the lines it had to skip, the first few one by one.
class ReportVisitor : public CaptureVisitor {
public:
    ReportVisitor(const CallFilter &filter, CallTally &tally, CallRecordWriter *records, QIODevice &err)
        : m_filter(filter), m_tally(tally), m_records(records), m_err(err)
    {
    }

    void setFile(const QString &file) { m_file = file; }

    void call(const CapturedCall &call, qint64 line) override
    {
        if (!m_filter.accepts(call))
            return;
        m_tally.add(call);
        if (m_records)
            m_records->write(call, m_file, line);
    }

    void problem(qint64 line, LineProblem problem) override
    {
        if (++m_skipped <= ShownLineProblems)
            m_err.write(QStringLiteral("%1:%2: %3\n").arg(m_file).arg(line).arg(lineProblemText(problem)).toUtf8());
    }

    qint64 skipped() const { return m_skipped; }

private:
    const CallFilter &m_filter;
    CallTally &m_tally;
    CallRecordWriter *m_records;
    QIODevice &m_err;
    QString m_file;
    qint64 m_skipped = 0;
};

int tallyParts(const ReportOptions &o)
{
    if (!o.htmlFile.isEmpty())
        return CallTally::Days | CallTally::Hours | CallTally::Numbers;
    switch (o.by) {
    case ReportOptions::Grouping::Day:
        return CallTally::Days;
    case ReportOptions::Grouping::Hour:
        return CallTally::Hours;
    case ReportOptions::Grouping::Number:
        return CallTally::Numbers;
    case ReportOptions::Grouping::Extension:
        break;
    }
    return 0;
}

QString totalsText(const ReportOptions &o, const CallTally &tally)
{
    switch (o.by) {
    case ReportOptions::Grouping::Day:
        return dayTable(tally);
    case ReportOptions::Grouping::Hour:
        return hourTable(tally);
    case ReportOptions::Grouping::Number:
        return numberTable(tally, o.top);
    case ReportOptions::Grouping::Extension:
        break;
    }
    return extensionTable(tally);
}

} // namespace

int runReport(const QStringList &arguments, QIODevice &out, QIODevice &err)
{
    const ParsedReportOptions parsed = parseReportOptions(arguments);
    switch (parsed.outcome) {
    case ParsedReportOptions::Outcome::Help:
    case ParsedReportOptions::Outcome::Version:
        out.write(parsed.text.toUtf8());
        return 0;
    case ParsedReportOptions::Outcome::Bad:
        say(err, parsed.text);
        say(err, QStringLiteral("see daverur-report --help for the options"));
        return 2;
    case ParsedReportOptions::Outcome::Run:
        break;
    }
    const ReportOptions &o = parsed.options;

    const CaptureFiles files = collectCaptureFiles(o.inputs);
    for (const QString &problem : files.problems)
        say(err, problem);

    CallTally tally(tallyParts(o));
    std::optional<CallRecordWriter> records;
    if (o.records != ReportOptions::Records::None) {
        records.emplace(o.records == ReportOptions::Records::Csv ? CallRecordWriter::Format::Csv
                                                                 : CallRecordWriter::Format::Json,
                        out);
        records->begin();
    }
    ReportVisitor visitor(o.filter, tally, records ? &*records : nullptr, err);

    qsizetype filesRead = 0;
    bool anyCaptureLine = false;
    for (const QString &file : files.files) {
        visitor.setFile(file);
        const CaptureFileResult result = readCaptureFile(file, visitor);
        if (!result.read) {
            say(err, QStringLiteral("cannot read %1: %2").arg(file, result.error));
            continue;
        }
        ++filesRead;
        if (result.calls > 0 || result.markers > 0)
            anyCaptureLine = true;
    }
    if (records)
        records->end();

    if (visitor.skipped() > 0) {
        const qint64 hidden = std::max<qint64>(0, visitor.skipped() - ShownLineProblems);
        say(err, QStringLiteral("%1 %2 not in the capture format skipped%3")
                     .arg(visitor.skipped())
                     .arg(visitor.skipped() == 1 ? QStringLiteral("line") : QStringLiteral("lines"))
                     .arg(hidden > 0 ? QStringLiteral(" (%1 not shown above)").arg(hidden) : QString()));
    }
    if (!anyCaptureLine) {
        say(err, files.files.isEmpty() ? QStringLiteral("no capture files to read; name files or directories, "
                                                        "see daverur-report --help")
                                       : QStringLiteral("no capture lines in the files read; nothing to report"));
        return 1;
    }

    if (!records)
        out.write(totalsText(o, tally).toUtf8());

    if (!o.htmlFile.isEmpty()) {
        PageFacts facts;
        facts.files = filesRead;
        facts.skippedLines = visitor.skipped();
        facts.top = o.top;
        facts.selection = o.selectionText();
        facts.version = QString::fromLatin1(DaverurVersion);
        // Written whole or not at all: a page cut short would look like fewer calls.
        QSaveFile page(o.htmlFile);
        if (!page.open(QIODevice::WriteOnly) || page.write(htmlReport(tally, facts).toUtf8()) < 0 || !page.commit()) {
            say(err, QStringLiteral("cannot write the page %1: %2").arg(o.htmlFile, page.errorString()));
            return 1;
        }
    }
    if (records && !records->ok()) {
        say(err, QStringLiteral("cannot write the records: %1").arg(out.errorString()));
        return 1;
    }
    return 0;
}
