#pragma once

#include "OrdelExchange.h"

#include <QByteArray>

// The simulator's bytes as the link sees them. For tests that link the simulator.
inline QByteArray toQBytes(const ordelsim::Bytes &bytes)
{
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}
