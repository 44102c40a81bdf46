// The program's one message box: a string-table text in a box titled "Velmor Tessun".
#pragma once

#include <QString>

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
// The same with argument put in for the text's "%1" (a file path).
int ShowMessage(int stringId, unsigned style, const QString& argument);

}  // namespace tessun
