#pragma once

#include "SerialLink.h"

#include <QStringList>

// What a link reported: ports that did not open, routines in which communication failed.
class LinkReports {
public:
    explicit LinkReports(SerialLink &link)
    {
        QObject::connect(&link, &SerialLink::openFailed, &link,
                         [this](const QString &why) { openFailures << why; });
        QObject::connect(&link, &SerialLink::communicationFailed, &link,
                         [this](const QString &routine) { communicationFailures << routine; });
    }
    bool empty() const { return openFailures.isEmpty() && communicationFailures.isEmpty(); }

    QStringList openFailures;
    QStringList communicationFailures;
};
