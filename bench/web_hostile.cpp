// What clients that try to hold daverurd's web view cost it in memory, and whether an
// ordinary client still gets in meanwhile. daverurd runs as its own process with
// --listen against the simulated exchange; the attackers come from other addresses of
// the loopback network (127.0.0.10 on), each one machine as far as the service's limits
// go, and start again whenever the service closes them. An ordinary client on
// 127.0.0.1 asks for /api/state four times a second throughout. daverurd's resident
// memory is read from /proc every second.
//
//   daverur_web_hostile --attack non-readers|slow|streams [--clients N] [--seconds N]
//                       [--daverurd PATH]
//
//   non-readers  clients that send GET / every 10 ms and read nothing (default 20)
//   slow         clients that send part of a request and then a byte every 5 s (default 200)
//   streams      clients that follow /api/events and read nothing while hook events
//                come every 2 ms (default 64)

#include "HostileClients.h"
#include "OrdelExchange.h"
#include "WebViewProcess.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace std::chrono_literals;

namespace {

struct Options {
    QString attack;
    int clients = 0;
    int seconds = 22;
    QString daverurd = QStringLiteral(DAVERURD_PROGRAM);
};

// Ends the program with status 2 on a bad value, so main needs no checks of its own.
// QCommandLineParser::process likewise exits on --help and on unknown options.
Options parse(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("What clients that try to hold the web view cost daverurd."));
    parser.addHelpOption();
    const QCommandLineOption attack(QStringLiteral("attack"), QStringLiteral("non-readers, slow or streams."),
                                    QStringLiteral("KIND"));
    const QCommandLineOption clients(QStringLiteral("clients"), QStringLiteral("Attacking clients (default by kind)."),
                                     QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption seconds(QStringLiteral("seconds"), QStringLiteral("Length of the attack (default 22)."),
                                     QStringLiteral("N"), QStringLiteral("22"));
    const QCommandLineOption program(QStringLiteral("daverurd"), QStringLiteral("The daverurd to run."),
                                     QStringLiteral("PATH"), QStringLiteral(DAVERURD_PROGRAM));
    parser.addOptions({attack, clients, seconds, program});
    parser.process(arguments);
    Options o;
    o.attack = parser.value(attack);
    // The kind is settled first because the default number of clients hangs on it. An unknown or
    // absent kind gives 0, which none of the three kinds has, and is turned away below.
    const int defaults = o.attack == QLatin1String("non-readers") ? 20
                         : o.attack == QLatin1String("slow")      ? 200
                         : o.attack == QLatin1String("streams")   ? 64
                                                                  : 0;
    if (defaults == 0) {
        std::fprintf(stderr, "daverur_web_hostile: --attack needs non-readers, slow or streams\n");
        std::exit(2);
    }
    bool ok = false;
    o.clients = parser.value(clients).toInt(&ok);
    // The upper bound keeps the addresses in range: attackers are numbered from 10, so the 240th
    // asks for 10 + 239 = 249, which still fits the last part of an IPv4 address. A 0 passes and
    // means the default for the kind.
    if (!ok || o.clients < 0 || o.clients > 240) {
        std::fprintf(stderr, "daverur_web_hostile: --clients needs a whole number from 0 to 240\n");
        std::exit(2);
    }
    if (o.clients == 0)
        o.clients = defaults;
    o.seconds = parser.value(seconds).toInt(&ok);
    if (!ok || o.seconds < 1) {
        std::fprintf(stderr, "daverur_web_hostile: --seconds needs a whole number of at least 1\n");
        std::exit(2);
    }
    o.daverurd = parser.value(program);
    return o;
}

// VmRSS of the process in kB.
long residentKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // From "VmRSS:   10240 kB" the 6 characters of the name are cut, the blanks trimmed and the
    // first word taken, which gives 10240.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    // -1 stands for no figure, here because the status has no such line, above because it could
    // not be opened.
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const Options options = parse(QCoreApplication::arguments());

    ordelsim::Options simulated;
    // At 9600 baud a hook frame of 8 bytes takes 80 bits / 9600 = 8.3 ms, so events every 2 ms
    // would pile up in the exchange. Flood writes them as fast as the line takes them.
    simulated.pacing = ordelsim::Pacing::Flood;
    auto exchange = ordelsim::Exchange::createPty(simulated);

    WebViewProcess daverurd;
    QString error;
    // Up means two things: the process has started, and it has switched the exchange to diagnostic
    // mode, without which sendEvent sends nothing.
    if (!daverurd.start(options.daverurd, QString::fromStdString(exchange->devicePath()), &error)
        || !exchange->waitForDiagMode(true, 10s)) {
        std::fprintf(stderr, "daverur_web_hostile: daverurd did not come up: %s\n", qPrintable(error));
        return 1;
    }
    const quint16 port = daverurd.port;
    const qint64 pid = daverurd.process.processId();
    const long before = residentKb(pid);

    // The ordinary client.
    QNetworkAccessManager network;
    int answered = 0;
    // Takes in everything but a 200: another status, and also a request that failed or ran out of
    // its 10 s, for which the status attribute is empty and toInt gives 0.
    int refused = 0;
    QTimer asking;
    QObject::connect(&asking, &QTimer::timeout, [&] {
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/api/state").arg(port)));
        request.setTransferTimeout(10000);
        QNetworkReply *reply = network.get(request);
        // Replies are counted in the one-second rounds of the event loop below. One still open
        // when the counts are printed is in neither of them.
        QObject::connect(reply, &QNetworkReply::finished, [&, reply] {
            (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200 ? answered : refused)++;
            reply->deleteLater();
        });
    });

