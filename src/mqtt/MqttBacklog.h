#pragma once


#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// What the broker has acknowledged, kept on disk, and the calls of the capture files that
// follow it: the calls that wait for the broker are in the capture files already, so a
// restart after a stop, a crash or a power cut sends them again from there.
namespace MqttBacklog {

// The last call of an unbroken run of calls the broker has acknowledged, and the capture
// file that holds it.
struct Mark {
    QString file; // the capture file's name, without its directory
    QString id;   // empty: none of that file's calls yet
    bool operator==(const Mark &) const = default;
};

// The small file that keeps the mark, beside the capture files. Written whole and synced
// (file and directory), so that a power cut leaves the old mark or the new one.
class MarkFile {
public:
    MarkFile() = default;
    explicit MarkFile(QString path) : m_path(std::move(path)) {}

    const QString &path() const { return m_path; }
    // No mark when there is no file; *why is set when there is one that cannot be read.
    std::optional<Mark> read(QString *why) const;
    bool write(const Mark &mark, QString *why) const;

private:
    QString m_path;
};

// Where a site keeps its mark in a capture directory.
QString markPath(const QString &captureDirectory, const QString &site);

struct Call {
    QString id;
    QByteArray payload;
    QString file;
};

// The calls of the daily capture files ("dd-mm-yy.log") of `directory` from the day of
// `firstFile` on, in the order of the days and of their lines, each with the id and the
// message it had as a live call of `site`. Files that cannot be read are named in
// *unreadable with the reason.
std::vector<Call> callsFrom(const QString &directory, const QString &firstFile, const QString &site,
                            QStringList *unreadable);

// The id a mark written before calls had their one id ("site:yyyyMMddTHHmmss:EE[:n]")
// names, in today's form; any other text as it is.
QString currentId(const QString &id);

// The day of a daily capture file's name; invalid for any other name.
QDate dayOfDailyName(const QString &name);

} // namespace MqttBacklog
