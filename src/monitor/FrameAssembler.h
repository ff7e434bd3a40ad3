#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <vector>

// One event message as the exchange sent it.
struct ExchangeEvent {
    int type = 0;      // third byte of the header frame
    int parameter = 0; // fourth byte of the header frame
    int v1 = 0;        // second byte of the data frame
    int v2 = 0;        // third byte of the data frame
    QByteArray wire;   // the message's bytes as received, for the dump
    bool operator==(const ExchangeEvent &o) const
    {
        return type == o.type && parameter == o.parameter && v1 == o.v1 && v2 == o.v2;
    }
};

// Turns the bytes of successive reads into event messages. It owns every byte of a
// message that is still incomplete, whichever read its pieces come in, and gets back in
// step after noise: bytes that cannot start or continue a message are passed over up to
// the next 03 DD at any offset, so a stray byte costs at most the message it lands in.
//
// A message is a header frame 03 DD type parameter; for types 2, 4 and 6 a data frame
// follows whose first byte is 80 + n. Other types carry nothing and are reported at
// their header; a last frame that follows them is taken as theirs.
class FrameAssembler {
public:
    struct Output {
        std::vector<ExchangeEvent> events;
        int noiseBytes = 0;      // passed over in this feed
        int brokenMessages = 0;  // headers whose data frame did not follow
    };

    Output feed(QByteArrayView bytes);
    void feed(QByteArrayView bytes, Output &out);

    // Bytes held for a message not yet complete.
    int pendingBytes() const { return static_cast<int>(m_pending.size() - m_start); }
    // The port was opened anew: what was held cannot be continued.
    void reset();

    // Totals since the start, for reports.
    qint64 bytesFed() const { return m_fedTotal; }
    qint64 noiseBytes() const { return m_noiseTotal; }
    qint64 brokenMessages() const { return m_brokenTotal; }

private:
    enum class Step { Emitted, NeedMore, Broken };
    Step tryMessage(Output &out);
    void skip(qsizetype count, Output &out);

    QByteArray m_pending;
    qsizetype m_start = 0; // bytes before it are consumed
    // After a header of a type without data: a last frame that follows belongs to it.
    bool m_trailerMayFollow = false;
    qint64 m_fedTotal = 0;
    qint64 m_noiseTotal = 0;
    qint64 m_brokenTotal = 0;
};
