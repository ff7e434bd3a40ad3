#pragma once

#include "SystemMessages.h"

#include <functional>

class MonitorSession;
class QObject;

// Everything a monitoring session reports that its user is to be told, in one place, so
// that no front end forgets one: each as the system's message, with whether it is news
// the user must acknowledge (the window shows a box that waits) and how grave it is (the
// journal's priority). The end after a failure is not among them: each front end ends in
// its own way.
struct ToldMessage {
    enum class Weight { Notice, Warning, Error };

    SystemMessage message;
    bool acknowledged = false;
    Weight weight = Weight::Notice;
};

void tellSessionReports(MonitorSession &session, QObject *context, const std::function<void(const ToldMessage &)> &tell);
