#pragma once

#include <QIcon>
#include <QPixmap>

// The program's pictures, drawn in code so the program ships no image files.
namespace Pictures {

QPixmap phoneOnHook();  // 32 x 32: desk telephone, handset resting on its cradle
QPixmap phoneOffHook(); // 32 x 32: the same telephone with its handset lifted
QIcon windowIcon();     // 32 x 32 and 16 x 16

} // namespace Pictures
