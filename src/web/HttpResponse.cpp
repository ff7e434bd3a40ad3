/*
 * Writes an answer's status line and headers as bytes, up to the empty line that ends them; adding
 * the body is left to the caller.
 */
#include "HttpResponse.h"

#include <QLocale>

#include <boost/beast/http/status.hpp>

QByteArray HttpResponse::head(Length length, bool close, const QDateTime &now) const
{
    const auto reason = boost::beast::http::obsolete_reason(static_cast<boost::beast::http::status>(status));
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' '
                     + QByteArray(reason.data(), static_cast<qsizetype>(reason.size())) + "\r\n";
    // The C locale keeps day and month names English whatever the machine's language.
    out += "Date: " + QLocale::c().toString(now.toUTC(), u"ddd, dd MMM yyyy hh:mm:ss 'GMT'").toLatin1() + "\r\n";
    // The length is the body's even for a HEAD request, whose body the connection leaves out.
    if (status != NotModified) {
        out += "Content-Type: " + contentType + "\r\n";
        if (length == Length::Framed)
            out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    }
    for (const auto &[name, value] : headers)
        out += name + ": " + value + "\r\n";
    if (close)
        out += "Connection: close\r\n";
    return out + "\r\n";
}
