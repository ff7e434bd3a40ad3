#pragma once

#include "CallRecord.h"
#include "CaptureLog.h"
#include "Environment.h"
#include "LocalOffsets.h"
#include "Monitor.h"
#include "Outcome.h"
#include "SerialLink.h"
#include "Settings.h"
#include "TodaysCalls.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <array>
#include <bitset>
#include <functional>
#include <memory>

class Clock;
class LanguageCaptions;

// An extension as every front end shows it.
struct ExtensionState {
    int extension = 0;   // 21..28
    QString description; // as the capture line keeps it, its padding removed
    bool lifted = false;
    QString digits; // dialled so far
};

// One monitoring session: the settings, the line to the exchange, the monitor and the
// capture log, and the verbs every front end uses (start, sleep, activate, reload,
// capture on and off, exit). It is the only caller of the port's opening and re-opening.
//
// It shows nothing and never ends the program: verbs return an outcome, and everything
// that happens comes out as its state and as signals carrying values. The window, the
// service and the network front ends render them each in their own way.
//
// Nothing waits: what the line must see with pauses between (the mode switches, the
// re-open) runs as the link's steps, and the session goes on when they have run. A verb
// that arrives meanwhile is answered by the state: start again and reload as always,
// sleep, activate and exit once the steps have run (one of them is kept, exit before
// any other).
class MonitorSession : public QObject {
    Q_OBJECT
public:
    enum class State {
        Stopped,        // not started yet
        Starting,       // settings and line being brought up
        Up,             // monitoring: the 200 ms cycle runs
        WaitingForLine, // the line failed or is not there; it is tried again and again
        Asleep,         // the exchange is in normal mode, the port closed, no cycle
        Ending,         // the exit sequence (or the end after a failure) runs
        Ended,
    };
    Q_ENUM(State)

    // What a failed line does: ends the session (as the window program has it), or is
    // waited for and taken up again when it comes back.
    enum class LinePolicy { EndOnFailure, WaitForLine };
    Q_ENUM(LinePolicy)

    // How the capture file ends when the session ends in order.
    enum class CaptureAtExit { Close, WriteEndLine };

    // When received bytes are decoded: at the 200 ms tick (the window program, as the
    // exchange's design has it), or as they arrive (the service, whose views follow the
    // line within milliseconds). The tick runs either way: it counts the idle time, checks
    // the day's file and takes what an arrival left.
    enum class Reading { AtTick, OnArrival };

    struct Options {
        LinePolicy linePolicy = LinePolicy::EndOnFailure;
        DigitByte digitByte = DigitByte::Third;
        bool captureAtStart = false; // today's daily file, at once
        CaptureAtExit captureAtExit = CaptureAtExit::Close;
        // With WaitForLine: a device that can never be a serial line (a directory, a
        // regular file, no access) ends the start instead of being waited for.
        bool refuseUnusableDevice = false;
        // The capture directory was made by the program at its start: should it go, it is
        // made again.
        bool captureMayMakeDirectory = false;
        Reading reading = Reading::AtTick;
    };

    static constexpr int TickInterval = 200;
    static constexpr int FirstRetryPause = 2000; // ms; doubled after each failed attempt
    static constexpr int LongestRetryPause = 30000;

    // Without a control of its own the session's link uses the serial port.
    MonitorSession(Environment environment, const Clock &clock, std::unique_ptr<SerialControl> control = nullptr,
                   QObject *parent = nullptr);
    ~MonitorSession() override;

    // Settings, line, capture (when asked), then the cycle. `captions` are re-applied when
    // the settings name the language; may be null. What fails before the line is
    // addressed, or while start() runs, is its outcome and leaves the session Ended; what
    // fails later, once the line's steps have run, is told by failed(). Done means under
    // way: the session goes on to Up or WaitingForLine by itself.
    Outcome start(const Options &options, LanguageCaptions *captions = nullptr);
    // Done when begun or kept for later; a failure on the way is told by failed().
    Outcome sleep();
    Outcome activate();
    // The settings file read again: descriptions and delays take effect, the line stays.
    // A file that cannot be used keeps the settings in use.
    Outcome reload();
    // Capture into a named file (a bare name lies in the current directory); a file the
    // user chose is kept until the date changes.
    Outcome startCapture(const QString &fileName, bool chosenByUser);
    void stopCapture();
    // The exit sequence: normal mode, capture closed, port closed and released; Ended
    // follows once the line's steps have run.
    void exit();
    // The line's steps run for the session: sleep, activate and exit are kept till then.
    bool busy() const { return static_cast<bool>(m_afterLink); }

    State state() const { return m_state; }
    // Why the session is in its state (the line's failure, what is waited for); may be empty.
    const QString &stateReason() const { return m_stateReason; }
    // The failure that ended the session, when one did.
    const Outcome &failure() const { return m_failure; }
    const Options &options() const { return m_options; }

    const Settings &settings() const { return m_settings; }
    const QString &settingsPath() const { return m_settingsPath; }
    // The device the line is opened on.
    QString deviceName() const { return m_link->params().device(); }
    // Today's capture file name, as a dialog would offer it.
    QString dailyCaptureName() const;

