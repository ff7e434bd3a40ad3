/*
 * Runs a real mosquitto process for tests: it writes a configuration into a temporary directory,
 * starts the program on a loopback port and waits until its log says it is running. Output is
 * gathered in one buffer, which serves both as the readiness signal and as the text of failure
 * reasons. Configuration, password file and saved state stay in the directory between stop and
 * start, so a restart continues with them.
 */
#include "MosquittoBroker.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

MosquittoBroker::MosquittoBroker() : MosquittoBroker(Config{}) {}

// The port is read from m_config because the parameter has been moved from by then; this relies on
// m_config being declared before m_port.
MosquittoBroker::MosquittoBroker(Config config) : m_config(std::move(config)), m_port(m_config.port)
{
    // The log goes to stderr, so the channels are merged for readAll() to deliver it.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

MosquittoBroker::~MosquittoBroker()
{
    stop();
}

QString MosquittoBroker::program()
{
    QString found = QStandardPaths::findExecutable(QStringLiteral("mosquitto"));
    // Daemons are often installed in /usr/sbin, which an ordinary user's PATH may not include.
    if (found.isEmpty())
        found = QStandardPaths::findExecutable(QStringLiteral("mosquitto"), {QStringLiteral("/usr/sbin")});
    return found;
}

quint16 MosquittoBroker::freePort()
{
    // Binding to port 0 lets the kernel choose a free port, and getsockname tells which one. The
    // socket is closed again before returning, so the port is not reserved. A failed bind or query
    // gives 0.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    quint16 port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

QString MosquittoBroker::log()
{
    // readAll() empties the process's buffer, so the output is added to m_log to keep what earlier
    // calls have read.
    m_log += m_process.readAll();
    return QString::fromUtf8(m_log);
}

bool MosquittoBroker::start(QString *why)
{
    // A port that is configured, or kept from an earlier start, is the only one tried, since
    // clients already hold its URL.
    if (m_port != 0)
        return startOnPort(why);
    // The port was free a moment ago; a program running alongside may have taken it since.
    for (int attempt = 0; attempt < 3; ++attempt) {
        m_port = freePort();
        if (startOnPort(why))
            return true;
    }
    return false;
}

bool MosquittoBroker::startOnPort(QString *why)
{
    const auto fail = [why](const QString &text) {
        if (why)
            *why = text;
        return false;
    };
    if (program().isEmpty())
        return fail(QStringLiteral("mosquitto is not installed (apt-get install mosquitto)"));
    QStringList lines{
        QStringLiteral("listener %1 127.0.0.1").arg(m_port),
        QStringLiteral("persistence true"),
        QStringLiteral("persistence_location %1/").arg(m_dir.path()),
        // A subscriber away for a while gets everything that waited for it.
        QStringLiteral("max_queued_messages 0"),
        QStringLiteral("log_dest stderr"),
        QStringLiteral("log_type error"),
        QStringLiteral("log_type warning"),
        QStringLiteral("log_type notice"),
        QStringLiteral("log_type information"),
    };
    // Run as root (as CI is), it would change to the user mosquitto, who cannot read here.
    if (::geteuid() == 0)
        lines << QStringLiteral("user root");
    // The password alone decides: a user name without one still gives an anonymous broker.
    if (m_config.password.isEmpty()) {
        lines << QStringLiteral("allow_anonymous true");
    } else {
        const QString passwords = QDir(m_dir.path()).filePath(QStringLiteral("passwords"));
        // Made only once: a restart finds the file in the directory and uses it again.
        if (!QFile::exists(passwords)) {
            QProcess hash;
            hash.start(QStringLiteral("mosquitto_passwd"), {QStringLiteral("-b"), QStringLiteral("-c"), passwords,
                                                             m_config.user, m_config.password});
            if (!hash.waitForFinished(10000) || hash.exitCode() != 0)
                return fail(QStringLiteral("mosquitto_passwd failed: ") + QString::fromUtf8(hash.readAllStandardError()));
        }
        lines << QStringLiteral("allow_anonymous false") << QStringLiteral("password_file ") + passwords;
    }
    // These come after the listener line, so listener options among them apply to that listener
    // until they open another.
    lines << m_config.extraLines;
    const QString configPath = QDir(m_dir.path()).filePath(QStringLiteral("mosquitto.conf"));
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fail(QStringLiteral("cannot write ") + configPath);
    config.write((lines.join(u'\n') + u'\n').toUtf8());
    config.close();

    // Without this, the " running" of an earlier run would end the wait below at once.
    m_log.clear();
    m_process.start(program(), {QStringLiteral("-c"), configPath});
    if (!m_process.waitForStarted(10000))
        return fail(QStringLiteral("mosquitto did not start: ") + m_process.errorString());
    // It says so once its listeners are open.
    const QDeadlineTimer deadline(20000);
    while (!log().contains(QStringLiteral(" running")) && !deadline.hasExpired()) {
        // A broker that cannot open its port exits, which is noticed here without waiting out the
        // 20 seconds, and start() can go on to another port.
        if (m_process.state() != QProcess::Running)
            return fail(QStringLiteral("mosquitto ended: ") + log());
        // No event loop is needed: this call itself takes in output and notices the end of the
        // process.
        m_process.waitForReadyRead(50);
    }
    if (!log().contains(QStringLiteral(" running")))
        return fail(QStringLiteral("mosquitto did not come up: ") + log());
    return true;
}

void MosquittoBroker::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    ::kill(static_cast<pid_t>(m_process.processId()), SIGTERM);
    // The broker writes its persistent state on SIGTERM, so it gets ample time; kill() is the last
    // resort and loses what was not saved.
    if (!m_process.waitForFinished(20000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    // Takes over the last output, so log() still shows it after a later start has reset the
    // process's buffers.
    log();
}
