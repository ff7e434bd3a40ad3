// daverurd's live views measured from outside, end to end: the real program as its own
// process with its web view and MQTT on (Debian's mosquitto on a free loopback port), the
// simulated exchange on a pty in this process at 9600 baud, a push client following
// /api/events and a libmosquitto subscriber here, each noting when what it waits for
// arrives.
//
//   daverur_live_bench latency [--events N] [--seed N] [--program PATH]
//       hook events at random moments; for each, the time from the exchange writing its
//       last byte to the push client's event and to the subscriber's extension state
//   daverur_live_bench steps [--reinits N] [--reopens N] [--program PATH]
//       RDELAY=9 and WDELAY=9 (the longest the settings allow): /api/state is asked every
//       20 ms throughout; while an idle re-initialisation switches the exchange again, and
//       while a line that was lost is re-opened and switched, the exchange sends a hook
//       event every 25 ms; the push stream's longest gap and the answers' times in those
//       windows
//
// --program runs another daverurd (an older build, for the figures before a change).

#include "MosquittoBroker.h"
#include "MqttProbe.h"
#include "OrdelExchange.h"
#include "RandomHookEvents.h"
#include "Statistics.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

using Steady = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// Defaults hold for whatever the command line leaves out. events and seed are read by latency(),
// reinits and reopens by steps(); program is used by both and starts as the path compiled in
// through DAVERURD_PROGRAM.
struct Options {
    std::string mode;
    int events = 200;
    unsigned seed = 1;
    int reinits = 3;
    int reopens = 3;
    QString program = QStringLiteral(DAVERURD_PROGRAM);
};

// Exits with 2, so a script can tell a wrong command line from a measurement that failed, which
// returns 1. Being noreturn matters to parse(): its checks have no else branch and rely on not
// coming back from here.
[[noreturn]] void usage(const std::string &why)
{
    std::fprintf(stderr,
                 "daverur_live_bench: %s\nusage: daverur_live_bench latency [--events N] [--seed N] [--program PATH]\n"
                 "       daverur_live_bench steps [--reinits N] [--reopens N] [--program PATH]\n",
                 why.c_str());
    std::exit(2);
}

// Reads the mode first and then strict pairs of option and value. Options of the other mode are
// accepted and have no effect, so "latency --reopens 5" runs as plain latency.
Options parse(int argc, char **argv)
{
    Options o;
    if (argc < 2)
        usage("which measurement?");
    o.mode = argv[1];
    if (o.mode != "latency" && o.mode != "steps")
        usage("unknown measurement " + o.mode);
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc)
            usage(a + " needs a value");
        const std::string value = argv[++i];
        // The path is taken before the number check below, which would refuse it.
        if (a == "--program") {
            o.program = QString::fromStdString(value);
            continue;
        }
        char *end = nullptr;
        const long v = std::strtol(value.c_str(), &end, 10);
        // strtol stops at the first character that is no digit, so "20x" leaves end at the x and
        // is refused, as is "-1".
        if (*end != '\0' || v < 0)
            usage(a + " needs a whole number");
        if (a == "--events")
            o.events = static_cast<int>(v);
        else if (a == "--seed")
            o.seed = static_cast<unsigned>(v);
        else if (a == "--reinits")
            o.reinits = static_cast<int>(v);
        else if (a == "--reopens")
            o.reopens = static_cast<int>(v);
        else
            usage("unknown option " + a);
    }
    return o;
}


