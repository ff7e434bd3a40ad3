#include "CallIds.h"

QString CallIds::next(int row, const QDateTime &start)
{
    const QString stem = m_site + u':' + start.toString(QStringLiteral("yyyyMMdd'T'HHmmss")) + u':'
                         + QString::number(row + Ordel::FirstExtension);
    // An extension's calls start one after the other: only its last one can share the second.
    const auto r = static_cast<std::size_t>(row);
    if (row < 0 || r >= m_lastStems.size())
        return stem;
    if (stem != m_lastStems[r]) {
        m_lastStems[r] = stem;
        m_sameSecond[r] = 1;
        return stem;
    }
    return stem + u':' + QString::number(++m_sameSecond[r]);
}
