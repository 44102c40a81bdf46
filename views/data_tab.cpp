#include "views/data_tab.h"

#include <QFontMetrics>
#include <QPainter>

#include "views/owner_drawn.h"
#include "views/page_state.h"
#include "resources/string_table.h"
#include "meterlink/tariff.h"
#include "views/value_formats.h"

namespace tessun {

namespace {

constexpr int kGraphArea = 160;
const QColor kBoxColor{0, 102, 204};
constexpr int kBoxMargin = 5;

QFont BoldFont(const QWidget& page) {
    QFont bold = page.font();
    bold.setWeight(QFont::Bold);
    return bold;
}

// The bands of a box that its caption (top) and its value (bottom) are drawn in, each a line
// with a margin's room on either side for ink past the line.
int BandHeight(const QFont& font) { return QFontMetrics(font).height() + 2 * kBoxMargin; }
QRect CaptionBand(const QRect& box, const QFont& font) { return {box.left(), box.top(), box.width(), BandHeight(font)}; }
QRect ValueBand(const QRect& box, const QFont& font) {
    const int height = BandHeight(font);
    return {box.left(), box.bottom() + 1 - height, box.width(), height};
}

}  // namespace

CDataTab::CDataTab(MeterSet* meters, ProfileStore* store, QWidget* parent) : CGraph(133, meters, store, parent) {}

void CDataTab::SetPrefixedValue(int controlId, double thousandths, const std::string& unit) {
    if (auto* box = qobject_cast<COwnerDrawn*>(Control(controlId)))
        box->SetText(QString::fromUtf8(PrefixedText(thousandths, unit)), ValueBand(box->rect(), BoldFont(*this)));
}

void CDataTab::RefreshPage(int reload) {
    const Tariff tariff = CachedTariff(store_);
    const std::array<std::string, 7> texts =
        PanelTexts(meters_ ? meters_->selected : nullptr, tariff.price, tariff.co2);
    const QFont bold = BoldFont(*this);
    for (size_t i = 0; i < kPanelBoxes.size(); ++i) {
        auto* box = qobject_cast<COwnerDrawn*>(Control(kPanelBoxes[i]));
        if (!box) continue;
        const QString text = QString::fromUtf8(texts[i]);
        // A new value repaints the value's line only: the caption above it stays as it was.
        box->SetText(text, ValueBand(box->rect(), bold));
        // Screen readers read the box as it is painted: its caption, then its value.
        SetAccessibleNameIfChanged(*box, (LoadQString(PanelCaptionString(kPanelBoxes[i])) + u' ' + text).trimmed());
    }
    CGraph::RefreshPage(reload);
}

void CDataTab::OnDrawItem(int controlId, QPainter& painter, const QRect& rect) {
    if (controlId == kGraphArea) return CGraph::OnDrawItem(controlId, painter, rect);
    const auto* box = qobject_cast<const COwnerDrawn*>(Control(controlId));
    const QFont bold = BoldFont(*this);
    painter.fillRect(rect, kBoxColor);
    painter.setPen(Qt::white);
    painter.setFont(bold);
    const QRect inner = rect.adjusted(kBoxMargin, kBoxMargin, -kBoxMargin, -kBoxMargin);
    const int caption = PanelCaptionString(controlId);
    // The caption's text is laid out only when its band is painted.
    const bool captionPainted = !box || box->PaintedArea().intersects(CaptionBand(rect, bold));
    if (caption != 0 && captionPainted)
        painter.drawText(inner, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, LoadQString(caption));
    if (box) painter.drawText(inner, Qt::AlignRight | Qt::AlignBottom | Qt::TextSingleLine, box->Text());
}

}  // namespace tessun
