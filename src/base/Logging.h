#pragma once

#include <QLoggingCategory>

// Detail for whoever needs it, off by default: QT_LOGGING_RULES="daverur.*.debug=true"
// (or one of the categories) switches it on.
Q_DECLARE_LOGGING_CATEGORY(lcSerial)
Q_DECLARE_LOGGING_CATEGORY(lcMonitor)
Q_DECLARE_LOGGING_CATEGORY(lcCapture)
Q_DECLARE_LOGGING_CATEGORY(lcSession)
