#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrlQuery>

// One request's head as a client sent it, taken apart by HttpRequestReader.
struct HttpRequest {
    QByteArray method; // as sent, e.g. "GET"
    QByteArray target; // as sent, e.g. "/api/calls?from=2026-12-01"
    QString path;      // the target's path, decoded
    QUrlQuery query;
    int version = 11; // 10 or 11
    // The client takes another answer on this connection after this one.
    bool keepAlive = true;
    // A body follows the head. Nothing here takes one, so it is not read: the connection
    // closes after the answer.
    bool hasBody = false;
    QList<QPair<QByteArray, QByteArray>> headers; // names in lower case, in order

    bool head() const { return method == "HEAD"; }
    // The first value of the header, or empty.
    QByteArray header(const QByteArray &lowerCaseName) const
    {
        for (const auto &[name, value] : headers)
            if (name == lowerCaseName)
                return value;
        return {};
    }
};
