// daverurd on a real broker, measured from a subscriber's side: the real program as its
// own process, Debian's mosquitto on a free loopback port, the simulated exchange on a
// pty in this process, and a libmosquitto subscriber here that notes when each message
// arrives.
//
//   daverur_mqtt_bench latency [--events N] [--seed N] [--max-gap MS]
//       hook events at random moments at 9600 baud; for each, the time from the exchange
//       writing its last byte to the subscriber receiving daverur/bench/extension/<n>
//       with the new hook state
//   daverur_mqtt_bench flush [--calls N] [--outage S]
//       N calls are captured while no broker is there; after S seconds of outage (the
//       program's pause between attempts has grown to 30 s by then) the broker starts on
//       the port it was told; how fast the queued calls then reach the subscriber, and
//       whether they are the capture file's, in order, each once

#include "CapturedCallLines.h"
#include "ExpectedCapture.h"
#include "MosquittoBroker.h"
#include "MqttProbe.h"
#include "OrdelExchange.h"
#include "RandomHookEvents.h"
#include "Scenario.h"
#include "Statistics.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>

using Steady = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// events, seed and maxGapMs belong to latency(), calls and outageSeconds to flush(). The outage is
// counted from the program's start, so the time spent capturing is part of it.
struct Options {
    std::string mode;
    int events = 200;
    unsigned seed = 1;
    int maxGapMs = 400;
    int calls = 2000;
    int outageSeconds = 40;
};

// Exits with 2, apart from the 1 of a failed measurement. parse() relies on it not returning.
[[noreturn]] void usage(const std::string &why)
{
    std::fprintf(stderr,
                 "daverur_mqtt_bench: %s\nusage: daverur_mqtt_bench latency [--events N] [--seed N] [--max-gap MS]\n"
                 "       daverur_mqtt_bench flush [--calls N] [--outage S]\n",
                 why.c_str());
    std::exit(2);
}

// Takes the mode and then pairs of option and whole number. An option meant for the other mode is
// accepted without effect.
Options parse(int argc, char **argv)
{
    Options o;
    if (argc < 2)
        usage("which measurement?");
    o.mode = argv[1];
    if (o.mode != "latency" && o.mode != "flush")
        usage("unknown measurement " + o.mode);
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc)
            usage(a + " needs a value");
        char *end = nullptr;
        const long v = std::strtol(argv[++i], &end, 10);
        // Refuses a value with anything after its digits, such as "40s", and negative ones.
        if (*end != '\0' || v < 0)
            usage(a + " needs a whole number");
        if (a == "--events")
            o.events = static_cast<int>(v);
        else if (a == "--seed")
            o.seed = static_cast<unsigned>(v);
        else if (a == "--max-gap")
            o.maxGapMs = static_cast<int>(v);
        else if (a == "--calls")
            o.calls = static_cast<int>(v);
        else if (a == "--outage")
            o.outageSeconds = static_cast<int>(v);
        else
            usage("unknown option " + a);
    }
    return o;
}


// Polls every 10 ms. The condition is tested before the clock, so it is asked at least once, and
// one that already holds returns without a pause. The time it takes itself counts towards the
// limit.
bool waitUntil(const std::function<bool()> &condition, int ms)
{
    QElapsedTimer waited;
    waited.start();
    while (!condition()) {
        if (waited.elapsed() > ms)
            return false;
        QThread::msleep(10);
    }
    return true;
}