    // The attackers.
    const auto address = [](int i) { return loopbackAddress(10 + i); };
    std::vector<std::unique_ptr<NonReadingClient>> nonReaders;
    SlowClients slow;
    std::vector<int> followers;
    qint64 nonReadersClosed = 0;
    int slowReopened = 0;
    int hookState = 0;
    QTimer attacking;
    if (options.attack == QLatin1String("non-readers")) {
        // The entries begin as null. The first tick finds no client in them and makes one for
        // each, which the closed count leaves out.
        nonReaders.resize(static_cast<std::size_t>(options.clients));
        QObject::connect(&attacking, &QTimer::timeout, [&] {
            // One request each time, as a client that asks again and again would, not a
            // flood of them at once.
            for (std::size_t i = 0; i < nonReaders.size(); ++i) {
                if (nonReaders[i] && nonReaders[i]->ask(1))
                    continue;
                nonReadersClosed += nonReaders[i] != nullptr;
                nonReaders[i] = std::make_unique<NonReadingClient>(address(static_cast<int>(i)), port,
                                                                   "GET / HTTP/1.1\r\nHost: localhost\r\n\r\n");
            }
        });
        attacking.start(10);
    } else if (options.attack == QLatin1String("slow")) {
        if (!slow.open(options.clients, port, address, 5000)) {
            std::fprintf(stderr, "daverur_web_hostile: the slow clients could not connect\n");
            return 1;
        }
        QObject::connect(&attacking, &QTimer::timeout, [&] { slowReopened += slow.reopen(); });
        attacking.start(1000);
    } else {
        const QByteArray follow = "GET /api/events HTTP/1.1\r\nHost: localhost\r\n\r\n";
        for (int i = 0; i < options.clients; ++i) {
            // Followers share 60 addresses: number 60 comes from the same one as number 0, so the
            // default 64 put two on four of the addresses and one on each of the rest.
            const int fd = connectedSocket(loopbackAddress(10 + i % 60), port, 4096);
            if (fd >= 0)
                ::send(fd, follow.constData(), static_cast<size_t>(follow.size()), MSG_NOSIGNAL);
            // A failed connection is kept as -1 and skipped on closing. The others are held
            // without a read until the end of main.
            followers.push_back(fd);
        }
        QObject::connect(&attacking, &QTimer::timeout, [&] {
            // Flips between 1 and 0, so that each event is a change of row 0 and not a repeat.
            hookState = 1 - hookState;
            exchange->sendEvent(ordelsim::frames::hook(0, hookState));
        });
        attacking.start(2);
    }
    asking.start(250);

    long highest = before;
    for (int s = 1; s <= options.seconds; ++s) {
        // This event loop drives the attackers' timers and the ordinary client; a plain sleep here
        // would stop both.
        QEventLoop loop;
        QTimer::singleShot(1000, &loop, &QEventLoop::quit);
        loop.exec();
        const long now = residentKb(pid);
        highest = std::max(highest, now);
        std::printf("%3d s: VmRSS %6.1f MB\n", s, static_cast<double>(now) / 1024);
        std::fflush(stdout);
    }
    const long atEnd = residentKb(pid);
    attacking.stop();
    asking.stop();

    // Sums only the clients now in place; what a replaced one sent went with it.
    qint64 taken = 0;
    for (const auto &c : nonReaders)
        if (c)
            taken += c->sent();
    std::printf("attack: %s, %d clients, %d s\n", qPrintable(options.attack), options.clients, options.seconds);
    std::printf("daverurd VmRSS: %.1f MB before, %.1f MB at most, %.1f MB at the end\n", static_cast<double>(before) / 1024,
                static_cast<double>(highest) / 1024, static_cast<double>(atEnd) / 1024);
    std::printf("the ordinary client: %d answered, %d not\n", answered, refused);
    if (!nonReaders.empty())
        std::printf("non-readers closed by the service: %lld; requests the open ones got in: %.1f MB\n",
                    static_cast<long long>(nonReadersClosed), static_cast<double>(taken) / (1 << 20));
    if (options.attack == QLatin1String("slow"))
        std::printf("slow clients closed by the service and begun again: %d\n", slowReopened);
    // The service's own counts.
    {
        // Asked before the followers' sockets are closed, so the counts still show the service
        // under its load. The timer ends the wait after 10 s if no answer comes, and readAll then
        // gives what has arrived, maybe nothing.
        QNetworkReply *reply = network.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/metrics").arg(port))));
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        for (const QByteArray &line : reply->readAll().split('\n'))
            if (line.startsWith("daverur_web_"))
                std::printf("  %s\n", line.constData());
        reply->deleteLater();
    }
    for (const int fd : followers)
        if (fd >= 0)
            ::close(fd);
    daverurd.process.terminate();
    // The exit code is looked at only if the process ended within 15 s. This alone decides the
    // status of a finished run: memory and unanswered requests are reported, not judged.
    const bool ended = daverurd.process.waitForFinished(15000) && daverurd.process.exitCode() == 0;
    std::printf("daverurd %s\n", ended ? "ended with status 0 after SIGTERM" : "did not end cleanly after SIGTERM");
    return ended ? 0 : 1;
}
