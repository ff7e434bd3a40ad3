#include "FrameAssembler.h"

#include "ExchangeVocabulary.h"

namespace {

quint8 at(const QByteArray &bytes, qsizetype i)
{
    return static_cast<quint8>(bytes.at(i));
}

// Every event message begins with these two bytes.
constexpr char MessageStart[] = {char(Ordel::MoreFramesFollow), char(Ordel::EventMark)};

} // namespace

FrameAssembler::Output FrameAssembler::feed(QByteArrayView bytes)
{
    Output out;
    feed(bytes, out);
    return out;
}

void FrameAssembler::reset()
{
    m_pending.clear();
    m_start = 0;
    m_trailerMayFollow = false;
}

void FrameAssembler::skip(qsizetype count, Output &out)
{
    m_start += count;
    out.noiseBytes += static_cast<int>(count);
    m_noiseTotal += count;
}

// A message at m_start, which holds 03 DD.
FrameAssembler::Step FrameAssembler::tryMessage(Output &out)
{
    const qsizetype available = m_pending.size() - m_start;
    if (available < Ordel::FrameSize)
        return Step::NeedMore;
    const int type = at(m_pending, m_start + 2);
    const int parameter = at(m_pending, m_start + 3);
    if (!Ordel::carriesData(type)) {
        out.events.push_back({type, parameter, 0, 0, m_pending.mid(m_start, Ordel::FrameSize)});
        m_start += Ordel::FrameSize;
        m_trailerMayFollow = true;
        return Step::Emitted;
    }
    // The data frame's first byte already tells whether it is one.
    if (available > Ordel::FrameSize && !Ordel::isLastFrameHeader(at(m_pending, m_start + Ordel::FrameSize)))
        return Step::Broken;
    if (available < 2 * Ordel::FrameSize)
        return Step::NeedMore;
    const qsizetype data = m_start + Ordel::FrameSize;
    out.events.push_back({type, parameter, at(m_pending, data + 1), at(m_pending, data + 2),
                          m_pending.mid(m_start, 2 * Ordel::FrameSize)});
    m_start += 2 * Ordel::FrameSize;
    return Step::Emitted;
}

void FrameAssembler::feed(QByteArrayView bytes, Output &out)
{
    m_fedTotal += bytes.size();
    m_pending.append(bytes);
    for (;;) {
        const qsizetype available = m_pending.size() - m_start;
        if (available <= 0)
            break;
        if (m_trailerMayFollow) {
            if (!Ordel::isLastFrameHeader(at(m_pending, m_start))) {
                m_trailerMayFollow = false;
                continue;
            }
            if (available < Ordel::FrameSize)
                break;
            m_start += Ordel::FrameSize;
            m_trailerMayFollow = false;
            continue;
        }
        // In step, a message starts right here; after noise, at the next 03 DD.
        const qsizetype found = m_pending.indexOf(QByteArrayView(MessageStart, sizeof MessageStart), m_start);
        if (found < 0) {
            // A last 03 may be the first half of the next mark.
            const bool keepLast = at(m_pending, m_pending.size() - 1) == Ordel::MoreFramesFollow;
            skip(available - (keepLast ? 1 : 0), out);
            break;
        }
        if (found > m_start)
            skip(found - m_start, out);
        const Step step = tryMessage(out);
        if (step == Step::NeedMore)
            break;
        if (step == Step::Broken) {
            // The header may itself have been noise: look again from its second byte, so
            // a real message inside it is still found.
            ++out.brokenMessages;
            ++m_brokenTotal;
            skip(1, out);
        }
    }
    // Keep only what is still needed.
    if (m_start > 0) {
        m_pending.remove(0, m_start);
        m_start = 0;
    }
}
