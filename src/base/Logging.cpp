/*
 * Defines the logging categories, each silent below warnings unless logging rules change that.
 */
#include "Logging.h"

Q_LOGGING_CATEGORY(lcSerial, "daverur.serial", QtWarningMsg)
Q_LOGGING_CATEGORY(lcMonitor, "daverur.monitor", QtWarningMsg)
Q_LOGGING_CATEGORY(lcCapture, "daverur.capture", QtWarningMsg)
Q_LOGGING_CATEGORY(lcSession, "daverur.session", QtWarningMsg)
