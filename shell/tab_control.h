// The main window's tab control: a strip of fixed-width tabs drawn by the window, the
// current one on the application background, over a framed display area for the pages.
#pragma once

#include <QTabBar>
#include <QWidget>

namespace tessun {

class DrawnTabBar : public QTabBar {
    Q_OBJECT
public:
    using QTabBar::QTabBar;

protected:
    QSize tabSizeHint(int index) const override;
    void paintEvent(QPaintEvent* event) override;
};

class TabControl : public QWidget {
    Q_OBJECT
public:
    explicit TabControl(QWidget* parent = nullptr);

    int InsertItem(const QString& text);
    int GetCurSel() const { return bar_->currentIndex(); }
    void SetCurSel(int index);
    // The area the pages cover, in the parent's coordinates.
    QRect DisplayRect() const;
    QTabBar* Bar() const { return bar_; }

signals:
    void selectionChanged(int index);  // the user chose a tab

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    DrawnTabBar* bar_;
    bool settingSelection_ = false;
};

}  // namespace tessun
