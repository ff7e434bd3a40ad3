#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QTemporaryDir>

// daverurd with its web view on a free loopback port, as its own process, against the
// device of a simulated exchange, with a settings file of its own; for the web view's
// benchmarks.
class WebViewProcess {
public:
    // Starts it and waits until it says where its web view is; false with *error set
    // (what it said) when it does not.
    bool start(const QString &program, const QString &device, QString *error)
    {
        QDir().mkpath(m_scratch.filePath(QStringLiteral("config")));
        QFile f(m_scratch.filePath(QStringLiteral("config/ordel3.ini")));
        if (!f.open(QIODevice::WriteOnly)) {
            *error = f.errorString();
            return false;
        }
        f.write("#\r\n[Settings]\r\nPORT=COM2:\r\nRDELAY=1\r\nWDELAY=1\r\n[Basics]\r\nLANG=GERMAN\r\n"
                "[Devices]\r\nDEVICE-0;=Empfang\r\nDEVICE-1;=Chef\r\n[Version]\r\nVERSION=3.02 '95\r\n[End]\r\n");
        f.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DAVERUR_CONFIG_DIR"), m_scratch.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("DAVERUR_SERIAL_DEVICE"), device);
        process.setProcessEnvironment(environment);
        process.start(program, {QStringLiteral("--capture-dir"), m_scratch.filePath(QStringLiteral("captures")),
                                QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")});
        QByteArray said;
        const QRegularExpression on(QStringLiteral("web view on http://127.0.0.1:(\\d+)/"));
        QRegularExpressionMatch match;
        for (int i = 0; i < 100 && !match.hasMatch(); ++i) {
            process.waitForReadyRead(100);
            said += process.readAllStandardError();
            match = on.match(QString::fromUtf8(said));
        }
        if (!match.hasMatch()) {
            *error = QString::fromUtf8(said);
            return false;
        }
        port = match.captured(1).toUShort();
        return true;
    }

    QString url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(port); }

    QProcess process;
    quint16 port = 0;

private:
    QTemporaryDir m_scratch;
};
