// The message boxes of a test: answered from a script, every box asked recorded, and the first
// button of the style answered once the script is used up. Installed while the object lives.
#pragma once

#include <deque>
#include <functional>
#include <utility>
#include <vector>

#include <QString>

namespace tessun::test {

class ScriptedMessages {
public:
    explicit ScriptedMessages(std::deque<int> answers = {});
    ~ScriptedMessages();
    ScriptedMessages(const ScriptedMessages&) = delete;
    ScriptedMessages& operator=(const ScriptedMessages&) = delete;

    void Push(int answer) { answers_.push_back(answer); }
    const std::vector<std::pair<int, unsigned>>& Asked() const { return asked_; }
    std::vector<int> AskedIds() const;
    // The texts of the boxes asked, in the same order.
    const std::vector<QString>& Texts() const { return texts_; }
    void Clear() {
        asked_.clear();
        texts_.clear();
    }
    // Called inside each box, before it answers (a test can run the event loop there).
    std::function<void(int stringId)> whileOpen;

private:
    std::deque<int> answers_;
    std::vector<std::pair<int, unsigned>> asked_;
    std::vector<QString> texts_;
};

}  // namespace tessun::test
