#include "message_box.h"

#include <QMessageBox>

#include "string_table.h"

namespace tessun {
namespace {

// What answers in place of the box, given also the text the box would show.
using TextResponder = std::function<int(int stringId, unsigned style, const QString& text)>;

TextResponder& Responder() {
    static TextResponder responder;
    return responder;
}

struct ButtonSet {
    unsigned style;
    std::vector<std::pair<QMessageBox::StandardButton, int>> buttons;  // in display order
};

// The button sets a style's low nibble names.
const ButtonSet kButtonSets[] = {
    {MbOk, {{QMessageBox::Ok, IdOk}}},
    {MbOkCancel, {{QMessageBox::Ok, IdOk}, {QMessageBox::Cancel, IdCancel}}},
    {MbYesNoCancel, {{QMessageBox::Yes, IdYes}, {QMessageBox::No, IdNo}, {QMessageBox::Cancel, IdCancel}}},
    {MbYesNo, {{QMessageBox::Yes, IdYes}, {QMessageBox::No, IdNo}}},
};

const ButtonSet& ButtonsOf(unsigned style) {
    for (const auto& set : kButtonSets)
        if (set.style == (style & 0xF)) return set;
    return kButtonSets[0];
}

QMessageBox::Icon IconOf(unsigned style) {
    switch (style & 0xF0) {
    case MbIconStop: return QMessageBox::Critical;
    case MbIconQuestion: return QMessageBox::Question;
    case MbIconExclamation: return QMessageBox::Warning;
    case MbIconInformation: return QMessageBox::Information;
    default: break;
    }
    const unsigned buttons = style & 0xF;
    return buttons == MbYesNo || buttons == MbYesNoCancel ? QMessageBox::Question : QMessageBox::Warning;
}

// The box with this text.
int ShowText(int stringId, unsigned style, const QString& text) {
    if (Responder()) return Responder()(stringId, style, text);
    const ButtonSet& set = ButtonsOf(style);
    QMessageBox box(IconOf(style), LoadQString(kStringAppTitle), text);
    for (const auto& [button, answer] : set.buttons) box.addButton(button);
    const size_t defaultIndex = (style >> 8) & 0xF;
    box.setDefaultButton(set.buttons[defaultIndex < set.buttons.size() ? defaultIndex : 0].first);
    const int clicked = box.exec();
    for (const auto& [button, answer] : set.buttons)
        if (clicked == button) return answer;
    // Closed without a button: the box's escape answer.
    return set.buttons.back().second;
}

}  // namespace

int ShowMessage(int stringId, unsigned style) { return ShowText(stringId, style, LoadQString(stringId)); }

int ShowMessage(int stringId, unsigned style, const QString& argument) {
    return ShowText(stringId, style, LoadQString(stringId).arg(argument));
}

void SetMessageResponder(MessageResponder responder) {
    if (!responder) {
        Responder() = {};
        return;
    }
    Responder() = [responder = std::move(responder)](int stringId, unsigned style, const QString&) {
        return responder(stringId, style);
    };
}

ScriptedMessages::ScriptedMessages(std::deque<int> answers) : answers_(std::move(answers)) {
    Responder() = [this](int stringId, unsigned style, const QString& text) {
        asked_.emplace_back(stringId, style);
        texts_.push_back(text);
        if (whileOpen) whileOpen(stringId);
        if (answers_.empty()) return ButtonsOf(style).buttons.front().second;
        const int answer = answers_.front();
        answers_.pop_front();
        return answer;
    };
}

ScriptedMessages::~ScriptedMessages() { SetMessageResponder({}); }

std::vector<int> ScriptedMessages::AskedIds() const {
    std::vector<int> ids;
    for (const auto& [id, style] : asked_) ids.push_back(id);
    return ids;
}

}  // namespace tessun
