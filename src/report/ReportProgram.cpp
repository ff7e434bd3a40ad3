/*
 * Runs one report from start to finish: it parses the arguments, opens the outputs, reads the
 * capture files, writes the result and returns an exit status. A reader pushes each parsed line of
 * a capture file into a visitor, which filters the calls and feeds the same ones to the totals
 * and, if asked for, to the record writer. Messages go to the error device, and an error is
 * remembered there while the run carries on where it can, so a partial report can still come with
 * a failing status. Outputs are opened before the first capture file is read and finished only
 * after a successful write.
 */
#include "ReportProgram.h"

#include "CallRecordWriter.h"
#include "CallTally.h"
#include "CaptureFiles.h"
#include "CaptureReader.h"
#include "DaverurVersion.h"
#include "HtmlReport.h"
#include "OutputTarget.h"
#include "PhoneBook.h"
#include "ReportOptions.h"
#include "TextReport.h"

#include <QDir>
#include <QFileDevice>
#include <QFileInfo>

#include <memory>
#include <optional>
#include <tuple>

namespace {

const QString Name = QStringLiteral("daverur-report");
const QString StandardOutput = QStringLiteral("standard output");

// Every message in one form, "daverur-report: SUBJECT: what went wrong", and whether
// any of them means the run failed.
class Messages {
public:
    Messages(QIODevice &err, ReportOptions::Verbosity verbosity) : m_err(err), m_verbosity(verbosity) {}

    // Writes whatever the verbosity is and leaves the failure flag alone, so callers that must
    // respect Quiet check it themselves or use note().
    void say(const QString &text) { m_err.write((Name + QStringLiteral(": ") + text + u'\n').toUtf8()); }
    void error(const QString &text)
    {
        // Never reset, so a single error anywhere in the run decides the exit status, even when
        // the report itself gets written.
        m_failed = true;
        say(text);
    }
    void note(const QString &text)
    {
        if (m_verbosity != ReportOptions::Verbosity::Quiet)
            say(text);
    }
    ReportOptions::Verbosity verbosity() const { return m_verbosity; }
    bool failed() const { return m_failed; }

private:
    // Held by reference, so the device must outlive this object.
    QIODevice &m_err;
    ReportOptions::Verbosity m_verbosity;
    bool m_failed = false;
};

// Takes each call the filter lets through into the totals and the records, and tells
// the user about the lines it had to skip, as many as asked for one by one.
class ReportVisitor : public CaptureVisitor {
public:
    ReportVisitor(const CallFilter &filter, CallTally &tally, CallRecordWriter *records, Messages &messages)
        : m_filter(filter), m_tally(tally), m_records(records), m_messages(messages)
    {
    }

    void setFile(const QString &file)
    {
        // The messages use the displayable form of the name, while the record writer gets the name
        // as it was given.
        m_file = shownFileName(file);
        if (m_records)
            m_records->setFile(file);
    }

    void call(const CapturedCall &call, qint64 line) override
    {
        // The filter comes before both receivers, so the totals and the records always describe
        // the same set of calls.
        if (!m_filter.accepts(call))
            return;
        m_tally.add(call);
        if (m_records)
            m_records->write(call, line);
    }

    void problem(qint64 line, LineProblem problem) override
    {
        // Counted before the verbosity is looked at, because the total is needed for --max-skipped
        // even when the line itself isn't reported.
        ++m_skipped;
        const bool shown = m_messages.verbosity() == ReportOptions::Verbosity::Verbose
                           || (m_messages.verbosity() == ReportOptions::Verbosity::Normal
                               && m_skipped <= ShownLineProblems);
        if (shown) {
            m_messages.say(m_file + u':' + QString::number(line) + QStringLiteral(": ")
                           + QLatin1String(lineProblemText(problem)));
        }
    }

