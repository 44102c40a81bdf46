// CDataTab: the real-time page (template 133): the value panel and the 60-second graph.
#pragma once

#include "views/graph.h"

namespace tessun {

class CDataTab : public CGraph {
    Q_OBJECT
public:
    CDataTab(MeterSet* meters, ProfileStore* store, QWidget* parent);

    void RefreshPage(int reload) override;
    void OnDrawItem(int controlId, QPainter& painter, const QRect& rect) override;

    // Formats a value in thousandths of a unit and sets it as the text of the control.
    void SetPrefixedValue(int controlId, double thousandths, const std::string& unit);
};

}  // namespace tessun
