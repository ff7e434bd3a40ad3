/*
 * Turns a session's signals into told messages: each connection builds its text through
 * SystemMessages, and one shared helper adds the acknowledged flag and the weight before handing
 * it to the caller's function. Call it once per session and context, since a second call would
 * connect everything again and tell each report twice.
 */
#include "SessionMessages.h"

#include "MonitorSession.h"

void tellSessionReports(MonitorSession &session, QObject *context, const std::function<void(const ToldMessage &)> &tell)
{
    using W = ToldMessage::Weight;
    // Holds its own copy of the caller's function, and each connection copies this helper in turn,
    // so they go on working after this function has returned.
    auto say = [tell](SystemMessage message, bool acknowledged, W weight) {
        tell(ToldMessage{std::move(message), acknowledged, weight});
    };
    // The context bounds the connection's life: once it is destroyed, nothing more is told through
    // it.
    QObject::connect(&session, &MonitorSession::settingsNotice, context, [say](const SettingsNotice &notice) {
        say(SystemMessages::settingsNotice(notice), true, W::Notice);
    });
    QObject::connect(&session, &MonitorSession::openFailed, context,
                     [say](const QString &why) { say(SystemMessages::portOpenFailed(why), true, W::Warning); });
    QObject::connect(&session, &MonitorSession::communicationFailed, context, [say, &session](const QString &routine) {
        // The language offset is read when the failure arrives, not when connecting, so a later
        // change of the parameters counts.
        say(SystemMessages::communicationFailed(routine, session.link().params().LanguageOffset), true, W::Warning);
    });
    QObject::connect(&session, &MonitorSession::inputDiscarded, context, [say, &session](qint64 bytes) {
        say(SystemMessages::inputDiscarded(bytes, session.deviceName()), false, W::Warning);
    });
    QObject::connect(&session, &MonitorSession::captureWriteTrouble, context,
                     [say](const QString &path, const QString &why, int limit) {
                         say(SystemMessages::captureWriteTrouble(path, why, limit), false, W::Error);
                     });
    QObject::connect(&session, &MonitorSession::captureWritesRecovered, context,
                     [say](const QString &path, qint64 dropped) {
                         // A notice even when dropped is above zero; the count goes into the text
                         // and does not raise the weight.
                         say(SystemMessages::captureWritesRecovered(path, dropped), false, W::Notice);
                     });
    QObject::connect(&session, &MonitorSession::captureFileVanished, context,
                     [say](const QString &path) { say(SystemMessages::captureFileVanished(path), false, W::Warning); });
    QObject::connect(&session, &MonitorSession::captureLinesLost, context, [say](int lines, const QString &path) {
        say(SystemMessages::captureLinesLost(lines, path), false, W::Error);
    });
}
