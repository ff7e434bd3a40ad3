#pragma once

#include <QByteArray>
#include <QDateTime>

#include <utility>
#include <vector>

// One answer as the routes make it: status, content and their own headers. The
// connection adds what frames it on the wire (Content-Length, Connection, Date).
struct HttpResponse {
    enum Status {
        Ok = 200,
        NotModified = 304,
        BadRequest = 400,
        Unauthorized = 401,
        Forbidden = 403,
        NotFound = 404,
        MethodNotAllowed = 405,
        TooManyRequests = 429,
        RequestHeaderFieldsTooLarge = 431,
        ServiceUnavailable = 503,
    };

    int status = Ok;
    QByteArray contentType = "text/plain; charset=utf-8";
    QByteArray body;
    std::vector<std::pair<QByteArray, QByteArray>> headers;

    // The status line and headers. Without a length the body runs to the connection's
    // end (the event stream); a 304 has neither body nor length.
    enum class Length { Framed, UntilClose };
    QByteArray head(Length length, bool close, const QDateTime &now) const;
};
