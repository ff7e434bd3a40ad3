#pragma once

#include "CaptureDisk.h"
#include "CaptureLine.h"
#include "FinishedCall.h"
#include "Outcome.h"

#include <QDate>
#include <QFile>
#include <QObject>
#include <QString>
#include <QTimer>
#include <array>
#include <deque>
#include <map>
#include <memory>

class Clock;

// One text line per finished call, in a file per day, framed by Begin and End lines.
//
// Every line reaches the file whole, or not at all, as it is written. A line that
// cannot be written (disk full, a size limit, an I/O error, something other than a
// regular file at the name) is kept in memory, in its file's order, and written as soon
// as the file takes it again; the trouble is reported once and the monitor goes on. A file
// that takes nothing holds up only its own lines: the next day's file is written all the
// same. It shows nothing itself: what happens comes out as signals.
class CaptureLog : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxKeptLines = 100000;
    static constexpr int RetryInterval = 2000; // ms between attempts to write kept lines
    static constexpr int RowCount = 10;        // descriptions kept, as the settings file has them

    explicit CaptureLog(const Clock &clock, QObject *parent = nullptr);
    ~CaptureLog() override;

    // A capture is on, also while the line is away and the file waits for its return.
    bool capturing() const { return m_state != State::Off; }
    // The name the capture was begun with (a bare daily name or a chosen path); also the
    // name of the capture file.
    const QString &fileName() const { return m_fileName; }
    // Where that file lies.
    const QString &path() const { return m_path; }

    void setDescriptions(const std::array<QString, RowCount> &descriptions) { m_descriptions = descriptions; }
    const QString &description(int row) const { return m_descriptions.at(static_cast<std::size_t>(row)); }

    // Begins capturing into the named file: a bare name lies in the current directory. A
    // file chosen by the user is kept until the date changes; then capture goes on in the
    // daily file. Fails, with nothing changed, when the file cannot be opened.
    Outcome start(const QString &fileName, bool chosenByUser);
    // An End line, then the file is closed.
    void stop();

    // Lines waiting in memory for the file to take them, and lines given up on because
    // more than the limit were waiting (the oldest go first).
    int keptLines() const { return static_cast<int>(m_kept.size()); }
    qint64 droppedLines() const { return m_dropped; }
    void setKeptLineLimit(int lines) { m_keptLimit = lines; }

    // The directory a capture file goes to was made by this program at its start: should
    // it go, it is made again rather than the lines held in memory.
    void setMayMakeDirectory(bool may) { m_mayMakeDirectory = may; }
    // Writes and syncs go through this disk from now on (a test's, to watch them).
    void useDisk(CaptureDisk &disk) { m_disk = &disk; }

public slots:
    // Every tick while capturing: a new day begins a new file.
    void dailyCheck();
    void record(const FinishedCall &call);
    // The monitor ends on a failure: an error End line, then the file is closed.
    void errorEnd();
    // The line has failed and is being waited for: an error End line, the file closed.
    void lineLost();
    // The line is back: the capture goes on with a Begin line.
    void lineBack();
    // The file is closed without an End line.
    void close();
    // An End line, then the file is closed.
    void finish();
    // Writes what waits in memory, in order, as far as the file takes it.
    void writeKept();

signals:
    // Capture went on or off, or on into another file.
    void statusChanged(bool capturing, const QString &fileName);
    // A call's line, as it goes to the file (or waits for it).
    void callRecorded(const QString &line);
    // A line could not be written: it waits in memory. Once per spell of trouble.
    void writeTrouble(const QString &path, const QString &why, int keptLineLimit);
    // Everything that waited is in the file again; droppedLines of the oldest were given up.
    void writesRecovered(const QString &path, qint64 droppedLines);
    // The file was closed with call lines that never reached it (once per file that has
    // any; blank and marker lines are not counted).
    void linesLost(int callLines, const QString &path);
    // The file was removed or renamed while it was written: a new one was begun there.
    void fileVanished(const QString &path);

private:
    enum class State { Off, On, WaitingForLine };
    struct KeptLine {
        QString path;
        QByteArray bytes;
        bool call = false;
    };

    void setState(State state);
    void announce();
    std::unique_ptr<QFile> openFile(const QString &path, QString *why);
    void checkFileNamed();
    void adopt(const QString &name, const QString &path, std::unique_ptr<QFile> file);
    void begin(const QString &name);
    void writeLine(const QString &line, bool call = false);
    bool writeWhole(const QString &path, const QByteArray &bytes, QString *why);
    void keep(KeptLine line, const QString &why);
    bool keeps(const QString &path) const;
    std::deque<KeptLine>::iterator forget(std::deque<KeptLine>::iterator line);
    void writeBeginLines();
    void writeEndLines(CaptureFormat::Marker marker);

    const Clock &m_clock;
    std::unique_ptr<CaptureDisk> m_ownDisk;
    CaptureDisk *m_disk;
    bool m_mayMakeDirectory = false;
    State m_state = State::Off;
    QString m_fileName;
    QString m_path; // where m_fileName lies, fixed when the file was begun
    std::unique_ptr<QFile> m_file;
    std::array<QString, RowCount> m_descriptions;
    // A file chosen by the user is kept until the date changes.
    bool m_chosenByUser = false;
    QDate m_openedOn;

    std::deque<KeptLine> m_kept;
    std::map<QString, int> m_keptPerFile; // how many of m_kept each file has
    int m_keptLimit = MaxKeptLines;
    qint64 m_dropped = 0;
    bool m_troubleTold = false;
    QTimer m_retry;
};
