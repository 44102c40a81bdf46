// A notice sink that keeps every notice posted, in order.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "meterlink/ports.h"

namespace tessun::test {

class NoticeLog : public NoticeSink {
public:
    void PostNotice(int stringId, unsigned style) override { PostNoticeWithArgument(stringId, style, {}); }
    void PostNoticeWithArgument(int stringId, unsigned style, const std::string& argument) override {
        posted.emplace_back(stringId, style);
        arguments.push_back(argument);
    }
    std::vector<int> Ids() const {
        std::vector<int> ids;
        for (const auto& notice : posted) ids.push_back(notice.first);
        return ids;
    }
    void Clear() {
        posted.clear();
        arguments.clear();
    }

    std::vector<std::pair<int, unsigned>> posted;  // string id and style
    std::vector<std::string> arguments;           // one per notice, empty for none
};

}  // namespace tessun::test
