// A meter's picture on the settings page: choosing a file, drawing the frame, and the stored
// 64 x 64 BMP file in the data folder, named by the meter's address text.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

#include "platform/picture.h"
#include "meterlink/tessun.h"

namespace tessun {

// The file dialog's filters: first one for every format at once (the dialog opens on it), then
// one a format in the readers' order; BMP is always among them, alone when the list is empty.
QStringList PictureFileFilters(const QList<QByteArray>& formats);
// Every format Qt's image readers support.
QStringList PictureFileFilters();

// The frame's drawing: the picture stretched to size without smoothing, or the background.
QImage FrameDrawing(const QImage& picture, QSize size);
// What is stored: the frame's drawing of the picture scaled to 64 x 64.
QImage StoredPicture(const QImage& picture, QSize frameSize);
// Writes the image as a BMP file, replacing the old one only once it is complete.
bool SavePictureFile(const QImage& image, const QString& path);

}  // namespace tessun
