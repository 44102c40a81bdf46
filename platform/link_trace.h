// The link trace in the Qt logging category "tessun.link", off by default. Turned on with
// QT_LOGGING_RULES="tessun.link.debug=true", it writes one line per frame and connection step:
//   <monotonic seconds.milliseconds> <meter address> <what> [<why>] [<hex bytes>]
#pragma once

#include <QLoggingCategory>

#include "meterlink/ports.h"

namespace tessun {

Q_DECLARE_LOGGING_CATEGORY(linkTraceCategory)

class CategoryLinkTrace final : public LinkTrace {
public:
    bool Enabled() const override;
    void Sent(const std::string& meter, std::span<const uint8_t> frame) override;
    void Received(const std::string& meter, std::span<const uint8_t> frame) override;
    void Dropped(const std::string& meter, std::span<const uint8_t> bytes, FrameDrop why) override;
    void Skipped(const std::string& meter, std::span<const uint8_t> bytes) override;
    void Step(const std::string& meter, LinkStep step) override;
};

}  // namespace tessun
