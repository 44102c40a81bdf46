// Where tests and benchmarks take the place of the message box, so that no box waits for a
// person. The program itself never includes this.
#pragma once

#include <functional>

#include <QString>

namespace tessun {

// Replaces the box while installed; an empty function restores the box. It is given the text
// that the box would show.
using MessageResponder = std::function<int(int stringId, unsigned style, const QString& text)>;
void SetMessageResponder(MessageResponder responder);

// The answer of the first button that a box of this style shows.
int FirstButtonAnswer(unsigned style);

}  // namespace tessun
