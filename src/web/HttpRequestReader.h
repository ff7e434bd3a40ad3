#pragma once

#include "HttpRequest.h"

#include <QByteArrayView>

#include <memory>

// Reads request heads from the bytes of one connection, one request at a time, by the
// strict rules of HTTP/1.1 (Boost.Beast's parser): a Content-Length that is not one
// plain number, two that differ, or one beside a Transfer-Encoding make the request
// malformed, as do a Transfer-Encoding whose last coding is not chunked (the body's end
// could not be told), a second Host and, in HTTP/1.1, none. Request line and headers
// together may take MaxHeadBytes.
class HttpRequestReader {
public:
    static constexpr qsizetype MaxHeadBytes = 16 * 1024;

    enum class Status {
        NeedMore, // the head is not complete yet: feed the rest (the bytes not taken, and more)
        Complete, // request() is the head; what follows it was not taken
        TooLarge, // the head is larger than MaxHeadBytes
        Malformed,
    };
    struct Result {
        Status status = Status::NeedMore;
        qsizetype taken = 0; // bytes of the input that belong to the head
    };

    HttpRequestReader();
    ~HttpRequestReader();
    HttpRequestReader(const HttpRequestReader &) = delete;
    HttpRequestReader &operator=(const HttpRequestReader &) = delete;

    // Bytes not taken by an earlier call must come again at the start of the next input.
    Result feed(QByteArrayView bytes);
    // After Complete: the head; the reader is ready for the next request.
    HttpRequest take();
    // After Malformed: what was wrong, for the client.
    const QString &error() const { return m_error; }

private:
    struct Parser;
    std::unique_ptr<Parser> m_parser;
    HttpRequest m_request;
    QString m_error;
    qsizetype m_taken = 0; // of the head being read, by earlier calls
};