// daverurd as a service runs it, its output in files.
class Daverurd {
public:
    // Writes the settings and sets the environment; the program runs only from start(). The
    // settings file is closed when the constructor ends, so it is complete by then.
    explicit Daverurd(const QString &device)
    {
        QFile settings(QDir(config.path()).filePath(QStringLiteral("ordel3.ini")));
        if (settings.open(QIODevice::WriteOnly))
            settings.write("#\r\n[Settings]\r\nPORT=COM2:\r\nRDELAY=1\r\nWDELAY=1\r\n[Basics]\r\nLANG=GERMAN\r\n"
                           "[Devices]\r\nDEVICE-0;=Empfang\r\nDEVICE-1;=Chef\r\nDEVICE-2;=Fax\r\n"
                           "[Version]\r\nVERSION=3.02 '95\r\n[End]\r\n");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DAVERUR_CONFIG_DIR"), config.path());
        environment.insert(QStringLiteral("DAVERUR_SERIAL_DEVICE"), device);
        process.setProcessEnvironment(environment);
        process.setStandardOutputFile(QDir(cwd.path()).filePath(QStringLiteral("stdout.txt")));
        process.setStandardErrorFile(QDir(cwd.path()).filePath(QStringLiteral("stderr.txt")));
    }
    // Gives the program 15 s to end by itself before killing it.
    ~Daverurd()
    {
        if (process.state() == QProcess::Running) {
            process.terminate();
            if (!process.waitForFinished(15000))
                process.kill();
        }
    }
    // True means only that the process is running. Whether it has reached the exchange shows in
    // waitForDiagMode(), which both measurements wait for next.
    bool start(const QString &url)
    {
        process.start(QStringLiteral(DAVERURD_PROGRAM),
                      {QStringLiteral("--capture-dir"), captureDir(), QStringLiteral("--mqtt"), url,
                       QStringLiteral("--mqtt-site"), QStringLiteral("bench")});
        return process.waitForStarted(10000);
    }
    QString captureDir() const { return QDir(cwd.path()).filePath(QStringLiteral("captures")); }
    // Reads one of the output files in full, or gives an empty string if it can't be opened, so it
    // can go straight into an error message.
    QString file(const char *name) const
    {
        QFile f(QDir(cwd.path()).filePath(QString::fromLatin1(name)));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    QStringList capturedCalls() const { return capturedCallLines(captureDir()); }
    // The resident memory as the Linux kernel reports it: a line "VmRSS:   12345 kB" gives 12345.
    // It is -1 when the process is gone or the line isn't there.
    long rssKb() const
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(process.processId()));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("VmRSS:\\s+(\\d+)")).match(QString::fromLatin1(status.readAll()));
        return m.hasMatch() ? m.captured(1).toLong() : -1;
    }

    // process is declared last and so destroyed first; its destructor waits for the program to end
    // before the two directories are deleted.
    QTemporaryDir config;
    QTemporaryDir cwd;
    QProcess process;
};

// Each event is sent alone and waited for up to 2 s, so extension and state are enough to
// recognise its message. One missed event makes the result 1.
int latency(const Options &options)
{
    MosquittoBroker broker;
    QString why;
    if (!broker.start(&why)) {
        std::fprintf(stderr, "daverur_mqtt_bench: %s\n", qPrintable(why));
        return 1;
    }
    // Subscribed before the program starts, so that the eight extension messages waited for below
    // can't go by unseen.
    MqttProbe probe(broker.port());
    if (!probe.subscribe({QStringLiteral("daverur/bench/extension/+")}))
        return 1;
    auto exchange = ordelsim::Exchange::createPty(); // 9600 baud, byte by byte
    Daverurd daverurd(QString::fromStdString(exchange->devicePath()));
    if (!daverurd.start(broker.url()) || !exchange->waitForDiagMode(true, 20s)
        || !probe.waitFor([](const auto &messages) { return messages.size() >= 8; })) {
        std::fprintf(stderr, "daverur_mqtt_bench: daverurd did not come up:\n%s", qPrintable(daverurd.file("stderr.txt")));
        return 1;
    }

    RandomHookEvents events(options.seed, options.maxGapMs);
    std::vector<double> latencies;
    int missed = 0;
    for (int i = 0; i < options.events; ++i) {
        const RandomHookEvents::Event next = events.next();
        std::this_thread::sleep_for(next.pause);
        const int row = next.row;
        const int state = next.state;
        // Taken before sending: messages up to here belong to earlier events and may carry the
        // same extension and state.
        const std::size_t seen = probe.messages().size();
        if (!exchange->sendEvent(ordelsim::frames::hook(row, state)) || !exchange->waitUntilSent(2s)) {
            std::fprintf(stderr, "daverur_mqtt_bench: the exchange could not send\n");
            return 1;
        }
        // Starts once the last byte is out, which leaves the event's own time on the line out of
        // the latency.
        const Steady::time_point lastByte = Steady::now();
        const QString topic = QStringLiteral("daverur/bench/extension/%1").arg(21 + row);
        std::optional<Steady::time_point> arrived;
        probe.waitFor(
            [&](const std::vector<MqttProbe::Message> &messages) {
                for (std::size_t m = seen; m < messages.size(); ++m) {
                    // Compares two truths: for state 1 any state but "idle" matches, for state 0
                    // only "idle" does. A message for the right extension with the old state is
                    // passed over.
                    if (messages[m].topic == topic
                        && (QJsonDocument::fromJson(messages[m].payload).object()[QStringLiteral("state")].toString()
                            != QStringLiteral("idle")) == (state == 1)) {
                        arrived = messages[m].at;
                        return true;
                    }
                }
                return false;
            },
            2000);
        if (!arrived) {
            ++missed;
            continue;
        }
        latencies.push_back(ms(*arrived - lastByte));
    }
    // With nothing measured there is nothing to print, and the run counts as failed.
    if (latencies.empty())
        return 1;
    printStatistics("latency from the last byte on the line to the subscriber", latencies, "events");
    std::printf("  missed: %d; one tick is 200 ms; an event's 8 bytes take 8.3 ms at 9600 baud\n", missed);
    return missed == 0 ? 0 : 1;
}

