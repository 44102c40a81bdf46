#include "views/data_tab.h"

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

}  // namespace

CDataTab::CDataTab(MeterSet* meters, ProfileStore* store, QWidget* parent) : CGraph(133, meters, store, parent) {}

void CDataTab::SetPrefixedValue(int controlId, double thousandths, const std::string& unit) {
    if (auto* box = qobject_cast<COwnerDrawn*>(Control(controlId)))
        box->SetText(QString::fromUtf8(PrefixedText(thousandths, unit)));
}

void CDataTab::RefreshPage(int reload) {
    const Tariff tariff = CachedTariff(store_);
    const std::array<std::string, 7> texts =
        PanelTexts(meters_ ? meters_->selected : nullptr, tariff.price, tariff.co2);
    for (size_t i = 0; i < kPanelBoxes.size(); ++i) {
        auto* box = qobject_cast<COwnerDrawn*>(Control(kPanelBoxes[i]));
        if (!box) continue;
        const QString text = QString::fromUtf8(texts[i]);
        box->SetText(text);
        // Screen readers read the box as it is painted: its caption, then its value.
        SetAccessibleNameIfChanged(*box, (LoadQString(PanelCaptionString(kPanelBoxes[i])) + u' ' + text).trimmed());
    }
    CGraph::RefreshPage(reload);
}

void CDataTab::OnDrawItem(int controlId, QPainter& painter, const QRect& rect) {
    if (controlId == kGraphArea) return CGraph::OnDrawItem(controlId, painter, rect);
    const auto* box = qobject_cast<const COwnerDrawn*>(Control(controlId));
    QFont bold = font();
    bold.setWeight(QFont::Bold);
    painter.fillRect(rect, kBoxColor);
    painter.setPen(Qt::white);
    painter.setFont(bold);
    const QRect inner = rect.adjusted(kBoxMargin, kBoxMargin, -kBoxMargin, -kBoxMargin);
    const int caption = PanelCaptionString(controlId);
    if (caption != 0) painter.drawText(inner, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, LoadQString(caption));
    if (box) painter.drawText(inner, Qt::AlignRight | Qt::AlignBottom | Qt::TextSingleLine, box->Text());
}

}  // namespace tessun