    // What the front ends show, read here rather than from the monitor or the capture log.
    ExtensionState extension(int row) const;
    // The calls that began today and have ended; empty for a day with none yet.
    const TodaysCalls &today() const;
    // The capture file being written (empty while none is), the lines waiting in memory
    // for the disk, and those given up.
    QString capturePath() const;
    int captureLinesWaiting() const { return m_capture.keptLines(); }
    qint64 captureLinesDropped() const { return m_capture.droppedLines(); }
    // Bytes of noise the line has sent, passed over between messages.
    qint64 noiseBytes() const;
    // Messages passed over since the start, those told one by one and the quiet ones.
    qint64 skippedEvents() const { return m_monitor.skippedTotal(); }

    SerialLink &link() { return *m_link; }
    const Monitor &monitor() const { return m_monitor; }
    const CaptureLog &capture() const { return m_capture; }
    CaptureLog &capture() { return m_capture; }

    const QTimer &cycleTimer() const { return m_cycle; }
    int retryPause() const { return m_retryPause; }
    // Stops the timers without anything else (a test's tear-down).
    void stopCycle();

public slots:
    // One turn of the monitor cycle; the timer calls it every 200 ms while Up.
    void tick();
    // One attempt to take the line up again; the retry timer calls it while WaitingForLine.
    void retryLine();

signals:
    void stateChanged(MonitorSession::State state, const QString &reason);
    // The failure that ends the session, told before the state becomes Ended (except
    // one that start() returns).
    void failed(const Outcome &failure);

    void rowChanged(int row, const ExtensionRow &state);
    void hookChanged(int row, Hook hook);
    void digitDialled(int row, const QString &digit);
    // The rows that changed, each once, told once per turn of the event loop however many
    // events of one read changed them.
    void rowsChanged(const QList<int> &rows);
    // A call has ended and its line is recorded: the one call value every front end
    // sends. today() counts it already when it began today.
    void callFinished(const CallRecord &call);
    // The calls today changed as a whole: a new day began, or the day's capture file was
    // read.
    void todayChanged(const TodaysCalls &today);
    void eventSkipped(const QString &reason);
    void eventsSkippedQuietly(int count);

    void captureChanged(bool capturing, const QString &fileName);
    void callRecorded(const QString &line);
    void captureWriteTrouble(const QString &path, const QString &why, int keptLineLimit);
    void captureWritesRecovered(const QString &path, qint64 droppedLines);
    void captureLinesLost(int lines, const QString &path);
    void captureFileVanished(const QString &path);

    void settingsNotice(const SettingsNotice &notice);
    // reload() took the settings file: the descriptions may have changed. A file that
    // could not be taken changes nothing and tells nobody.
    void settingsReloaded();
    // From the serial link: the port did not open; communication failed in a routine.
    void openFailed(const QString &description);
    void communicationFailed(const QString &routineName);
    // So many received bytes could not be read (a line sending on while it was stopped).
    void inputDiscarded(qint64 bytes);

private:
    using AfterLink = std::function<void(SerialLink::Error)>;
    // Verbs kept while the line's steps run.
    enum class Verb { None, Sleep, Activate, Exit };

    void setState(State state, const QString &reason = {});
    void useDescriptions();
    void finishCall(const FinishedCall &call);
    void markRowChanged(int row);
    void tellChangedRows();
    void captureMoved(bool capturing);
    void rollOverToday();
    Outcome readSettings(const std::function<Outcome(SettingsNotices &)> &load);
    Outcome loadSettings(LanguageCaptions *captions);
    // Starts the link's steps; `then` runs once they have run.
    void onLink(const std::function<void()> &steps, AfterLink then);
    void linkFinished(SerialLink::Error error);
    Outcome keep(Verb verb);
    void runKeptVerb();
    QString linkFailure() const;
    void startEndingOnFailure();
    void captureThenCycle();
    void bringLineUp(std::function<void(const QString &missing)> then);
    void reopenLine(std::function<void()> then);
    void takeReceived();
    void takeArrived();
    void closeLine();
    void reinitialise();
    void lineFailed(const QString &why);
    void loseLine(const QString &why);
    void waitForLine(const QString &why);
    void errorPath(const QString &why);
    Outcome endAfter(const Outcome &failure);
    void resumeCycle(float watchdog);
    void goToSleep();
    void wakeUp();
    void runExit();

    Environment m_env;
    const Clock &m_clock;
    std::unique_ptr<SerialLink> m_link;
    Settings m_settings;
    QString m_settingsPath;
    SettingsFileShape m_settingsShape; // of the file the settings in use came from
    QString m_appDir;
    Monitor m_monitor;
    CaptureLog m_capture;
    SameSecondCalls m_repeats;
    LocalOffsets m_offsets;
    std::array<QString, Ordel::ExtensionCount> m_shownDescriptions;
    TodaysCalls m_today;
    mutable TodaysCalls m_newDay;
    QString m_todayReadFrom; // the capture file today's calls were read from
    std::bitset<Ordel::ExtensionCount> m_changedRows;
    bool m_rowsQueued = false;
    Options m_options;
    State m_state = State::Stopped;
    QString m_stateReason;
    Outcome m_failure;
    // Asleep after the line was lost: the exchange cannot take the normal-mode commands.
    bool m_asleepWithoutLine = false;
    QTimer m_cycle;
    QTimer m_retry;
    int m_retryPause = FirstRetryPause;
    AfterLink m_afterLink;
    Verb m_kept = Verb::None;
    Verb m_underWay = Verb::None; // the verb whose steps run
    bool m_inStart = false;
};
