#pragma once

#include <QByteArray>

class LiveState;

// What the web view itself counts, beside the session's figures.
struct WebFigures {
    int eventClients = 0;
    qint64 droppedEventClients = 0;
    qint64 droppedConnections = 0;
    qint64 refusedConnections = 0;
    qint64 wrongPasswords = 0;
};

// The figures in the Prometheus text format (version 0.0.4), for GET /metrics.
QByteArray metricsText(const LiveState &state, const WebFigures &web);

inline constexpr const char *MetricsContentType = "text/plain; version=0.0.4; charset=utf-8";
