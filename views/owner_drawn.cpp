#include "views/owner_drawn.h"

#include <QPainter>

namespace tessun {

COwnerDrawn::COwnerDrawn(int controlId, DrawItem draw, QWidget* parent)
    : QWidget(parent), controlId_(controlId), draw_(std::move(draw)) {
    // The page paints every pixel, so nothing needs erasing first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void COwnerDrawn::SetText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    update();
}

void COwnerDrawn::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (draw_) draw_(controlId_, painter, rect());
}

void SetAccessibleNameIfChanged(QWidget& widget, const QString& name) {
    if (widget.accessibleName() != name) widget.setAccessibleName(name);
}

}  // namespace tessun
