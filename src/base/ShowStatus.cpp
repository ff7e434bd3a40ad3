/*
 * Discards the status text and both numbers it is given.
 */
#include "ShowStatus.h"

void ShowStatus(const QString &, int, int) {}
