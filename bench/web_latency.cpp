// How long after daverurd sees an event a browser shows it: daverurd runs as its own
// process with --listen against the simulated exchange at 9600 baud, Debian's chromium
// shows the live page headless. Hook events go out at random moments, one at a time.
// Each event carries the time the service saw it (its "time"); the page records, with a
// MutationObserver, when the row changed and when the next frame was drawn after it.
// All three processes read the same system clock.
//
//   daverur_web_latency [--events N] [--seed N] [--max-gap MS] [--daverurd PATH] [--verbose]

#include "HeadlessChromium.h"
#include "OrdelExchange.h"
#include "WebViewProcess.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QJsonArray>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

using namespace std::chrono_literals;

namespace {

struct Options {
    int events = 200;
    unsigned seed = 1;
    int maxGapMs = 400;
    QString daverurd = QStringLiteral(DAVERURD_PROGRAM);
    bool verbose = false;
};

Options parse(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("How long after daverurd sees an event the web view shows it."));
    parser.addHelpOption();
    const QCommandLineOption events(QStringLiteral("events"), QStringLiteral("Hook events to send (default 200)."),
                                    QStringLiteral("N"), QStringLiteral("200"));
    const QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("Seed of the random moments and rows."),
                                  QStringLiteral("N"), QStringLiteral("1"));
    const QCommandLineOption maxGap(QStringLiteral("max-gap"),
                                    QStringLiteral("Random pause before each event, 0 to MS (default 400)."),
                                    QStringLiteral("MS"), QStringLiteral("400"));
    const QCommandLineOption program(QStringLiteral("daverurd"), QStringLiteral("The daverurd to run."),
                                     QStringLiteral("PATH"), QStringLiteral(DAVERURD_PROGRAM));
    const QCommandLineOption verbose(QStringLiteral("verbose"), QStringLiteral("Print every event."));
    parser.addOptions({events, seed, maxGap, program, verbose});
    parser.process(arguments);
    // Reads one option as a whole number and ends the program with status 2 if it is none or is
    // below least. The message takes the option's own name, so one check serves all three.
    const auto number = [&](const QCommandLineOption &option, int least) {
        bool ok = false;
        const int value = parser.value(option).toInt(&ok);
        if (!ok || value < least) {
            std::fprintf(stderr, "daverur_web_latency: --%s needs a whole number of at least %d\n",
                         qPrintable(option.names().constFirst()), least);
            std::exit(2);
        }
        return value;
    };
    Options o;
    o.events = number(events, 1);
    o.seed = static_cast<unsigned>(number(seed, 0));
    o.maxGapMs = number(maxGap, 0);
    o.daverurd = parser.value(program);
    o.verbose = parser.isSet(verbose);
    return o;
}

// Waits in a local event loop rather than a sleep, so that Qt goes on handling its events
// meanwhile.
void pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Collects one kind of delay in milliseconds. print needs at least one value, which main makes
// sure of, and sorts the values in place, so the order of the events is gone afterwards.
struct Figures {
    std::vector<double> values;
    void print(const char *what)
    {
        std::sort(values.begin(), values.end());
        // Takes the value nearest to the rank asked for, without averaging two. Of 200 values the
        // median is at 0.5 * 199 + 0.5 = 100, p90 at 179.6 cut to 179 and p99 at 197.51 cut to
        // 197.
        const auto at = [&](double q) {
            return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1) + 0.5)];
        };
        double sum = 0;
        for (double v : values)
            sum += v;
        std::printf("  %-36s min %4.0f  median %4.0f  mean %5.1f  p90 %4.0f  p99 %4.0f  max %4.0f\n", what, values.front(),
                    at(0.5), sum / static_cast<double>(values.size()), at(0.9), at(0.99), values.back());
    }
};

