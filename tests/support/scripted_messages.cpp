/*
 * Answers message boxes from a queue, through a responder that the constructor installs and the
 * destructor removes, and records each box before answering.
 */
#include "tests/support/scripted_messages.h"

#include "platform/message_box_hook.h"

namespace tessun::test {

ScriptedMessages::ScriptedMessages(std::deque<int> answers) : answers_(std::move(answers)) {
    SetMessageResponder([this](int stringId, unsigned style, const QString& text) {
        asked_.emplace_back(stringId, style);
        texts_.push_back(text);
        // Runs before the queue is read, so whileOpen can still push the answer to this very box.
        if (whileOpen) whileOpen(stringId);
        if (answers_.empty()) return FirstButtonAnswer(style);
        const int answer = answers_.front();
        answers_.pop_front();
        return answer;
    });
}

ScriptedMessages::~ScriptedMessages() { SetMessageResponder({}); }

std::vector<int> ScriptedMessages::AskedIds() const {
    std::vector<int> ids;
    for (const auto& [id, style] : asked_) ids.push_back(id);
    return ids;
}

}  // namespace tessun::test
