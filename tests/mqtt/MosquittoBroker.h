#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Debian's mosquitto broker on a free loopback port, with a configuration written here:
// what the MQTT tests and benchmarks publish to. Stopped with SIGTERM, it saves its
// state, so a start afterwards on the same port finds the retained messages and the
// persistent sessions again.
class MosquittoBroker {
public:
    struct Config {
        QString user = {}; // with a password: only this login is accepted
        QString password = {};
        QStringList extraLines = {}; // more configuration, e.g. a TLS listener's files
        quint16 port = 0;       // 0: a free one, chosen at the first start
    };

    MosquittoBroker();
    explicit MosquittoBroker(Config config);
    ~MosquittoBroker();
    MosquittoBroker(const MosquittoBroker &) = delete;
    MosquittoBroker &operator=(const MosquittoBroker &) = delete;

    // The broker's program, or empty when the package is not installed.
    static QString program();

    // Starts it and waits until it listens; the port is chosen at the first start and
    // kept. False, with the reason, when it does not come up.
    bool start(QString *why = nullptr);
    void stop();
    bool running() const { return m_process.state() == QProcess::Running; }

    quint16 port() const { return m_port; }
    QString url() const { return QStringLiteral("mqtt://127.0.0.1:%1").arg(m_port); }
    QString directory() const { return m_dir.path(); }
    QString log();

    // A loopback port nobody listens on right now.
    static quint16 freePort();

private:
    bool startOnPort(QString *why);

    Config m_config;
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    QByteArray m_log;
};
