/*
 * Keeps a text and a control id but leaves all drawing to a callback: SetText only requests a
 * repaint, and paintEvent later runs the callback.
 */
#include "views/owner_drawn.h"

#include <QPaintEvent>
#include <QPainter>

namespace tessun {

COwnerDrawn::COwnerDrawn(int controlId, DrawItem draw, QWidget* parent)
    : QWidget(parent), controlId_(controlId), draw_(std::move(draw)) {
    // The page paints every pixel, so nothing needs erasing first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void COwnerDrawn::SetText(const QString& text, const QRect& area) {
    if (text == text_) return;
    text_ = text;
    if (area.isEmpty())
        update();
    else
        update(area);
}

void COwnerDrawn::paintEvent(QPaintEvent* event) {
    // Stored before the callback runs so that it can consult PaintedArea(); the rectangle it is
    // passed is the whole control.
    paintedArea_ = event->rect();
    QPainter painter(this);
    if (draw_) draw_(controlId_, painter, rect());
}

void SetAccessibleNameIfChanged(QWidget& widget, const QString& name) {
    if (widget.accessibleName() != name) widget.setAccessibleName(name);
}

}  // namespace tessun
