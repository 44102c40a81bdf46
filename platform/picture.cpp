// Loading a meter's picture file.
#include "picture.h"

#include <QString>

namespace tessun {

QImage LoadPicture(const CTessun& meter) {
    std::string path;
    if (!meter.DataPath("bmp", &path)) return QImage();
    return QImage(QString::fromStdString(path));
}

}  // namespace tessun
