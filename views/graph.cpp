/*
 * Runs a graph page: builds its controls from a dialog template, keeps the model of the visible
 * time window, and shows and paints the result. RefreshPage collects the mode, tariff and record
 * for RefreshGraph, and ShowView puts the returned view into the labels, the scroll bar and the
 * cached shapes. OnDrawItem paints from those shapes. Scrolling moves the window in the model and
 * then refreshes, while a tab change refreshes with reload set to 1.
 */
#include "views/graph.h"

#include <QAbstractButton>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <ctime>
#include <iterator>

#include "platform/app_colors.h"
#include "platform/dialog_template.h"
#include "views/graph_paint.h"
#include "views/owner_drawn.h"
#include "resources/string_table.h"
#include "meterlink/tariff.h"

namespace tessun {

namespace {

constexpr int kGraphArea = 160;
constexpr int kYUnitCaption = 1020;
constexpr int kXUnitCaption = 1021;
constexpr int kWindowCaption = 1036;
constexpr int kScrollBar = 1040;
constexpr int kValueNumbers = 1072;
constexpr int kTimeNumbers = 1080;
constexpr int kCumulativeButton = 1109;

// The tab captions of the pages, by graph kind and for the file-display page.
constexpr int kKindCaptions[] = {kStringTabRealTime, kStringTabHourGraph, kStringTabDayGraph, kStringTabMonthGraph};

struct TemplateRow {
    int id;
    const DialogTemplate* dialog;
};
const TemplateRow kTemplates[] = {{129, &kTemplate129}, {133, &kTemplate133}};

const DialogTemplate* TemplateOf(int id) {
    for (const TemplateRow& row : kTemplates)
        if (row.id == id) return row.dialog;
    return nullptr;
}

// The mode buttons and the quantity each selects.
struct ModeRow {
    int buttonId;
    PlotMode mode;
};
constexpr ModeRow kModes[] = {{1105, PlotMode::Energy}, {1106, PlotMode::Charge}, {1107, PlotMode::Co2}};

// Static controls take the page's colours; buttons, bars and edits keep the style's own.
bool IsStaticKind(ControlKind kind) {
    switch (kind) {
    case ControlKind::Label:
    case ControlKind::Frame:
    case ControlKind::GroupBox:
    case ControlKind::CheckBox:
    case ControlKind::RadioButton: return true;
    default: return false;
    }
}

// The window system's scroll requests, as Qt's slider actions name them.
struct ScrollActionRow {
    int action;
    ScrollCode code;
};
constexpr ScrollActionRow kScrollActions[] = {
    {QAbstractSlider::SliderSingleStepSub, ScrollCode::LineLeft},
    {QAbstractSlider::SliderSingleStepAdd, ScrollCode::LineRight},
    {QAbstractSlider::SliderPageStepSub, ScrollCode::PageLeft},
    {QAbstractSlider::SliderPageStepAdd, ScrollCode::PageRight},
    {QAbstractSlider::SliderMove, ScrollCode::ThumbTrack},
    {QAbstractSlider::SliderToMinimum, ScrollCode::LeftEnd},
    {QAbstractSlider::SliderToMaximum, ScrollCode::RightEnd},
};

// Uses the clock of the file record's ports, and falls back to the system time when the meters,
// the ports or the clock are missing.
int64_t NowOf(const MeterSet* meters) {
    const LinkPorts* ports = meters ? meters->fileRecord.ports : nullptr;
    if (ports && ports->clock) return ports->clock->Now();
    return static_cast<int64_t>(std::time(nullptr));
}

// Does nothing for a null control or one that is not a QLabel, so callers can pass the result of
// Control unchecked.
void SetLabelText(QWidget* control, const std::string& text) {
    if (auto* label = qobject_cast<QLabel*>(control)) label->setText(QString::fromUtf8(text));
}

}  // namespace

CGraph::CGraph(int templateId, MeterSet* meters, ProfileStore* store, QWidget* parent)
    : QWidget(parent), meters_(meters), store_(store) {
    // paintEvent fills the whole page: a label that moves on it repaints the page alone, not
    // the tab control and the window beneath.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // An id without a template leaves controls_ empty. Control then returns null for every id,
    // which the code below tolerates.
    if (const DialogTemplate* dialog = TemplateOf(templateId)) {
        const auto ownerDrawn = [this](const ControlRow& row, QWidget* host) -> QWidget* {
            if (row.kind != ControlKind::OwnerDrawn) return nullptr;
            // The callback goes through the virtual OnDrawItem, so a derived page such as CDataTab
            // paints its own boxes.
            return new COwnerDrawn(
                row.id, [this](int id, QPainter& painter, const QRect& rect) { OnDrawItem(id, painter, rect); }, host);
        };
        controls_ = BuildDialog(*dialog, this, ownerDrawn);
        for (const ControlRow& row : dialog->controls) {
            auto found = controls_.find(row.id);
            if (found == controls_.end() || !IsStaticKind(row.kind)) continue;
            // Starts from the control's present palette so that only the text colour changes.
            QPalette palette = found->second->palette();
            palette.setColor(QPalette::WindowText, Qt::black);
            found->second->setPalette(palette);
        }
    }
    scrollBar_ = qobject_cast<QScrollBar*>(Control(kScrollBar));
    // Qt emits actionTriggered for slider actions but not for setValue, so the setValue calls in
    // ShowView and OnHScroll do not come back here as new scroll requests.
    if (scrollBar_) connect(scrollBar_, &QAbstractSlider::actionTriggered, this, &CGraph::OnScrollAction);

    // OnInitDialog: the bar brush and the window times at the current time.
    barBrush = QBrush(QColor(128, 204, 255));
    model = NewGraphModel(NowOf(meters_));
}

CGraph::~CGraph() = default;

QWidget* CGraph::Control(int controlId) const {
    const auto found = controls_.find(controlId);
    return found == controls_.end() ? nullptr : found->second;
}

// Null when there are no meters or none is selected. The file-display page reads the file record
// whichever meter is selected.
const CTessun* CGraph::Record() const {
    if (!meters_) return nullptr;
    return fileDisplay == 1 ? &meters_->fileRecord : meters_->selected;
}

// Returns 0 when the graph kind is outside the caption table.
int CGraph::CaptionString() const {
    if (fileDisplay == 1) return kStringTabFileDisplay;
    if (graphKind >= 0 && graphKind < static_cast<int32_t>(std::size(kKindCaptions))) return kKindCaptions[graphKind];
    return 0;
}

// The first checked button in table order wins. Power has no row of its own: it is the result when
// no mode button is checked or present.
PlotMode CGraph::SelectedMode() const {
    for (const ModeRow& row : kModes) {
        const auto* button = qobject_cast<const QAbstractButton*>(Control(row.buttonId));
        if (button && button->isChecked()) return row.mode;
    }
    return PlotMode::Power;
}

bool CGraph::Cumulative() const {
    const auto* button = qobject_cast<const QAbstractButton*>(Control(kCumulativeButton));
    return button && button->isChecked();
}

// Reads the buttons and the cached tariff afresh on each call, so a changed mode or price takes
// effect at the next refresh.
void CGraph::RefreshPage(int reload) {
    ScaleInput scale;
    scale.mode = SelectedMode();
    scale.cumulative = Cumulative();
    const Tariff tariff = CachedTariff(store_);
    scale.price = tariff.price;
    scale.co2 = tariff.co2;
    ShowView(RefreshGraph(model, graphKind, reload, Record(), scale));
}

void CGraph::ShowView(const GraphView& view) {
    // The caption and the scroll bar change only with a rebuilt window; other refreshes leave them
    // as they are.
    if (view.windowRebuilt) {
        SetLabelText(Control(kWindowCaption), view.windowCaption);
        if (scrollBar_) {
            // The range must be set before the value: QScrollBar clamps a value to its current
            // range, so a new position beyond the old maximum would be cut.
            scrollBar_->setRange(0, view.scroll.range);
            // The thumb is one page of the range: a day on the 1-day page, whose positions are days.
            scrollBar_->setPageStep(std::max(1, ScrollPage(model, graphKind, false)));
            scrollBar_->setValue(view.scroll.position);
            scrollBar_->setVisible(view.scroll.shown);
        }
    }
    QWidget* area = Control(kGraphArea);
    if (area) {
        const auto* window = qobject_cast<const QLabel*>(Control(kWindowCaption));
        // Read back from the label, because view.windowCaption is applied only when the window was
        // rebuilt.
        const QString shown = window ? window->text() : QString();
        SetAccessibleNameIfChanged(*area, (LoadQString(CaptionString()) + u' ' + shown).trimmed());
    }
    for (int k = 0; k < kAxisNumbers; ++k) {
        const TimeNumber& number = view.timeNumbers[k];
        QWidget* control = Control(kTimeNumbers + k);
        // A number that is not set leaves its label's old text and place. One with a negative bin
        // gets its text but is not moved.
        if (!number.set || !control) continue;
        SetLabelText(control, number.text);
        if (number.bin < 0 || !area) continue;
        // geometry() is in the parent's coordinates, so the graph's own left edge goes into the
        // label position.
        const QRect g = area->geometry();
        const int left = NumberLeft(g.left(), g.width(), model.binCount, number.bin, control->width());
        if (control->x() != left) control->move(left, control->y());
    }
    for (int i = 0; i < kAxisNumbers; ++i) SetLabelText(Control(kValueNumbers + i), view.valueNumbers[i]);
    SetLabelText(Control(kXUnitCaption), model.xUnitCaption);
    SetLabelText(Control(kYUnitCaption), model.yUnitCaption);
    // A refresh that leaves every shape where it was repaints nothing; a page not on screen
    // paints its shapes only once it is shown.
    if (area && ShapeGraphArea(area->size())) area->update();
}

// Recomputes the shapes for this size and returns true only when the shapes or the size differ
// from the cached ones. ShowView uses the result to decide on a repaint; OnDrawItem ignores it,
// being in a repaint already.
bool CGraph::ShapeGraphArea(QSize size) {
    GraphShapes shapes = ComputeShapes(model, graphKind, Cumulative(), size.width(), size.height());
    if (graphShapesSize_ == size && shapes == graphShapes_) return false;
    graphShapes_ = std::move(shapes);
    graphShapesSize_ = size;
    return true;
}

void CGraph::OnDrawItem(int controlId, QPainter& painter, const QRect& rect) {
    if (controlId != kGraphArea) return;
    // The area may have been resized since the last refresh, so the shapes are brought to the size
    // being painted.
    ShapeGraphArea(rect.size());
    painter.save();
    // The shapes are computed from width and height alone, with their origin at the area's corner,
    // so the painter is moved there. save and restore keep the shift from the caller.
    painter.translate(rect.topLeft());
    PaintGraph(painter, graphShapes_, rect.width(), rect.height(), barBrush);
    painter.restore();
}

// Runs only through the connection made in the constructor, so scrollBar_ is not null here. An
// action without a row in the table is passed on as EndScroll.
void CGraph::OnScrollAction(int action) {
    for (const ScrollActionRow& row : kScrollActions)
        if (row.action == action) return OnHScroll(row.code, scrollBar_->sliderPosition());
    OnHScroll(ScrollCode::EndScroll, scrollBar_->sliderPosition());
}

void CGraph::OnHScroll(ScrollCode code, int32_t thumb) {
    if (!scrollBar_) return;
    // Qt signals an action after moving sliderPosition but before changing value. value() is
    // therefore still the position before the step, and ScrollTarget does not count the step
    // twice.
    const int32_t position = scrollBar_->value();
    // The page length is asked for by direction: true for a page to the left, false for everything
    // else, as for the thumb in ShowView.
    const int32_t page = ScrollPage(model, graphKind, code == ScrollCode::PageLeft);
    const int32_t target = ScrollTarget(code, position, scrollBar_->maximum(), page, model.lineStep, thumb);
    // This also sets sliderPosition, which Qt copies into the value after the signal, so the
    // target computed here replaces Qt's own step.
    scrollBar_->setValue(target);
    // The model's window has to move before the refresh, which builds the view from the model.
    MoveWindowTo(model, graphKind, target);
    RefreshPage(0);
}

// Only the page's own showing (a tab change) counts: the show events its window passes on
// when it is restored or shown again leave the window where the user scrolled it.
bool CGraph::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // RefreshPage is virtual, so showing a CDataTab fills its value panel as well as the graph.
    if (event->type() == QEvent::ShowToParent) RefreshPage(1);
    return handled;
}

void CGraph::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // With WA_OpaquePaintEvent Qt does not clear the page first, so any part left unfilled here
    // could show stale pixels.
    painter.fillRect(rect(), kAppBackground);
}

}  // namespace tessun
