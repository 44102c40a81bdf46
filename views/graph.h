// CGraph: the common graph page (time window, scale, axes, drawing, scrolling).
#pragma once

#include <QBrush>
#include <QWidget>
#include <cstdint>
#include <map>

#include "views/graph_model.h"
#include "views/graph_paint.h"
#include "meterlink/meters.h"

class QPainter;
class QScrollBar;

namespace tessun {

class CGraph : public QWidget {
    Q_OBJECT
public:
    CGraph(int templateId, MeterSet* meters, ProfileStore* store, QWidget* parent);
    ~CGraph() override;

    int32_t graphKind = 0;    // 0 seconds, 1 minutes, 2 hours, 3 days, 4 no data yet
    int32_t fileDisplay = 0;  // 1 on the file-display page
    GraphModel model;         // the window, its series and its scale

    // Rebuilds everything shown from the record; reload 1 puts the window on the newest data.
    virtual void RefreshPage(int reload);

    // Moves the window as the scroll bar asks; thumb is the position of a thumb request.
    void OnHScroll(ScrollCode code, int32_t thumb);
    // Paints an owner-drawn control of the page (the graph area here).
    virtual void OnDrawItem(int controlId, QPainter& painter, const QRect& rect);

    // The control of the template with this id, or null.
    QWidget* Control(int controlId) const;
    // The record the page shows: the file-display record or the selected meter (may be null).
    const CTessun* Record() const;

protected:
    bool event(QEvent* event) override;            // OnShowWindow
    void paintEvent(QPaintEvent* event) override;  // the dialog background of OnCtlColor

    // The string of the page's tab caption, which names its graph; 0 for none.
    int CaptionString() const;
    PlotMode SelectedMode() const;
    bool Cumulative() const;

    MeterSet* meters_ = nullptr;
    ProfileStore* store_ = nullptr;
    QBrush barBrush;

private:
    void ShowView(const GraphView& view);
    // The graph area's shapes for this size; true when they differ from those last painted.
    bool ShapeGraphArea(QSize size);
    void OnScrollAction(int action);

    std::map<int, QWidget*> controls_;
    QScrollBar* scrollBar_ = nullptr;
    GraphShapes graphShapes_;  // what the graph area shows
    QSize graphShapesSize_;    // the size they were computed for
};

}  // namespace tessun
