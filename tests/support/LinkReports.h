#pragma once

#include "ExchangeLink.h"

#include <QStringList>

// What a link reported: ports that did not open, routines in which communication failed.
class LinkReports {
public:
    explicit LinkReports(ExchangeLink &link)
    {
        QObject::connect(&link, &ExchangeLink::openFailed, &link,
                         [this](const QString &why) { openFailures << why; });
        QObject::connect(&link, &ExchangeLink::communicationFailed, &link,
                         [this](const QString &routine) { communicationFailures << routine; });
    }
    bool empty() const { return openFailures.isEmpty() && communicationFailures.isEmpty(); }

    QStringList openFailures;
    QStringList communicationFailures;
};
