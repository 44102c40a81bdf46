// A tree widget for a flat list (top-level rows only, no branches, no alternating rows) that
// paints its rows itself: Qt's tree paint asks the window system where the pointer is on every
// paint, for a branch hover this list never shows, and on X that is a round trip each time.
#pragma once

#include <QTreeWidget>

namespace tessun {

class FlatTreeWidget : public QTreeWidget {
    Q_OBJECT
public:
    explicit FlatTreeWidget(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // One row as the tree view draws it, its columns left to right (visual indices) only.
    void PaintRow(QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index, int left,
                  int right) const;
};

}  // namespace tessun
