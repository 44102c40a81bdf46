/*
 * Both ways of posting end in one queued call that carries its own QString, so the caller's text
 * need not outlive the post.
 */
#include "shell/queued_notices.h"

#include <QMetaObject>

namespace tessun {

void QueuedNotices::PostNotice(int stringId, unsigned style) { PostNoticeWithArgument(stringId, style, {}); }

void QueuedNotices::PostNoticeWithArgument(int stringId, unsigned style, const std::string& argument) {
    QMetaObject::invokeMethod(
        this, [this, stringId, style, text = QString::fromStdString(argument)] { emit notice(stringId, style, text); },
        Qt::QueuedConnection);
}

}  // namespace tessun
