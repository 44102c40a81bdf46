// An owner-drawn static control: it holds a text and leaves its painting to its page.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>

class QPainter;

namespace tessun {

class COwnerDrawn : public QWidget {
    Q_OBJECT
public:
    using DrawItem = std::function<void(int controlId, QPainter& painter, const QRect& rect)>;
    COwnerDrawn(int controlId, DrawItem draw, QWidget* parent);

    const QString& Text() const { return text_; }
    // area: the part of the control the text is painted in, the only part repainted when the
    // text changes; empty: the whole control.
    void SetText(const QString& text, const QRect& area = QRect());
    // The part of the control being painted, while it paints.
    const QRect& PaintedArea() const { return paintedArea_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int controlId_;
    DrawItem draw_;
    QString text_;
    QRect paintedArea_;
};

// Sets a widget's accessible name only when it differs: each change is announced to screen
// readers, and the pages refresh twice a second.
void SetAccessibleNameIfChanged(QWidget& widget, const QString& name);

}  // namespace tessun
