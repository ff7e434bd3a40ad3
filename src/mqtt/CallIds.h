#pragma once

#include "ExchangeVocabulary.h"

#include <QDateTime>
#include <QString>
#include <array>

// A call's id: "<site>:<yyyyMMddTHHmmss of the start>:<extension>", with ":<n>" for the
// n-th call that starts in the same second on the same extension. Given in the order the
// capture files hold the calls, so that reading the files again gives each call the id it
// had when it was finished.
class CallIds {
public:
    explicit CallIds(QString site) : m_site(std::move(site)) {}

    QString next(int row, const QDateTime &start);

private:
    QString m_site;
    std::array<QString, Ordel::ExtensionCount> m_lastStems;
    std::array<int, Ordel::ExtensionCount> m_sameSecond{};
};
