// CGraphTab: a history graph page (template 129): mode buttons, file button, fetch progress.
#pragma once

#include "views/graph.h"

namespace tessun {

class CGraphTab : public CGraph {
    Q_OBJECT
public:
    CGraphTab(int graphKind, int fileDisplay, MeterSet* meters, ProfileStore* store, QWidget* parent);

    void RefreshPage(int reload) override;
    void OnModeButton();
    // Saves the page's ring as a CSV file, or on the file-display page reads one.
    void OnFileButton();

private:
    void SaveFile();
    void ReadFile();
};

}  // namespace tessun
