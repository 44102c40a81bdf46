// Colours shared by the whole program.
#pragma once

#include <QColor>

namespace tessun {

// The application background: page backgrounds, static controls and empty picture frames.
inline const QColor kAppBackground{255, 224, 80};

}  // namespace tessun
