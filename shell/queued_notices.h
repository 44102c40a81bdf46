// Notices from the meter link reach the main window through the event loop, never inside
// the call that posts them.
#pragma once

#include <QObject>

#include "meterlink/ports.h"

namespace tessun {

class QueuedNotices : public QObject, public NoticeSink {
    Q_OBJECT
public:
    using QObject::QObject;
    void PostNotice(int stringId, unsigned style) override;
    void PostNoticeWithArgument(int stringId, unsigned style, const std::string& argument) override;

signals:
    // argument: the text for the notice's "%1", empty for none.
    void notice(int stringId, unsigned style, const QString& argument);
};

}  // namespace tessun