// Captures all calls with no broker running, waits out the rest of the outage, starts the broker
// and compares what arrives with the capture file. The program runs throughout, so the calls come
// from the queue it built up meanwhile.
int flush(const Options &options)
{
    // The port is chosen now although the broker starts much later, because the program is given
    // the URL at its start and has to find the broker there afterwards.
    MosquittoBroker broker(MosquittoBroker::Config{{}, {}, {}, MosquittoBroker::freePort()});
    ordelsim::Options pacing;
    pacing.pacing = ordelsim::Pacing::Flood;
    auto exchange = ordelsim::Exchange::createPty(pacing);
    Daverurd daverurd(QString::fromStdString(exchange->devicePath()));
    QElapsedTimer sinceStart;
    sinceStart.start();
    if (!daverurd.start(broker.url()) || !exchange->waitForDiagMode(true, 20s)) {
        std::fprintf(stderr, "daverur_mqtt_bench: daverurd did not come up:\n%s", qPrintable(daverurd.file("stderr.txt")));
        return 1;
    }

    // Whole calls, three at a time (the exchange has three digit sources), all dialling.
    std::string script;
    // Extensions go round 21 to 28, and each call dials a number of its own: i = 9 gives "call 22
    // 03000009 0". A lost, doubled or swapped call therefore shows when the lines are compared.
    for (int i = 0; i < options.calls; ++i) {
        script += "call " + std::to_string(21 + i % 8) + " 0" + std::to_string(3000000 + i) + " 0\n";
        if (i % 3 == 2)
            script += "sync\n";
    }
    // Closes the last group when the number of calls isn't a multiple of three.
    script += "sync\n";
    ordelsim::RunOptions run;
    run.timeScale = 0;
    const ordelsim::RunResult played = ordelsim::runScenario(*exchange, ordelsim::parseScenario(script), run);
    // The scenario having finished means the exchange is done, not that the program is, so the
    // capture file is watched for up to five minutes until all calls are in it.
    if (played.status != ordelsim::RunResult::Status::Finished
        || !waitUntil([&] { return daverurd.capturedCalls().size() >= options.calls; }, 300000)) {
        std::fprintf(stderr, "daverur_mqtt_bench: %lld of %d calls captured\n",
                     static_cast<long long>(daverurd.capturedCalls().size()), options.calls);
        return 1;
    }
    std::printf("%d calls captured in %.1f s with no broker there; daverurd's memory: %ld kB\n", options.calls,
                sinceStart.elapsed() / 1000.0, daverurd.rssKb());
    // Capturing has already used part of the outage: 12 s of it leave 28 of 40 to sleep. If it
    // took longer than the outage, max() keeps the pause at 0 instead of a negative number.
    const qint64 outage = std::max<qint64>(0, options.outageSeconds * 1000 - sinceStart.elapsed());
    QThread::msleep(static_cast<unsigned long>(outage));

    QString why;
    if (!broker.start(&why)) {
        std::fprintf(stderr, "daverur_mqtt_bench: %s\n", qPrintable(why));
        return 1;
    }
    const Steady::time_point brokerUp = Steady::now();
    // The subscriber has to be ready before the program's next attempt to connect, since a broker
    // passes messages that aren't retained only to those already subscribed. The time this took is
    // printed below as "subscriber ready".
    MqttProbe probe(broker.port());
    const QString topic = QStringLiteral("daverur/bench/call");
    if (!probe.subscribe({topic}))
        return 1;
    const Steady::time_point subscribed = Steady::now();
    // Waits for a number of messages, not for particular ones; a repeated call would count here
    // and is found by the comparisons below.
    if (!probe.waitFor([&](const auto &messages) { return messages.size() >= static_cast<std::size_t>(options.calls); },
                       120000)) {
        std::fprintf(stderr, "daverur_mqtt_bench: %zu of %d calls arrived\n%s", probe.messages().size(), options.calls,
                     qPrintable(daverurd.file("stderr.txt")));
        return 1;
    }
    const std::vector<MqttProbe::Message> calls = probe.messagesOn(topic);
    QStringList lines;
    std::set<QString> ids;
    for (const MqttProbe::Message &message : calls) {
        // Each message is turned back into the line the capture file should hold for it: extension
        // 24 becomes row 3, and the start is converted to local time before it is formatted.
        const QJsonObject call = QJsonDocument::fromJson(message.payload).object();
        ids.insert(call[QStringLiteral("id")].toString());
        lines << expectedCallLine(call[QStringLiteral("extension")].toInt() - 21,
                                  call[QStringLiteral("description")].toString(),
                                  QDateTime::fromString(call[QStringLiteral("start")].toString(), Qt::ISODate).toLocalTime(),
                                  call[QStringLiteral("duration")].toInteger(), call[QStringLiteral("digits")].toString());
    }
    // Compares content, order and number of lines in one step.
    const bool same = lines == daverurd.capturedCalls();
    const double span = ms(calls.back().at - calls.front().at);
    // Works back to the moment the broker came up: with 75.0 s since the start and the broker up
    // for 34.8 s, the outage was 40.2 s.
    std::printf("broker started after %.1f s of outage; subscriber ready %.1f ms later\n",
                sinceStart.elapsed() / 1000.0 - ms(Steady::now() - brokerUp) / 1000.0, ms(subscribed - brokerUp));
    std::printf("first call %.2f s after the broker started (the program's pause between attempts), last %.2f s\n",
                ms(calls.front().at - brokerUp) / 1000.0, ms(calls.back().at - brokerUp) / 1000.0);
    // The rate counts the intervals between calls: 2000 calls in 500 ms are 1999 intervals, so
    // 3998 calls/s. A span of 0 prints 0 and avoids the division.
    std::printf("flush: %zu calls from first to last in %.1f ms = %.0f calls/s\n", calls.size(), span,
                span > 0 ? 1000.0 * static_cast<double>(calls.size() - 1) / span : 0.0);
    std::printf("the calls are the capture file's, in order: %s; distinct ids: %zu of %zu\n", same ? "yes" : "NO",
                ids.size(), calls.size());
    // Both must hold. If one call came twice among 2000 messages there would be 1999 distinct ids,
    // and the run fails.
    return same && ids.size() == calls.size() ? 0 : 1;
}

} // namespace

// The application object is created before any Qt process or timer is used. What the chosen
// measurement returns becomes the exit code.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const Options options = parse(argc, argv);
    return options.mode == "latency" ? latency(options) : flush(options);
}
