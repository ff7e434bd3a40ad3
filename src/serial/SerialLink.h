#pragma once

#include "DeviceCheck.h"
#include "LinkParams.h"
#include "SerialControl.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <deque>
#include <memory>
#include <vector>

// The serial link to the exchange: the port's lifecycle, commands written as hex text,
// reading what arrived, the two mode switches and the dump written when communication
// fails.
//
// Nothing here waits. The pause after a command, the pause inside a mode switch, the read
// delay of a re-open and the wait for an answer are steps, timed by the link's timer: a
// call starts them and returns, the link's state tells where it is, and finished() tells
// when the steps asked for have run, with their error. The exchange sees the same bytes,
// in the same order and with the same pauses as from a link that waited. Failures are
// values: error() and errorString(), told by errorOccurred().
//
// Nothing received is thrown away by the link's own hand: where a step would discard
// input (before a command, before the port closes) what waits is read and kept, and
// takeDrained() hands it to the caller, oldest first. Only what waited before the port
// was opened is discarded: nobody knows when it arrived.
class SerialLink final : public QObject {
    Q_OBJECT
public:
    enum class State {
        Closed,         // the port is closed; no step runs
        Open,           // the port is open; no step runs
        Sending,        // a command went out; the write delay runs
        Pausing,        // between the two commands of a mode switch
        Reopening,      // closed for the read delay, then opened again
        AwaitingAnswer, // a command's answer is waited for
    };
    Q_ENUM(State)

    enum class Error {
        NoError,
        OpenFailed,  // the port could not be opened
        PortFailed,  // a port operation failed (the port is not open, the device went away)
        NoAnswer,    // an answer did not come; serial.dmp has the dump
        DumpFailed,  // serial.dmp could not be written
    };
    Q_ENUM(Error)

    // What a read brought, or why it failed.
    struct Received {
        QByteArray bytes;
        Error error = Error::NoError;
        bool ok() const { return error == Error::NoError; }
    };

    static constexpr int ReceiveBufferSize = 2048;
    static constexpr int ModeSwitchPause = 200; // ms between the two commands of a switch
    static constexpr int AnswerTick = 600;      // ms; the answer wait's timer
    static constexpr int AnswerTicks = 5;       // ticks before the answer wait gives up
    // How much a stop reads of what keeps arriving before the rest is discarded.
    static constexpr int DrainLimit = 64 * ReceiveBufferSize;

    // Without a control of its own the link uses the serial port.
    explicit SerialLink(std::unique_ptr<SerialControl> control = nullptr, QObject *parent = nullptr);
    ~SerialLink() override;

    void configure(const LinkParams &params) { m_params = params; }
    const LinkParams &params() const { return m_params; }
    SerialControl &serial() { return *m_control; }
    const SerialControl &serial() const { return *m_control; }

    State state() const { return m_state; }
    // Steps are running or waiting to run.
    bool busy() const { return !m_operations.empty() || m_timer.isActive(); }
    Error error() const { return m_error; }
    QString errorString() const { return m_errorString; }

    // ---- At once

    // Reports a failure through openFailed and leaves the port closed.
    void OpenPort();
    // Abandons whatever step runs (an answer waited for gives 0); what had arrived is
    // kept for takeDrained(); reports nothing.
    void ClosePort();
    // The first half of ReopenPort: the port closed, what waited kept.
    void closeForReopen();
    bool portOpen() const { return m_control->PortOpen(); }
    // Open and not failed: what a re-initialisation may keep using.
    bool portHealthy() const { return m_control->PortOpen() && !m_control->lineLost(); }
    // Why the last attempt to open failed; empty when it worked.
    QString openFailure() const { return m_openFailure; }
    // Whether the device the parameters name can be a serial line, before it is opened.
    DeviceCheck checkDevice() const { return m_control->checkDevice(m_params.device()); }

    // ---- Steps: each call queues its steps and starts them when no other step runs.
    // finished() follows once per call.

    // The command's bytes (the port opened first when it is closed), then WriteDelay;
    // with an answer length above 0 the answer is waited for (ReadCommPort). Returns the
    // number of bytes written when they could go out at once, else 0.
    qint16 befehlt2ordel(const QString &command, const QString &statusText, qint16 answerLength);
    void SwitchToDiagMode();
    void SwitchToNormalMode();
    // Closes the port, waits ReadDelay and opens it again; every step is tried and
    // nothing is reported.
    void ReopenPort();
    // The second half of ReopenPort: ReadDelay, then the port opened quietly.
    void openAfterReopen();
    // Waits (delivering events) until count bytes wait, then reads them into
    // ReceiveBuffer; a timeout dumps and reports. The result comes as lastResult().
    void ReadCommPort(qint16 count);
    // What the last befehlt2ordel or ReadCommPort gave: bytes written, or the answer's
    // count (0 when it did not come).
    qint16 lastResult() const { return m_lastResult; }
    const QByteArray &CommandBuffer() const { return m_commandBuffer; }