// Kept in the page: one record per change of a row's handset, with the service's time
// of the event and the page's times of the change and of the frame after it.
const char *Recorder = R"(
window.seen = [];
new MutationObserver((changes) => {
  const dom = Date.now();
  for (const c of changes) {
    const tr = c.target;
    const record = { ext: Number(tr.dataset.ext), lifted: tr.dataset.lifted === 'true',
                     service: Date.parse(tr.dataset.eventTime), dom: dom, frame: 0 };
    requestAnimationFrame(() => { record.frame = Date.now(); });
    window.seen.push(record);
  }
}).observe(document.getElementById('rows'), { attributes: true, subtree: true, attributeFilter: ['data-lifted'] });
window.shown = (n) => new Promise((resolve) => {
  const started = Date.now();
  const look = () => {
    if (window.seen.length >= n && window.seen[n - 1].frame) resolve(true);
    else if (Date.now() - started > 3000) resolve(false);
    else setTimeout(look, 2);
  };
  look();
});
true
)";

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const Options options = parse(QCoreApplication::arguments());
    if (HeadlessChromium::executable().isEmpty()) {
        std::fprintf(stderr, "daverur_web_latency: chromium is not installed (scripts/deps installs it)\n");
        return 1;
    }
    auto exchange = ordelsim::Exchange::createPty(); // paced at 9600 baud

    WebViewProcess daverurd;
    QString error;
    // Diagnostic mode has to be on before the first event, since sendEvent refuses it otherwise.
    if (!daverurd.start(options.daverurd, QString::fromStdString(exchange->devicePath()), &error)
        || !exchange->waitForDiagMode(true, 10s)) {
        std::fprintf(stderr, "daverur_web_latency: daverurd did not come up: %s\n", qPrintable(error));
        return 1;
    }
    const QString url = daverurd.url();

    HeadlessChromium browser;
    // Each step needs the one before. The recorder goes in only when the page shows the line as
    // up, so changes made before that are not recorded. Its script ends in true, which lets toBool
    // tell a script that ran through from one that failed.
    if (!browser.start(&error) || !browser.navigate(url, &error)
        || !browser.waitFor([&] { return browser.evaluate(QStringLiteral("document.getElementById('line').dataset.state === 'up'")).toBool(); }, 20000)
        || !browser.evaluate(QString::fromLatin1(Recorder), &error).toBool()) {
        std::fprintf(stderr, "daverur_web_latency: the page did not come up: %s\n", qPrintable(error));
        return 1;
    }

    // The same seed and options give the same pauses and rows again, as the sequence of mt19937 is
    // fixed by the C++ standard.
    std::mt19937 random(options.seed);
    // The last state sent for each row, all 0 at first. Each event sends the other one, because a
    // repeated state might leave the page with nothing to change.
    std::array<int, 8> hook{};
    // One entry per event the page showed, in the order sent. It pairs by index with window.seen,
    // which is why a missed event takes its entry out again.
    std::vector<qint64> lastByte;
    int missed = 0;
    for (int i = 0; i < options.events; ++i) {
        // A random moment, so the event falls anywhere in the monitor's 200 ms cycle.
        pause(options.maxGapMs > 0 ? static_cast<int>(random() % static_cast<unsigned>(options.maxGapMs + 1)) : 0);
        const int row = static_cast<int>(random() % 8);
        const int state = 1 - hook[static_cast<std::size_t>(row)];
        hook[static_cast<std::size_t>(row)] = state;
        // The next event waits until this one has been shown or given up, so the queue holds one
        // frame here and empties when its last byte is written.
        if (!exchange->sendEvent(ordelsim::frames::hook(row, state)) || !exchange->waitUntilSent(2s)) {
            std::fprintf(stderr, "daverur_web_latency: the exchange could not send\n");
            return 1;
        }
        // Taken once the wait above returns, a moment after the write. The service may have read
        // the byte by then, so its time minus this one can come out slightly below zero.
        lastByte.push_back(QDateTime::currentMSecsSinceEpoch());
        // Waits for the record number this event should have: with i = 4 and one missed before,
        // the 4th. The page gives up after 3 s and answers false, within the 10 s allowed here.
        if (!browser.evaluate(QStringLiteral("window.shown(%1)").arg(i + 1 - missed), &error, 10000).toBool()) {
            ++missed;
            lastByte.pop_back();
        }
    }
    // Fetched before the service is stopped, so that nothing its end does to the page gets into
    // the records.
    const QJsonArray seen = browser.evaluate(QStringLiteral("window.seen"), &error, 30000).toArray();
    daverurd.process.terminate();
    daverurd.process.waitForFinished(15000);

    Figures serviceToDom, serviceToFrame, lineToFrame, lineToService;
    for (qsizetype i = 0; i < seen.size() && i < static_cast<qsizetype>(lastByte.size()); ++i) {
        const QJsonObject r = seen[i].toObject();
        const double service = r.value(QStringLiteral("service")).toDouble();
        const double dom = r.value(QStringLiteral("dom")).toDouble();
        const double frame = r.value(QStringLiteral("frame")).toDouble();
        const double line = static_cast<double>(lastByte[static_cast<std::size_t>(i)]);
        // With the last byte at 1000, seen at 1120, the row changed at 1125 and the frame at 1140,
        // the four figures are 5, 20, 140 and 120. For one event the second and the fourth add up
        // to the third; medians and percentiles need not.
        serviceToDom.values.push_back(dom - service);
        serviceToFrame.values.push_back(frame - service);
        lineToFrame.values.push_back(frame - line);
        lineToService.values.push_back(service - line);
        if (options.verbose)
            std::printf("event %3lld: ext %d %s, seen %4.0f ms after its last byte, shown %4.0f ms after that\n",
                        static_cast<long long>(i), r.value(QStringLiteral("ext")).toInt(),
                        r.value(QStringLiteral("lifted")).toBool() ? "lifted " : "on hook", service - line, frame - service);
    }
    // print reads the first and the last value, so an empty list has to stop here.
    if (serviceToDom.values.empty()) {
        std::fprintf(stderr, "daverur_web_latency: nothing was shown\n");
        return 1;
    }
    std::printf("events: %zu shown, %d missed\n", serviceToDom.values.size(), missed);
    std::printf("milliseconds (system clock, shared by the three processes):\n");
    serviceToDom.print("seen by the service -> row changed");
    serviceToFrame.print("seen by the service -> frame drawn");
    lineToService.print("last byte on the line -> seen");
    lineToFrame.print("last byte on the line -> frame drawn");
    const QStringList errors = browser.errors();
    for (const QString &e : errors)
        std::fprintf(stderr, "daverur_web_latency: the page reported: %s\n", qPrintable(e));
    // The figures are printed either way, but a missed event or an error in the page makes the run
    // fail.
    return missed > 0 || !errors.isEmpty() ? 1 : 0;
}
