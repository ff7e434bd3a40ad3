#pragma once

#include <QObject>

class QSocketNotifier;

// Signals from outside the program, turned into Qt signals that the event loop delivers,
// so that a termination request runs the program's own orderly end. Only one may exist.
// Where the system has no such signals, nothing is ever emitted.
class ProcessSignals : public QObject {
    Q_OBJECT
public:
    explicit ProcessSignals(QObject *parent = nullptr);
    ~ProcessSignals() override;

    // A write beyond a file-size limit then fails with an error the program handles,
    // instead of killing it.
    static void ignoreFileSizeLimit();
    // A write to a pipe whose reader has gone then fails with an error the program
    // handles, instead of killing it.
    static void ignoreBrokenPipe();

signals:
    void terminationRequested(int signal); // SIGTERM, SIGINT
    void reloadRequested();                // SIGHUP

private:
    QSocketNotifier *m_notifier = nullptr;
};
