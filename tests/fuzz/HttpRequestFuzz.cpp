// The web view's request reader on any bytes a client may send: no crash, no sanitizer
// report, and its promises: it never takes more than it was given nor a head larger than
// its limit, a complete head has a method and a version it speaks, and the same bytes
// read alike however the network cuts them (a head cut off by the end of the bytes may
// be found malformed sooner or later).
//
// The first byte cuts the rest into pieces; the rest is the connection's bytes, read
// request after request as a kept-alive connection would.

#include "HttpRequestReader.h"

#include <QByteArray>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Status = HttpRequestReader::Status;

[[noreturn]] void broken(const char *what)
{
    fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

struct Read {
    Status status;
    QByteArray method;
    QByteArray target;
    qsizetype head = 0; // bytes of the head
    bool operator==(const Read &) const = default;
};

// Every request the bytes hold, up to the first that is not complete.
std::vector<Read> readAll(const QByteArray &bytes, qsizetype piece)
{
    std::vector<Read> reads;
    HttpRequestReader reader;
    QByteArray pending;
    qsizetype at = 0;
    qsizetype head = 0;
    for (;;) {
        const HttpRequestReader::Result result = reader.feed(pending);
        if (result.taken < 0 || result.taken > pending.size())
            broken("took more than it was given");
        head += result.taken;
        pending.remove(0, result.taken);
        if (head > HttpRequestReader::MaxHeadBytes)
            broken("took a head larger than the limit");
        if (result.status == Status::NeedMore) {
            if (pending.size() > HttpRequestReader::MaxHeadBytes)
                broken("waits for more with a whole limit's worth in hand");
            if (at >= bytes.size()) {
                reads.push_back({Status::NeedMore, {}, {}, head});
                return reads;
            }
            pending += bytes.mid(at, piece);
            at += piece;
            continue;
        }
        if (result.status != Status::Complete) {
            reads.push_back({result.status, {}, {}, 0});
            return reads;
        }
        const HttpRequest request = reader.take();
        if (request.method.isEmpty())
            broken("a complete head without a method");
        if (request.version != 10 && request.version != 11)
            broken("a complete head of a version not spoken");
        if (request.version == 11 && request.header("host").isEmpty() && !request.headers.contains({"host", ""}))
            broken("an HTTP/1.1 head without a Host");
        reads.push_back({Status::Complete, request.method, request.target, head});
        head = 0;
        if (reads.size() > 64)
            return reads;
    }
}

// The same requests, in the same order, to the same end; only where the bytes ran out in
// the middle of a head may the reader that saw more at once have found it malformed
// already, where the other still waits for its end.
bool alike(const std::vector<Read> &whole, const std::vector<Read> &cut)
{
    if (whole.size() != cut.size())
        return false;
    for (std::size_t i = 0; i + 1 < whole.size(); ++i)
        if (!(whole[i] == cut[i]))
            return false;
    const Read &a = whole.back();
    const Read &b = cut.back();
    const auto earlyMalformed = [](const Read &x, const Read &y) {
        return x.status == Status::Malformed && y.status == Status::NeedMore;
    };
    // How much of an unfinished head is taken so far is the parser's affair.
    const bool bothWaiting = a.status == Status::NeedMore && b.status == Status::NeedMore;
    return a == b || bothWaiting || earlyMalformed(a, b) || earlyMalformed(b, a);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const qsizetype piece = 1 + data[0] % 97;
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), static_cast<qsizetype>(size - 1));
    const std::vector<Read> whole = readAll(bytes, bytes.size() + 1);
    const std::vector<Read> cut = readAll(bytes, piece);
    if (!alike(whole, cut)) {
        for (const auto *reads : {&whole, &cut})
            for (const Read &r : *reads)
                fprintf(stderr, "%s: status %d, %s %s, head %lld\n", reads == &whole ? "whole" : "cut",
                        static_cast<int>(r.status), r.method.constData(), r.target.constData(),
                        static_cast<long long>(r.head));
        broken("the same bytes read differently when cut into pieces");
    }
    return 0;
}
