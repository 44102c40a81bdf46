// The program's one message box: a string-table text in a box titled "Velmor Tessun".
#pragma once

#include <QString>

#include <deque>
#include <functional>
#include <utility>
#include <vector>

namespace tessun {

// Message-box style: buttons in the low nibble, icon in 0xF0, default button in 0xF00.
enum MessageStyle : unsigned {
    MbOk = 0x0,
    MbOkCancel = 0x1,
    MbYesNoCancel = 0x3,
    MbYesNo = 0x4,
    MbIconStop = 0x10,
    MbIconQuestion = 0x20,
    MbIconExclamation = 0x30,
    MbIconInformation = 0x40,
    MbDefaultButton2 = 0x100,
};

// Answers of a message box.
enum MessageAnswer : int {
    IdOk = 1,
    IdCancel = 2,
    IdYes = 6,
    IdNo = 7,
};

// Shows the text of stringId with the buttons and icon of style; returns the answer.
// Without an icon in style, OK boxes show the exclamation icon and Yes/No boxes the question.
int ShowMessage(int stringId, unsigned style);
// The same with the text's %1 replaced by argument (a file's name, for instance).
int ShowMessage(int stringId, unsigned style, const QString& argument);

// Replaces the box while installed (tests); an empty function restores the box.
using MessageResponder = std::function<int(int stringId, unsigned style)>;
void SetMessageResponder(MessageResponder responder);

// A responder for tests: answers from a script, records every box asked, and answers the
// first button of the style once the script is used up.
class ScriptedMessages {
public:
    explicit ScriptedMessages(std::deque<int> answers = {});
    ~ScriptedMessages();
    ScriptedMessages(const ScriptedMessages&) = delete;
    ScriptedMessages& operator=(const ScriptedMessages&) = delete;

    void Push(int answer) { answers_.push_back(answer); }
    const std::vector<std::pair<int, unsigned>>& Asked() const { return asked_; }
    std::vector<int> AskedIds() const;
    // The text of every box asked, as the box would have shown it.
    const std::vector<QString>& AskedTexts() const { return texts_; }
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

}  // namespace tessun