int connectTo(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    // Without this the kernel may hold back a small request while earlier data is unacknowledged,
    // and that wait would be counted as the program's answer time.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// Follows /api/events on a thread of its own and keeps every event with when it came.
class PushClient {
public:
    struct Event {
        std::string type;
        QJsonObject data;
        Steady::time_point at;
    };

    // The reading thread starts only once the whole request is written. On failure there is no
    // thread, which is what connected() reports, so callers must ask it before relying on events.
    explicit PushClient(quint16 port) : m_fd(connectTo(port))
    {
        const std::string request = "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port)
                                    + "\r\nAccept: text/event-stream\r\n\r\n";
        if (m_fd >= 0 && ::write(m_fd, request.data(), request.size()) == static_cast<ssize_t>(request.size()))
            m_thread = std::thread([this] { run(); });
    }
    // The order matters: shutdown makes the blocked read() in run() return, join waits for the
    // thread to leave, and only then is the descriptor closed. Closing it earlier could let its
    // number be reused while the thread still reads from it.
    ~PushClient()
    {
        if (m_fd >= 0)
            ::shutdown(m_fd, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // Tells that the stream was requested, not that it is still open: a thread whose run() has
    // returned stays joinable until the destructor joins it.
    bool connected() const { return m_thread.joinable(); }
    // Returns a copy, so callers can search it while run() goes on appending. Events are never
    // removed, so a position taken from count() earlier still marks the first event that came
    // after it.
    std::vector<Event> events() const
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    std::size_t count() const
    {
        std::lock_guard lock(m_mutex);
        return m_events.size();
    }

private:
    // Collects bytes and cuts them at blank lines, since one read may bring half an event or
    // several. It ends when the server closes the connection or the destructor shuts it down.
    void run()
    {
        std::string pending;
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                return;
            // Noted before any parsing, so the time spent on JSON stays out of the figures. Events
            // that arrive in the same read share this time.
            const Steady::time_point at = Steady::now();
            pending.append(buffer, static_cast<std::size_t>(n));
            // The HTTP head ends in \r\n\r\n, which holds no \n\n, so it is not cut off by itself
            // but comes at the front of the first block. Its lines start with neither "event: "
            // nor "data: " and are passed over below.
            for (std::size_t end = pending.find("\n\n"); end != std::string::npos; end = pending.find("\n\n")) {
                const std::string block = pending.substr(0, end);
                pending.erase(0, end + 2);
                Event event;
                event.at = at;
                std::size_t start = 0;
                while (start < block.size()) {
                    std::size_t lineEnd = block.find('\n', start);
                    if (lineEnd == std::string::npos)
                        lineEnd = block.size();
                    const std::string line = block.substr(start, lineEnd - start);
                    // rfind with position 0 tests for a prefix only. "event: hook" gives the type
                    // "hook", the seven characters before it being dropped; "data: " is six long.
                    if (line.rfind("event: ", 0) == 0)
                        event.type = line.substr(7);
                    else if (line.rfind("data: ", 0) == 0)
                        event.data = QJsonDocument::fromJson(QByteArray::fromStdString(line.substr(6))).object();
                    start = lineEnd + 1;
                }
                // Blocks without an event line, comments for example, are dropped, so they don't
                // raise count() either.
                if (!event.type.empty()) {
                    std::lock_guard lock(m_mutex);
                    m_events.push_back(std::move(event));
                }
            }
        }
    }

    int m_fd;
    std::thread m_thread;
    // Guards m_events alone. m_fd needs no lock: it is set before the thread starts and closed
    // after it has ended.
    mutable std::mutex m_mutex;
    std::vector<Event> m_events;
};

// Asks /api/state every 20 ms on one kept-alive connection and keeps each answer's time.
class StatePoller {
public:
    struct Answer {
        // asked is the moment before the request is written, which report() uses to place an
        // answer in a window; ms runs from there to the last byte of the body.
        Steady::time_point asked;
        double ms;
    };
    // The thread starts here in the initialiser list and uses the other members at once, so
    // m_thread must stay the last one declared: members are initialised in the order of
    // declaration.
    explicit StatePoller(quint16 port) : m_port(port), m_thread([this] { run(); }) {}
    // run() looks at the flag once a round, so the join lasts until the request under way and the
    // pause after it are over.
    ~StatePoller()
    {
        m_stop = true;
        m_thread.join();
    }
    std::vector<Answer> answers() const
    {
        std::lock_guard lock(m_mutex);
        return m_answers;
    }
    int failures() const { return m_failures; }

private:
    // Sends one request and reads exactly one answer, so that the next one on the same connection
    // starts at its first byte. After false the connection may hold half an answer, and run()
    // gives it up.
    bool ask(int fd)
    {
        const std::string request = "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(m_port) + "\r\n\r\n";
        const Steady::time_point asked = Steady::now();
        if (::write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size()))
            return false;
        std::string got;
        char buffer[65536];
        // npos means the head isn't complete yet, so the loop reads on whatever the size.
        std::size_t need = std::string::npos;
        while (need == std::string::npos || got.size() < need) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0)
                return false;
            got.append(buffer, static_cast<std::size_t>(n));
            const std::size_t head = got.find("\r\n\r\n");
            if (need == std::string::npos && head != std::string::npos) {
                static const QRegularExpression length(QStringLiteral("(?i)content-length:\\s*(\\d+)"));
                const QRegularExpressionMatch m = length.match(QString::fromStdString(got.substr(0, head)));
                if (!m.hasMatch())
                    return false;
                // The whole answer is the head, the four characters of the blank line and the
                // body. With the blank line found at 120 and a length of 300, reading goes on
                // until 424 bytes are there.
                need = head + 4 + m.captured(1).toULongLong();
            }
        }
        std::lock_guard lock(m_mutex);
        m_answers.push_back({asked, ms(Steady::now() - asked)});
        return true;
    }
    // Connects on the first round and again after a failure. A refused connection and a broken
    // answer both count as one failure, and neither leaves an entry in m_answers.
    void run()
    {
        int fd = -1;
        while (!m_stop) {
            if (fd < 0)
                fd = connectTo(m_port);
            if (fd < 0 || !ask(fd)) {
                ++m_failures;
                if (fd >= 0)
                    ::close(fd);
                fd = -1;
            }
            // The pause follows the answer, so requests never overlap: after an answer that took
            // 80 ms the next is asked about 100 ms after the previous one.
            std::this_thread::sleep_for(20ms);
        }
        if (fd >= 0)
            ::close(fd);
    }

    quint16 m_port;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_failures{0};
    mutable std::mutex m_mutex;
    std::vector<Answer> m_answers;
    std::thread m_thread;
};

