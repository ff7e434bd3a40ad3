/*
 * Builds the metrics answer as one text, family by family: each begins with its HELP and TYPE
 * lines, and the samples after it take the name set there. Figures about calls and the line come
 * from the LiveState and its session, those about web clients from the WebFigures the caller
 * fills. Nothing is kept between calls, so each answer is put together afresh from the current
 * figures.
 */
#include "MetricsText.h"

#include "LiveState.h"

namespace {

// Appends to one buffer and remembers the family in hand, so family() has to come before value()
// or perExtension(); without it a sample would have no name.
class MetricsWriter {
public:
    void family(const char *name, const char *type, const char *help)
    {
        // The samples that follow reuse this name, which keeps them in one group under their
        // header as the format wants it. Name and help are written unescaped, so neither may
        // contain a line break.
        m_name = name;
        m_text += QByteArray("# HELP ") + name + ' ' + help + "\n# TYPE " + name + ' ' + type + '\n';
    }
    void value(qint64 v) { m_text += m_name + ' ' + QByteArray::number(v) + '\n'; }
    void perExtension(int row, qint64 v)
    {
        // Rows count from 0, but the label carries the extension's number: row 2 is labelled
        // FirstExtension + 2.
        m_text += m_name + "{extension=\"" + QByteArray::number(row + Ordel::FirstExtension) + "\"} "
                  + QByteArray::number(v) + '\n';
    }
    QByteArray text() const { return m_text; }

private:
    QByteArray m_name;
    QByteArray m_text;
};

} // namespace

QByteArray metricsText(const LiveState &state, const WebFigures &web)
{
    const MonitorSession &session = state.session();
    MetricsWriter m;
    m.family("daverur_calls_total", "counter", "Calls recorded in the capture file since the service started.");
    // Every row gets a sample, even at 0, so an extension's series exists before its first call.
    for (int row = 0; row < Ordel::ExtensionCount; ++row)
        m.perExtension(row, state.recorded(row).calls);
    m.family("daverur_talk_seconds_total", "counter", "Talk time of the calls recorded since the service started.");
    for (int row = 0; row < Ordel::ExtensionCount; ++row)
        m.perExtension(row, state.recorded(row).seconds);
    m.family("daverur_handset_lifted", "gauge", "1 while the extension's handset is lifted.");
    // This is the state at the moment of the request; a handset lifted and replaced between two
    // requests leaves no trace here.
    for (int row = 0; row < Ordel::ExtensionCount; ++row)
        m.perExtension(row, session.extension(row).lifted ? 1 : 0);
    m.family("daverur_line_up", "gauge", "1 while the exchange is in diagnostic mode and monitored.");
    // Any state other than Up counts as 0.
    m.value(session.state() == MonitorSession::State::Up ? 1 : 0);
    m.family("daverur_events_skipped_total", "counter",
             "Messages passed over because their extension, source or state is outside the tables.");
    m.value(state.skippedEvents());
    m.family("daverur_noise_bytes_total", "counter", "Bytes on the line passed over as noise between messages.");
    m.value(session.noiseBytes());
    m.family("daverur_capture_lines_waiting", "gauge", "Call lines waiting in memory for the disk to take them.");
    m.value(session.captureLinesWaiting());
    m.family("daverur_capture_lines_dropped_total", "counter",
             "Call lines given up because too many were waiting in memory.");
    m.value(session.captureLinesDropped());
    m.family("daverur_web_event_clients", "gauge", "Clients following GET /api/events.");
    m.value(web.eventClients);
    m.family("daverur_web_event_clients_dropped_total", "counter", "Event clients dropped for taking too little.");
    m.value(web.droppedEventClients);
    m.family("daverur_web_connections_dropped_total", "counter",
             "Connections closed for a request too large or too slow, or an answer not taken.");
    m.value(web.droppedConnections);
    m.family("daverur_web_connections_refused_total", "counter",
             "Connections answered that there was no room for them (too many viewers).");
    m.value(web.refusedConnections);
    m.family("daverur_web_wrong_passwords_total", "counter", "Requests with a wrong password.");
    m.value(web.wrongPasswords);
    return m.text();
}