    qint64 skipped() const { return m_skipped; }
    // How many skipped lines problem() has reported one by one. It is recomputed from the count
    // rather than stored, so its cases must match the condition in problem(): none for Quiet, the
    // first ShownLineProblems for Normal, each one for Verbose.
    qint64 shown() const
    {
        switch (m_messages.verbosity()) {
        case ReportOptions::Verbosity::Quiet:
            return 0;
        case ReportOptions::Verbosity::Normal:
            return std::min<qint64>(m_skipped, ShownLineProblems);
        case ReportOptions::Verbosity::Verbose:
            break;
        }
        return m_skipped;
    }

private:
    const CallFilter &m_filter;
    CallTally &m_tally;
    // Null when no records were asked for; then only the totals are kept.
    CallRecordWriter *m_records;
    Messages &m_messages;
    QString m_file;
    // Runs on across files, since setFile() doesn't reset it: the Normal limit on shown lines
    // holds for the whole run and not for each file.
    qint64 m_skipped = 0;
};

// Picks the optional breakdowns the tally has to keep, as flags. This must agree with what
// totalsText() and the page read later, because the calls are gone once the files have been read.
int tallyParts(const ReportOptions &o)
{
    // The page gets the three breakdowns together, whatever grouping was chosen for the text
    // output.
    if (!o.htmlFile.isEmpty())
        return CallTally::Days | CallTally::Hours | CallTally::Numbers;
    switch (o.by) {
    // Months and weekdays are summed up from the days, so they need no flag of their own.
    case ReportOptions::Grouping::Day:
    case ReportOptions::Grouping::Month:
    case ReportOptions::Grouping::Weekday:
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

// Turns the finished tally into the table for the chosen grouping. Only the table by number takes
// the top limit and the phone book, which may be null.
QString totalsText(const ReportOptions &o, const CallTally &tally, const PhoneBook *book)
{
    switch (o.by) {
    case ReportOptions::Grouping::Day:
        return dayTable(tally);
    case ReportOptions::Grouping::Hour:
        return hourTable(tally);
    case ReportOptions::Grouping::Month:
        return monthTable(tally);
    case ReportOptions::Grouping::Weekday:
        return weekdayTable(tally);
    case ReportOptions::Grouping::Number:
        return numberTable(tally, o.top, book);
    case ReportOptions::Grouping::Extension:
        break;
    }
    return extensionTable(tally);
}

// The capture file, if any, that the path is.
std::optional<QString> inputAt(const QString &path, const QStringList &inputs)
{
    for (const QString &input : inputs) {
        // Standard input is left out because its entry in the list is a marker and not a path to
        // compare.
        if (input != StandardInput && sameFile(path, input))
            return input;
    }
    return std::nullopt;
}

// The outputs, checked and opened before anything is read. A target is never one of the
// inputs: the report would overwrite what it reads, or, appending, read what it writes
// for ever.
bool openOutputs(const ReportOptions &o, const CaptureFiles &files, QIODevice &out, Messages &messages,
                 std::unique_ptr<OutputTarget> *output, std::unique_ptr<OutputTarget> *page)
{
    // The comparison of cleaned absolute paths needs neither file to exist. In /tmp, "r.html" and
    // "a/../r.html" both become /tmp/r.html and are refused, where two separate targets would end
    // up replacing each other.
    if (!o.htmlFile.isEmpty() && !o.outputFile.isEmpty()
        && (sameFile(o.htmlFile, o.outputFile)
            || QDir::cleanPath(QFileInfo(o.htmlFile).absoluteFilePath())
                   == QDir::cleanPath(QFileInfo(o.outputFile).absoluteFilePath()))) {
        messages.error(shownFileName(o.outputFile) + QStringLiteral(": named for both --html and --output"));
        return false;
    }
    // If the second target is refused, the first may already be open; the caller then returns
    // without calling finish() on it.
    for (const auto &[path, target] : {std::pair{&o.outputFile, output}, std::pair{&o.htmlFile, page}}) {
        if (path->isEmpty())
            continue;
        if (const std::optional<QString> input = inputAt(*path, files.files)) {
            messages.error(shownFileName(*path) + QStringLiteral(": is the capture file ") + shownFileName(*input)
                           + QStringLiteral(", which is read; not overwritten"));
            return false;
        }
        QString why;
        *target = OutputTarget::open(*path, &why);
        if (!*target) {
            messages.error(shownFileName(*path) + QStringLiteral(": cannot write: ") + why);
            return false;
        }
    }
#ifdef Q_OS_LINUX
    // The shell opened standard output; appending to a capture file read here would grow
    // it as fast as it is read.
    const auto *file = qobject_cast<const QFileDevice *>(&out);
    // Matters only when the report really goes to this device, so not with --output. A device
    // without an open descriptor gives a handle of -1 and is passed over.
    if (!*output && file && file->handle() >= 0) {
        const QString self = QStringLiteral("/proc/self/fd/") + QString::number(file->handle());
        // Pipes and terminals aren't regular files and need no comparison. For descriptor 1 the
        // path is /proc/self/fd/1, a link that leads to the file the shell opened.
        if (QFileInfo(self).isFile()) {
            if (const std::optional<QString> input = inputAt(self, files.files)) {
                messages.error(StandardOutput + QStringLiteral(": is the capture file ") + shownFileName(*input)
                               + QStringLiteral(", which is read; nothing written"));
                return false;
            }
        }
    }
#else
    Q_UNUSED(out);
#endif
    return true;
}

} // namespace

// Returns 0 when the run had no error, 1 when something failed, and 2 for bad options. The in
// pointer may be null; naming standard input as an input is then an error for that input alone.
int runReport(const QStringList &arguments, QIODevice &out, QIODevice &err, QIODevice *in)
{
    const ParsedReportOptions parsed = parseReportOptions(arguments);
    switch (parsed.outcome) {
    case ParsedReportOptions::Outcome::Help:
    case ParsedReportOptions::Outcome::Version:
        if (!writeWhole(out, parsed.text.toUtf8())) {
            Messages(err, ReportOptions::Verbosity::Normal).say(StandardOutput + QStringLiteral(": ")
                                                                 + reasonText(out.errorString()));
            return 1;
        }
        return 0;
    case ParsedReportOptions::Outcome::Bad: {
        Messages(err, ReportOptions::Verbosity::Normal).say(parsed.text + QStringLiteral(" (see daverur-report --help)"));
        return 2;
    }
    case ParsedReportOptions::Outcome::Run:
        break;
    }
    const ReportOptions &o = parsed.options;
    Messages messages(err, o.verbosity);

    std::optional<PhoneBook> book;
    if (!o.phoneBook.isEmpty()) {
        QStringList problems;
        book.emplace();
        // A phone book that can't be loaded ends the run here, before an output has been opened.
        if (!book->load(o.phoneBook, &problems)) {
            for (const QString &problem : problems)
                messages.error(problem);
            return 1;
        }
    }
    // Points into book and is null without a phone book. The record writer, the table and the page
    // share it, so book has to stay alive until the end.
    const PhoneBook *names = book ? &*book : nullptr;

    const CaptureFiles files = collectCaptureFiles(o.inputs);
    for (const QString &note : files.notes)
        messages.note(note);
    // These make the exit status 1 but don't stop the run; the files that were found are still
    // read.
    for (const QString &problem : files.problems)
        messages.error(problem);

    std::unique_ptr<OutputTarget> output, page;
    if (!openOutputs(o, files, out, messages, &output, &page))
        return 1;
    // Records and text totals both go to this one device, and which of the two is written depends
    // on --output only for the place, not the content.
    QIODevice &main = output ? output->device() : out;
    const QString mainName = output ? shownFileName(o.outputFile) : StandardOutput;

    CallTally tally(tallyParts(o));
    std::optional<CallRecordWriter> records;
    if (o.records != ReportOptions::Records::None) {
        CallRecordWriter::Style style;
        style.format = o.records == ReportOptions::Records::Csv ? CallRecordWriter::Format::Csv
                                                                : CallRecordWriter::Format::Json;
        style.csvSafe = o.csvSafe;
        style.excel = o.csvExcel;
        style.book = names;
        records.emplace(style, main);
        // Has to come before the first read, because the visitor writes records while the files
        // are being read; the matching end() follows the last file.
        records->begin();
    }
    ReportVisitor visitor(o.filter, tally, records ? &*records : nullptr, messages);

    CaptureReader reader;
    qsizetype filesRead = 0;
    bool anyCaptureLine = false;
    for (const QString &file : files.files) {
        visitor.setFile(file);
        // Fresh for each file, so counts and errors from the previous one can't carry over.
        CaptureFileResult result;
        if (file != StandardInput)
            result = reader.read(file, visitor);
        else if (in)
            result = reader.read(*in, visitor);
        else
            result.error = QStringLiteral("not open");
        // Looked at before the error check, so a file that fails partway still counts for what it
        // delivered. Filtering happens in the visitor, so a selection that matches no call still
        // gives a report, with empty totals.
        if (result.calls > 0 || result.markers > 0)
            anyCaptureLine = true;
        if (!result.read) {
            messages.error(shownFileName(file) + QStringLiteral(": ") + result.error);
            continue;
        }
        ++filesRead;
    }
    if (records)
        records->end();

    const qint64 skipped = visitor.skipped();
    // Exactly the allowed number passes. With the default of 0, a single skipped line is already
    // too many.
    const bool tooMany = skipped > o.maxSkipped;
    // Quiet hides this summary only while the count is within the limit; beyond it the summary is
    // an error and is printed regardless.
    if (skipped > 0 && (tooMany || o.verbosity != ReportOptions::Verbosity::Quiet)) {
        const qint64 hidden = skipped - visitor.shown();
        QString text = QString::number(skipped)
                       + (skipped == 1 ? QStringLiteral(" line") : QStringLiteral(" lines"))
                       + QStringLiteral(" not in the capture format skipped");
        // With 8 lines skipped and 5 shown, this adds "3 not shown above". Under Quiet nothing was
        // shown, so there is no "above" to refer to and the remark is left out.
        if (hidden > 0 && visitor.shown() > 0)
            text += QStringLiteral(" (%1 not shown above)").arg(hidden);
        if (tooMany)
            text += QStringLiteral("; more than --max-skipped allows (%1)").arg(o.maxSkipped);
        tooMany ? messages.error(text) : messages.say(text);
    }
    if (!anyCaptureLine) {
        // The outputs are left as they were.
        messages.error(files.files.isEmpty()
                           ? QStringLiteral("no capture files to read; name files or directories, "
                                            "see daverur-report --help")
                           : QStringLiteral("no capture lines in the files read; nothing to report"));
        return 1;
    }

    // What was read is reported also when some input failed, as on standard output; the
    // exit status tells. Only a target whose writing failed stays as it was.
    bool outputWritten = records ? records->ok() : writeWhole(main, totalsText(o, tally, names).toUtf8());
    if (!outputWritten)
        messages.error(mainName + QStringLiteral(": ") + reasonText(main.errorString()));

    // Stays true without a page; the loop below tests the target itself first, so the value is
    // then not used.
    bool pageWritten = true;
    if (page) {
        PageFacts facts;
        // Counts only files read without an error, so it can be lower than the number of inputs
        // found.
        facts.files = filesRead;
        facts.skippedLines = skipped;
        facts.top = o.top;
        facts.selection = o.selectionText();
        facts.version = QString::fromLatin1(DaverurVersion);
        facts.book = names;
        pageWritten = writeWhole(page->device(), htmlReport(tally, facts).toUtf8());
        if (!pageWritten)
            messages.error(shownFileName(o.htmlFile) + QStringLiteral(": cannot write: ")
                           + reasonText(page->device().errorString()));
    }
    // Each target is finished on its own, so a failure in one doesn't hold back the other. A
    // target that wasn't asked for is null and skipped, and a finish() that fails is reported as
    // an error like a failed write.
    for (const auto &[target, path, written] : {std::tuple{&output, &o.outputFile, outputWritten},
                                                 std::tuple{&page, &o.htmlFile, pageWritten}}) {
        QString why;
        if (*target && written && !(*target)->finish(&why))
            messages.error(shownFileName(*path) + QStringLiteral(": cannot write: ") + why);
    }
    return messages.failed() ? 1 : 0;
}