// daverurd as a service runs it, its output in files.
class Daverurd {
public:
    // Prepares the settings and the environment without starting anything. device must be a path
    // that start() can still use, and delays must be whole settings lines ending in \r\n, since
    // they are placed directly before [Basics].
    Daverurd(const Options &options, const QString &device, const QByteArray &delays) : m_program(options.program)
    {
        // A local object, so the file is closed and written out when the constructor ends, before
        // start() can run the program.
        QFile settings(QDir(config.path()).filePath(QStringLiteral("ordel3.ini")));
        if (settings.open(QIODevice::WriteOnly))
            settings.write("#\r\n[Settings]\r\nPORT=COM2:\r\n" + delays + "[Basics]\r\nLANG=GERMAN\r\n"
                           "[Devices]\r\nDEVICE-0;=Empfang\r\nDEVICE-1;=Chef\r\nDEVICE-2;=Fax\r\n"
                           "[Version]\r\nVERSION=3.02 '95\r\n[End]\r\n");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DAVERUR_CONFIG_DIR"), config.path());
        environment.insert(QStringLiteral("DAVERUR_SERIAL_DEVICE"), device);
        process.setProcessEnvironment(environment);
        process.setStandardOutputFile(QDir(cwd.path()).filePath(QStringLiteral("stdout.txt")));
        process.setStandardErrorFile(QDir(cwd.path()).filePath(QStringLiteral("stderr.txt")));
    }
    // Asks the program to stop and allows it 15 s before killing it. The measurements declare
    // their Daverurd after the broker and the exchange, so both are still there while it shuts
    // down.
    ~Daverurd()
    {
        if (process.state() == QProcess::Running) {
            process.terminate();
            if (!process.waitForFinished(15000))
                process.kill();
        }
    }
    // Returns true once the web view's port is known, waiting up to 10 s for the process and then
    // about 20 s for the port. The exchange may not have been switched by then; callers wait for
    // that themselves.
    bool start(const QString &broker)
    {
        process.start(m_program, {QStringLiteral("--capture-dir"), QDir(cwd.path()).filePath(QStringLiteral("captures")),
                                  QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--mqtt"),
                                  broker, QStringLiteral("--mqtt-site"), QStringLiteral("bench")});
        if (!process.waitForStarted(10000))
            return false;
        // The program is told port 0 and the system picks a free one, so the number has to come
        // from its output. The slash after the digits ensures that a line written only in part
        // isn't taken for a shorter port number.
        const QRegularExpression on(QStringLiteral("web view on https?://\\S*:(\\d+)/"));
        for (int i = 0; i < 2000 && port == 0; ++i) {
            const QRegularExpressionMatch m = on.match(stderrText());
            if (m.hasMatch())
                port = m.captured(1).toUShort();
            else
                QThread::msleep(10);
        }
        return port != 0;
    }
    // Reads the file from its start each time. It gives an empty string while the file doesn't
    // exist, so start() can poll it at once.
    QString stderrText() const
    {
        QFile f(QDir(cwd.path()).filePath(QStringLiteral("stderr.txt")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // The directories are declared before process and therefore destroyed after it: QProcess's
    // destructor waits for the program to end before they are deleted.
    QTemporaryDir config;
    QTemporaryDir cwd;
    QProcess process;
    quint16 port = 0;

private:
    QString m_program;
};

// A row's state: "idle" is the handset on the cradle. Builds from before the published
// interface said it as "lifted" (push) and "hook" (MQTT); they are read too, so that
// --program can measure them.
bool lifted(const QJsonObject &row)
{
    // The newest form is tried first, and any state other than "idle" counts as lifted. A row with
    // none of the three keys comes out as not lifted.
    if (row.contains(QStringLiteral("state")))
        return row[QStringLiteral("state")].toString() != QStringLiteral("idle");
    if (row.contains(QStringLiteral("lifted")))
        return row[QStringLiteral("lifted")].toBool();
    return row[QStringLiteral("hook")].toString() == QStringLiteral("off");
}

// Rows count from 0 and extensions from 21. Row 3 with state 1 matches a hook event for extension
// 24 whose state is anything but idle; state 0 needs it idle.
bool isHook(const PushClient::Event &e, int row, int state)
{
    return e.type == "hook" && e.data[QStringLiteral("extension")].toInt() == 21 + row
           && lifted(e.data) == (state == 1);
}

// Sends one event at a time and waits for it on both paths before the next, so an arrival can be
// matched to its event by extension and state. Returns 0 only if none was missed.
int latency(const Options &options)
{
    MosquittoBroker broker;
    QString why;
    if (!broker.start(&why)) {
        std::fprintf(stderr, "daverur_live_bench: %s\n", qPrintable(why));
        return 1;
    }
    // Subscribes before the program starts, so that its first extension messages are received; the
    // start below waits for eight of them.
    MqttProbe probe(broker.port());
    if (!probe.subscribe({QStringLiteral("daverur/bench/extension/+")}))
        return 1;
    auto exchange = ordelsim::Exchange::createPty(); // 9600 baud, byte by byte
    Daverurd daverurd(options, QString::fromStdString(exchange->devicePath()), "RDELAY=1\r\nWDELAY=1\r\n");
    if (!daverurd.start(broker.url()) || !exchange->waitForDiagMode(true, 20s)
        || !probe.waitFor([](const auto &messages) { return messages.size() >= 8; })) {
        std::fprintf(stderr, "daverur_live_bench: daverurd did not come up:\n%s", qPrintable(daverurd.stderrText()));
        return 1;
    }
    PushClient push(daverurd.port);
    // Up to 5 s for a first event that nobody here provokes. It shows that the stream is running,
    // so the first measured event isn't charged with the connection being set up.
    for (int i = 0; i < 500 && push.count() == 0; ++i)
        QThread::msleep(10);
    if (!push.connected() || push.count() == 0) {
        std::fprintf(stderr, "daverur_live_bench: the push stream did not start\n");
        return 1;
    }

    RandomHookEvents events(options.seed, 400);
    std::vector<double> toPush;
    std::vector<double> toMqtt;
    int missed = 0;
    for (int i = 0; i < options.events; ++i) {
        const RandomHookEvents::Event next = events.next();
        std::this_thread::sleep_for(next.pause);
        // Both positions are taken before sending. Taken later, they could skip a quick arrival;
        // without them, an older event with the same extension and state would match.
        const std::size_t seenPush = push.count();
        const std::size_t seenMqtt = probe.messages().size();
        if (!exchange->sendEvent(ordelsim::frames::hook(next.row, next.state)) || !exchange->waitUntilSent(2s)) {
            std::fprintf(stderr, "daverur_live_bench: the exchange could not send\n");
            return 1;
        }
        // The clock starts after waitUntilSent(), so the time the bytes need on the line is not
        // part of the latency.
        const Steady::time_point lastByte = Steady::now();
        const QString topic = QStringLiteral("daverur/bench/extension/%1").arg(21 + next.row);
        std::optional<Steady::time_point> mqttAt;
        probe.waitFor(
            [&](const std::vector<MqttProbe::Message> &messages) {
                for (std::size_t m = seenMqtt; m < messages.size(); ++m)
                    if (messages[m].topic == topic
                        && lifted(QJsonDocument::fromJson(messages[m].payload).object()) == (next.state == 1)) {
                        mqttAt = messages[m].at;
                        return true;
                    }
                return false;
            },
            2000);
        // Looking for the push event only after the MQTT wait doesn't distort its figure, since
        // its time was noted by the reading thread. The search lasts up to 400 rounds of 5 ms, 2 s
        // like the one above.
        std::optional<Steady::time_point> pushAt;
        for (int wait = 0; wait < 400 && !pushAt; ++wait) {
            const std::vector<PushClient::Event> got = push.events();
            for (std::size_t e = seenPush; e < got.size() && !pushAt; ++e)
                if (isHook(got[e], next.row, next.state))
                    pushAt = got[e].at;
            if (!pushAt)
                QThread::msleep(5);
        }
        // An event missing on one path is left out of both lists, so the two statistics describe
        // the same events.
        if (!mqttAt || !pushAt) {
            ++missed;
            continue;
        }
        toPush.push_back(ms(*pushAt - lastByte));
        toMqtt.push_back(ms(*mqttAt - lastByte));
    }
    printStatistics("last byte on the line -> push client", toPush);
    printStatistics("last byte on the line -> MQTT subscriber", toMqtt);
    // 8 bytes of 10 bits each, start and stop bit included, are 80 bits; 80 / 9600 s is 8.3 ms.
    std::printf("  missed: %d; an event's 8 bytes take 8.3 ms at 9600 baud\n", missed);
    return missed == 0 ? 0 : 1;
}

// The push stream's longest gap while events come every 25 ms, and the state answers
// asked in the same window.
struct Window {
    Steady::time_point from;
    Steady::time_point to;
};

// Sends until done() holds, which is asked before each event, and gives up silently after 4000
// events, about 100 s. row is the caller's and carries on between calls, while state begins at 1
// each time.
void playUntil(ordelsim::Exchange &exchange, const std::function<bool()> &done, int &row)
{
    int state = 1;
    for (int i = 0; i < 4000 && !done(); ++i) {
        exchange.sendRaw(ordelsim::frames::hook(row, state));
        // Rows go round 0 to 7 and the state flips on each return to 0: starting at row 0, eight
        // handsets are lifted and then the same eight put back.
        row = (row + 1) % 8;
        if (row == 0)
            state = 1 - state;
        std::this_thread::sleep_for(25ms);
    }
}

// Runs the re-initialisations first and the re-opens after them, noting a window of time for each,
// and sorts the collected events and answers into the windows at the end. It returns 1 if a step
// doesn't happen; slow figures don't change the result.
int steps(const Options &options)
{
    MosquittoBroker broker;
    QString why;
    if (!broker.start(&why)) {
        std::fprintf(stderr, "daverur_live_bench: %s\n", qPrintable(why));
        return 1;
    }
    QTemporaryDir links;
    // The program is given this link instead of the pty's own path, because each re-open brings a
    // new pty whose name may differ while the program's setting stays the same.
    const QString device = QDir(links.path()).filePath(QStringLiteral("ordel"));
    auto exchange = ordelsim::Exchange::createPty();
    QFile::link(QString::fromStdString(exchange->devicePath()), device);
    Daverurd daverurd(options, device, "RDELAY=9\r\nWDELAY=9\r\n");
    if (!daverurd.start(broker.url()) || !exchange->waitForDiagMode(true, 30s)) {
        std::fprintf(stderr, "daverur_live_bench: daverurd did not come up:\n%s", qPrintable(daverurd.stderrText()));
        return 1;
    }
    PushClient push(daverurd.port);
    // Asks from here to the end, outside the windows too, which gives the figures over the whole
    // run.
    StatePoller poller(daverurd.port);
    std::vector<Window> reinitWindows;
    std::vector<Window> reopenWindows;
    int row = 0;
    // Captures the variable exchange by reference, so after a re-open it reads the new exchange's
    // bytes. playThroughTheSwitch depends on the same.
    const auto received = [&] { return exchange->receivedBytes(); };
    // Only the length is used: the switch counts as done when that many bytes have come in. That
    // holds only if nothing older is in the buffer, hence clearReceived() or a new exchange before
    // each wait.
    const ordelsim::Bytes diagOn = ordelsim::frames::diagModeOn({0x4F, 0x52, 0x44});
    // Events every 25 ms from the switch's first byte until a second after its last; the
    // window and how long the switch took.
    const auto playThroughTheSwitch = [&](std::vector<Window> &windows) {
        const Steady::time_point from = Steady::now();
        // done() is asked once per event, so the time returned is exact to about 25 ms.
        playUntil(*exchange, [&] { return received().size() >= diagOn.size(); }, row);
        const Steady::time_point sent = Steady::now();
        playUntil(*exchange, [&] { return Steady::now() - sent > 1s; }, row);
        windows.push_back({from, Steady::now()});
        return ms(sent - from);
    };

    for (int i = 0; i < options.reinits; ++i) {
        // An idle line: the next re-initialisation comes within about 19 s.
        exchange->clearReceived();
        // Waits up to 30 s, well beyond the interval named above, and sends nothing meanwhile
        // because the line has to stay idle.
        for (int t = 0; t < 3000 && received().empty(); ++t)
            QThread::msleep(10);
        if (received().empty()) {
            std::fprintf(stderr, "daverur_live_bench: no re-initialisation came\n");
            return 1;
        }
        const double took = playThroughTheSwitch(reinitWindows);
        std::printf("re-initialisation %d: the switch took %.0f ms from its first byte seen\n", i + 1, took);
        // Quiet again, so the next one comes.
        std::this_thread::sleep_for(1s);
    }
    for (int i = 0; i < options.reopens; ++i) {
        // The line goes; a new one is there at once, opened after the retry's pause and
        // the read delay, then switched.
        QFile::remove(device);
        // Drops the old exchange before creating the new one. A plain assignment would create the
        // new one first, and the line would not be gone in between. The link is removed beforehand
        // because QFile::link() doesn't replace an existing one.
        exchange.reset();
        exchange = ordelsim::Exchange::createPty();
        QFile::link(QString::fromStdString(exchange->devicePath()), device);
        // Taken when the new line is already in place, so the figure is how long the program needs
        // to notice and come back, without the setting up here.
        const Steady::time_point lost = Steady::now();
        for (int t = 0; t < 6000 && received().empty(); ++t)
            QThread::msleep(5);
        if (received().empty()) {
            std::fprintf(stderr, "daverur_live_bench: the line was not taken up again\n%s",
                         qPrintable(daverurd.stderrText()));
            return 1;
        }
        const double cameBack = ms(Steady::now() - lost);
        const double took = playThroughTheSwitch(reopenWindows);
        std::printf("re-open %d: first byte %.0f ms after the line went, the switch %.0f ms\n", i + 1, cameBack, took);
        std::this_thread::sleep_for(1s);
    }

    // Copied once, so both reports and the overall figures rest on the same data although the two
    // threads are still running.
    const std::vector<PushClient::Event> events = push.events();
    const std::vector<StatePoller::Answer> answers = poller.answers();
    // Gaps are counted within a window and never across two. With a window starting at 0 and hook
    // events at 30, 55 and 130 ms the gaps are 30, 25 and 75, and the largest is 75. An answer
    // belongs to the window in which it was asked for, even if it came after the window's end.
    const auto report = [&](const char *what, const std::vector<Window> &windows) {
        std::vector<double> gaps;
        std::vector<double> stateMs;
        double largest = 0;
        for (const Window &w : windows) {
            // From the window's start: a stream that stands still at first shows too.
            std::optional<Steady::time_point> previous = w.from;
            for (const PushClient::Event &e : events) {
                if (e.at < w.from || e.at > w.to || e.type != "hook")
                    continue;
                if (previous) {
                    gaps.push_back(ms(e.at - *previous));
                    largest = std::max(largest, gaps.back());
                }
                previous = e.at;
            }
            for (const StatePoller::Answer &a : answers)
                if (a.asked >= w.from && a.asked <= w.to)
                    stateMs.push_back(a.ms);
        }
        std::printf("\n%s (%zu windows):\n", what, windows.size());
        printStatistics("  gap between push events (one sent every 25 ms)", gaps);
        std::printf("  largest push gap: %.1f ms\n", largest);
        printStatistics("  /api/state answered in", stateMs);
    };
    report("while an idle line is switched again", reinitWindows);
    report("while a lost line is re-opened and switched", reopenWindows);
    std::vector<double> all;
    for (const StatePoller::Answer &a : answers)
        all.push_back(a.ms);
    printStatistics("\n/api/state over the whole run", all);
    std::printf("requests that failed: %d\n", poller.failures());
    return 0;
}

} // namespace

// The application object comes first because the Qt classes used below, QProcess among them,
// expect one. No event loop is run: the measurements block in waits and sleeps, and the reading is
// done on other threads.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const Options options = parse(argc, argv);
    return options.mode == "latency" ? latency(options) : steps(options);
}
