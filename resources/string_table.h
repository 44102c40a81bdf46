// The program's texts by id: every user text is Japanese and is looked up here.
#pragma once

#include <QString>

#include "resources/string_ids.h"

namespace tessun {

// The text of a string id as UTF-8; the empty text for an unknown id.
const char* LoadString(int id);

inline QString LoadQString(int id) { return QString::fromUtf8(LoadString(id)); }

}  // namespace tessun
