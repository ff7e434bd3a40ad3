/*
 * Feeds a connection's bytes to a Boost.Beast parser until one request's head is complete, adds
 * checks of its own on size, Transfer-Encoding and Host, and copies the head into an HttpRequest.
 * While feed() answers NeedMore, it is called again with the bytes it did not take and newer ones.
 * After Complete, take() hands out the request and renews the parser; until then the finished
 * parser takes no further bytes.
 */
#include "HttpRequestReader.h"

#include <QUrl>

#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>

#include <optional>

namespace http = boost::beast::http;

struct HttpRequestReader::Parser {
    // Beast's parser reads one message; each request gets a fresh one.
    std::optional<http::request_parser<http::empty_body>> beast;

    void renew()
    {
        // emplace() destroys the last parser and builds a new one with Beast's default limit, so
        // ours has to be set each time.
        beast.emplace();
        beast->header_limit(static_cast<std::uint32_t>(MaxHeadBytes));
    }
};

HttpRequestReader::HttpRequestReader() : m_parser(std::make_unique<Parser>())
{
    m_parser->renew();
}

HttpRequestReader::~HttpRequestReader() = default;

HttpRequestReader::Result HttpRequestReader::feed(QByteArrayView bytes)
{
    auto &parser = *m_parser->beast;
    Result result;
    boost::system::error_code ec;
    while (!parser.is_header_done() && result.taken < bytes.size()) {
        const std::size_t n = parser.put(
            boost::asio::const_buffer(bytes.data() + result.taken, static_cast<std::size_t>(bytes.size() - result.taken)), ec);
        result.taken += static_cast<qsizetype>(n);
        // A put that takes nothing must end the loop, or it would go round on the same bytes
        // forever.
        if (ec || n == 0)
            break;
    }
    // Beast limits the request line and the fields each on their own; the limit here is
    // on both together.
    m_taken += result.taken;
    // m_taken already includes this call's share, so the last sum is all that has come of an
    // unfinished head. With 100 bytes taken earlier and 200 of an input of 16300 taken now, it is
    // 300 + 16300 - 200 = 16400, over the 16384 allowed.
    const bool tooLarge = ec == http::error::header_limit || m_taken > MaxHeadBytes
                          || (!parser.is_header_done() && m_taken + bytes.size() - result.taken > MaxHeadBytes);
    if (tooLarge) {
        result.status = Status::TooLarge;
        return result;
    }
    // Empty input never enters the loop and arrives here without an error code.
    if (ec == http::error::need_more || (!ec && !parser.is_header_done())) {
        result.status = Status::NeedMore;
        return result;
    }
    if (ec) {
        m_error = QString::fromStdString(ec.message());
        result.status = Status::Malformed;
        return result;
    }

    const auto &message = parser.get();
    // A coding other than chunked last: where the body ends cannot be told.
    if (message.find(http::field::transfer_encoding) != message.end() && !parser.chunked()) {
        m_error = QStringLiteral("bad Transfer-Encoding");
        result.status = Status::Malformed;
        return result;
    }
    // Two names for what is asked for, of which a proxy in front may take the other; and
    // HTTP/1.1 always names one.
    const std::size_t hosts = message.count(http::field::host);
    if (hosts > 1 || (hosts == 0 && message.version() >= 11)) {
        m_error = hosts > 1 ? QStringLiteral("more than one Host") : QStringLiteral("no Host");
        result.status = Status::Malformed;
        return result;
    }
    HttpRequest &r = m_request;
    r = HttpRequest();
    // The message's strings lie in the parser, which take() destroys, so they are copied.
    r.method = QByteArray(message.method_string().data(), static_cast<qsizetype>(message.method_string().size()));
    r.target = QByteArray(message.target().data(), static_cast<qsizetype>(message.target().size()));
    const QUrl url = QUrl::fromEncoded(r.target);
    r.path = url.path();
    r.query = QUrlQuery(url);
    r.version = static_cast<int>(message.version());
    r.keepAlive = parser.keep_alive();
    const auto length = parser.content_length();
    // "Content-Length: 0" counts as no body, so the connection need not close on its account.
    r.hasBody = parser.chunked() || (length && *length > 0);
    // HttpRequest::header() compares names exactly and relies on the lower case made here.
    for (const auto &field : message)
        r.headers.append({QByteArray(field.name_string().data(), static_cast<qsizetype>(field.name_string().size())).toLower(),
                          QByteArray(field.value().data(), static_cast<qsizetype>(field.value().size()))});
    result.status = Status::Complete;
    return result;
}

HttpRequest HttpRequestReader::take()
{
    m_parser->renew();
    m_taken = 0;
    m_error.clear();
    return std::exchange(m_request, HttpRequest());
}
