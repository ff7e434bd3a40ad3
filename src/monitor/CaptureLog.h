#pragma once

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QObject>
#include <QString>
#include <array>
#include <memory>

class Clock;
class Prompts;

// One text line per finished call, in a file per day, framed by Begin and End lines.
// Every line reaches the file as it is written, so a crash loses no finished call.
class CaptureLog : public QObject {
    Q_OBJECT
public:
    CaptureLog(Prompts &prompts, const Clock &clock, QObject *parent = nullptr);
    ~CaptureLog() override;

    // -1 while a capture file is open, 0 otherwise.
    qint16 CaptureOn = 0;
    // The name the file dialog offers or returned; also the name of the open file.
    QString FileName;
    // Short description of each extension row, from the settings file.
    std::array<QString, 10> DeviceNames;

    void setCaptureCaption(const QString &caption);
    void setFrameCaption(const QString &caption);

    // The Capture button: starts with the file dialog, or stops.
    void captureClicked();
    // "-capture": today's file at once, no dialog. Failures pass on.
    void startFromCommandLine();
    // Every tick while capturing: a new day begins a new file.
    void dailyCheck();
    void writeCallLine(int row, const QDateTime &start, qint64 seconds, const QString &digits);
    // The monitor's error path: an error End line, then the file is closed.
    void errorEnd();
    // Exit: the file is closed without an End line.
    void close();

    static QString dailyName(const QDate &day);
    static QString durationText(qint64 seconds);
    static QString frameCaptionFor(const QString &fileName);
    static QString callLine(int row, const QString &description, const QDateTime &start, qint64 seconds,
                            const QString &digits);

signals:
    void captureCaptionChanged(const QString &caption);
    void frameCaptionChanged(const QString &caption);

private:
    void open(const QString &name);
    void writeLine(const QString &line);
    void writeBeginLines();
    void writeEndLines(const QString &head);
    QString stamp() const;

    Prompts &m_prompts;
    const Clock &m_clock;
    std::unique_ptr<QFile> m_file;
    // A file chosen in the dialog is kept until the date changes.
    bool m_chosenInDialog = false;
    QDate m_openedOn;
    QString m_captureCaption = QStringLiteral("Capture on");
    QString m_frameCaption = QStringLiteral("Doru Doridoz");
};
