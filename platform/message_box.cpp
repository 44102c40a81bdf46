/*
 * Shows a string-table text in a modal box and translates the clicked button into the program's
 * own answer number. The style word is split by masks: one table row gives the buttons and their
 * answers, a switch gives the icon. An installed responder is asked first and then no box is
 * built. Responder and box receive the same finished text.
 */
#include "platform/message_box.h"

#include <QMessageBox>

#include <utility>
#include <vector>

#include "platform/message_box_hook.h"
#include "resources/string_table.h"

namespace tessun {
namespace {

// A function-local static is built at first use, so a responder can be installed at any point of
// start-up.
MessageResponder& Responder() {
    static MessageResponder responder;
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

// A low nibble that no row names falls back to the first row, a lone OK.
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

}  // namespace

int ShowMessage(int stringId, unsigned style) { return ShowMessage(stringId, style, QString()); }

int ShowMessage(int stringId, unsigned style, const QString& argument) {
    // An empty argument skips arg(), which would log a warning for a text that has no place
    // marker.
    const QString text = argument.isEmpty() ? LoadQString(stringId) : LoadQString(stringId).arg(argument);
    if (Responder()) return Responder()(stringId, style, text);
    const ButtonSet& set = ButtonsOf(style);
    QMessageBox box(IconOf(style), LoadQString(kStringAppTitle), text);
    // The texts are plain; a file name with "<" in it is shown as it is.
    box.setTextFormat(Qt::PlainText);
    for (const auto& [button, answer] : set.buttons) box.addButton(button);
    // The nibble counts buttons from zero in display order: MbYesNo | MbDefaultButton2 is 0x104,
    // giving 1, the No button. An index past the set's end selects the first button.
    const size_t defaultIndex = (style >> 8) & 0xF;
    box.setDefaultButton(set.buttons[defaultIndex < set.buttons.size() ? defaultIndex : 0].first);
    // For standard buttons exec returns the StandardButton value, which the loop below maps back
    // to its answer.
    const int clicked = box.exec();
    for (const auto& [button, answer] : set.buttons)
        if (clicked == button) return answer;
    // Closed without a button: the box's escape answer.
    return set.buttons.back().second;
}

void SetMessageResponder(MessageResponder responder) { Responder() = std::move(responder); }

int FirstButtonAnswer(unsigned style) { return ButtonsOf(style).buttons.front().second; }

}  // namespace tessun
