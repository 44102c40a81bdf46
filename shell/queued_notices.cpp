#include "queued_notices.h"

#include <QMetaObject>

namespace tessun {

void QueuedNotices::PostNotice(int stringId, unsigned style) {
    QMetaObject::invokeMethod(this, [this, stringId, style] { emit notice(stringId, style); },
                              Qt::QueuedConnection);
}

}  // namespace tessun
