// A meter's picture: <data folder>/<ADDRESSTEXT>.bmp.
#pragma once

#include <QImage>

#include "tessun.h"

namespace tessun {

// The picture file of the meter as an image; a null image when it is missing or unreadable.
QImage LoadPicture(const CTessun& meter);

}  // namespace tessun
