#pragma once

#include "CaptureLine.h"
#include "FinishedCall.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QObject>
#include <QString>
#include <QTimer>
#include <array>
#include <deque>
#include <memory>

class Clock;
class Prompts;

// One text line per finished call, in a file per day, framed by Begin and End lines.
//
// Every line reaches the file whole, or not at all, as it is written. A line that
// cannot be written (disk full, a size limit, an I/O error) is kept in memory, in order,
// and written as soon as the file takes it again; the trouble is told once and the
// monitor goes on.
class CaptureLog : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxKeptLines = 100000;
    static constexpr int RetryInterval = 2000; // ms between attempts to write kept lines
    static constexpr int RowCount = 10;        // descriptions kept, as the settings file has them

    CaptureLog(Prompts &prompts, const Clock &clock, QObject *parent = nullptr);
    ~CaptureLog() override;

    // A capture is on, also while the line is away and the file waits for its return.
    bool capturing() const { return m_state != State::Off; }
    // The name the file dialog offered or returned; also the name of the capture file.
    const QString &fileName() const { return m_fileName; }

    void setDescriptions(const std::array<QString, RowCount> &descriptions) { m_descriptions = descriptions; }
    const QString &description(int row) const { return m_descriptions.at(static_cast<std::size_t>(row)); }

    void setCaptureCaption(const QString &caption);
    void setFrameCaption(const QString &caption);

    // The Capture button: starts with the file dialog, or stops.
    void captureClicked();
    // "-capture": today's file at once, no dialog. A file that cannot be opened fails.
    void startFromCommandLine();

    // Lines waiting in memory for the file to take them, and lines given up on because
    // more than MaxKeptLines were waiting.
    int keptLines() const { return static_cast<int>(m_kept.size()); }
    qint64 droppedLines() const { return m_dropped; }

    static QString frameCaptionFor(const QString &fileName);

public slots:
    // Every tick while capturing: a new day begins a new file.
    void dailyCheck();
    void record(const FinishedCall &call);
    // The program ends on a failure: an error End line, then the file is closed.
    void errorEnd();
    // The line has failed and is being waited for: an error End line, the file closed.
    void lineLost();
    // The line is back: the capture goes on with a Begin line.
    void lineBack();
    // Exit: the file is closed without an End line.
    void close();
    // The end of an unattended run: an End line, then the file is closed.
    void finish();
    // Writes what waits in memory, in order, as far as the file takes it.
    void writeKept();

signals:
    void captureCaptionChanged(const QString &caption);
    void frameCaptionChanged(const QString &caption);
    void capturingChanged(bool on);
    // A call's line, as it goes to the file (or waits for it).
    void callRecorded(const QString &line);
    // The program's own words for a failed write, and when all kept lines are out.
    void writeTrouble(const QString &message);
    void writesRecovered();

private:
    enum class State { Off, On, WaitingForLine };
    struct KeptLine {
        QString path;
        QByteArray bytes;
    };

    void setState(State state);
    void begin(const QString &name);
    void openFile(const QString &path);
    void writeLine(const QString &line);
    bool writeWhole(const QString &path, const QByteArray &bytes, QString *why);
    void keep(const QString &path, const QByteArray &bytes, const QString &why);
    void writeBeginLines();
    void writeEndLines(CaptureFormat::Marker marker);

    Prompts &m_prompts;
    const Clock &m_clock;
    State m_state = State::Off;
    QString m_fileName;
    QString m_path; // where m_fileName lies, fixed when the file was begun
    std::unique_ptr<QFile> m_file;
    std::array<QString, RowCount> m_descriptions;
    // A file chosen in the dialog is kept until the date changes.
    bool m_chosenInDialog = false;
    QDate m_openedOn;
    QString m_captureCaption;
    QString m_frameCaption;

    std::deque<KeptLine> m_kept;
    qint64 m_dropped = 0;
    bool m_troubleTold = false;
    QTimer m_retry;
};