    // ---- Reading

    // 2048 bytes: what the last read stored, padded with blanks for the dump.
    const QByteArray &ReceiveBuffer() const { return m_receiveBuffer; }
    QByteArray lastReceived() const { return m_receiveBuffer.left(m_receivedLength); }
    // The monitor's read: what was drained, then every byte that waits, however few, up
    // to one buffer's worth; more waits for the next read.
    Received readWaiting();
    // What arrived since the last report (arrivals reported), with what was drained first.
    QByteArray readArrived();
    // Reports arriving bytes through readyRead(), as they come.
    void setReportArrivals(bool on) { m_control->setReportArrivals(on); }
    // What is being gathered, reported now rather than at the gathering's next look.
    void gatherNow() { m_control->gatherNow(); }
    // What waits is read and kept for takeDrained(). A line that keeps sending is read
    // up to DrainLimit bytes; the rest is discarded and counted (discardedWhileDraining).
    bool drainWaiting();
    QByteArray takeDrained();
    // Bytes found waiting when the port was opened, and thrown away: they cannot be dated.
    qint64 discardedAtOpen() const { return m_discardedAtOpen; }
    qint64 discardedWhileDraining() const { return m_discardedWhileDraining; }

    // Dump and error report. False when the dump could not be written.
    bool SerialDump(const QString &routineName, qint16 dumpFlag);

    // The end: both of the port's buffers discarded (each tried), then the port released.
    void discardBuffers();
    void release();
    bool released() const { return m_released; }

    // The timer that times the steps, for tests that step it by hand.
    const QTimer &stepTimer() const { return m_timer; }

public slots:
    // The step timer ran out: the next step. Tests call it instead of waiting.
    void stepDue();

signals:
    void stateChanged(SerialLink::State state);
    void errorOccurred(SerialLink::Error error);
    // The steps of one call have run; NoError, or the error of the step that failed.
    void finished(SerialLink::Error error);
    // Received bytes wait to be read (arrivals reported, or kept by a step).
    void readyRead();
    // The port could not be opened; the description is the serial layer's own.
    void openFailed(const QString &description);
    // Communication failed in the named routine ("ReadCommPort"); serial.dmp has its dump.
    void communicationFailed(const QString &routineName);
    // So many bytes that kept arriving while the input was drained were not read.
    void inputDiscarded(qint64 bytes);

private:
    struct Step {
        enum class Kind { Command, Wait, Close, OpenQuietly, Answer };
        explicit Step(Kind k) : kind(k) {}
        Kind kind;
        QString command;       // Command
        QString statusText;    // Command
        State waitState = State::Sending; // Wait: how the link shows it
        int ms = 0;            // Wait
        qint16 count = 0;      // Answer
    };
    using Operation = std::deque<Step>;
    struct Queued {
        quint64 id = 0;
        Operation steps;
    };

    static Step command(const QString &command, const QString &status);
    Step wait(State shownAs, float seconds) const;
    void enqueue(Operation operation);
    void run();
    // False when the step failed (m_error says how); true when it ran or started a wait.
    bool perform(const Step &step);
    bool writeCommand(const Step &step);
    bool WritePort(const QByteArray &text);
    void startAnswerWait(qint16 count);
    void checkAnswer(bool tick);
    void finishAnswer(qint16 result);
    void answerFailed(bool firstReadObtained);
    void setState(State state);
    void settleState();
    bool setError(Error error, const QString &description);
    void applyOpenSteps(bool stopAtFailure);
    void closeQuietly();
    void storeReceived(const QByteArray &text);
    void discardWaiting();

    LinkParams m_params;
    std::unique_ptr<SerialControl> m_control;
    QTimer m_timer;
    std::deque<Queued> m_operations;
    quint64 m_lastOperation = 0;
    bool m_running = false;
    State m_state = State::Closed;
    Error m_error = Error::NoError;
    QString m_errorString;
    Error m_operationError = Error::NoError;
    QString m_openFailure;
    bool m_released = false;

    // The answer wait: its count and the ticks left.
    qint16 m_answerCount = 0;
    int m_ticksLeft = 0;
    qint16 m_lastResult = 0;
    qsizetype m_writtenNow = -1;
    bool m_reportArrivalsBeforeAnswer = false;

    QByteArray m_receiveBuffer;
    int m_receivedLength = 0;
    QByteArray m_commandBuffer;
    // Read where a step would have discarded it; the caller takes it.
    QByteArray m_drained;
    qint64 m_discardedAtOpen = 0;
    qint64 m_discardedWhileDraining = 0;
};
