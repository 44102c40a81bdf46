/*
 * Runs a history graph page with its mode buttons, its file button and the display of a running
 * fetch. Mode buttons just trigger a refresh, which the base class does before the page updates
 * its own controls. The file button saves the selected meter's data as CSV, or on the file-display
 * page reads a CSV file into the shared file record and shows it.
 */
#include "views/graph_tab.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <filesystem>

#include "views/csv.h"
#include "views/csv_dialogs.h"
#include "platform/message_box.h"
#include "views/page_state.h"
#include "resources/string_table.h"

namespace tessun {

namespace {

// Control ids must agree with the template the constructor hands to the base class.
constexpr int kEnergyButton = 1105;
constexpr int kIntervalButton = 1108;
constexpr int kFileButton = 1011;
constexpr int kFetchProgress = 1101;
constexpr int kFetchLabel = 1102;
constexpr int kModeButtons[] = {1105, 1106, 1107, 1108, 1109};

// What saving means on each history page: its tab caption (part of the default name)
// and the question after the file was written.
struct SavePageRow {
    int32_t kind;
    int tabCaption;
    int savedQuestion;
};
// Kinds not listed here cannot be saved; the save then ends without a message.
constexpr SavePageRow kSavePages[] = {{1, kStringTabHourGraph, kStringHourCsvSavedAskOpen}, {2, kStringTabDayGraph, kStringDayCsvSavedAskOpen}, {3, kStringTabMonthGraph, kStringMonthCsvSavedAskOpen}};

const SavePageRow* SavePageOf(int32_t kind) {
    for (const SavePageRow& row : kSavePages)
        if (row.kind == kind) return &row;
    return nullptr;
}

// Encodes the name as the bytes used for file names, so that names beyond ASCII survive the change
// of path type.
std::filesystem::path LocalPath(const QString& path) { return std::filesystem::path(QFile::encodeName(path).toStdString()); }

// The cast gives null for a missing control or one that is no button, which is then left alone.
void Check(QWidget* control) {
    if (auto* button = qobject_cast<QAbstractButton*>(control)) button->setChecked(true);
}

}  // namespace

// The page starts with energy per interval. Checking a button in code does not emit clicked, so
// these defaults start no refresh, and the handlers run only on real clicks.
CGraphTab::CGraphTab(int kind, int fileDisplayFlag, MeterSet* meters, ProfileStore* store, QWidget* parent)
    : CGraph(129, meters, store, parent) {
    graphKind = kind;
    fileDisplay = fileDisplayFlag;
    Check(Control(kEnergyButton));
    Check(Control(kIntervalButton));
    for (const int id : kModeButtons)
        if (auto* button = qobject_cast<QAbstractButton*>(Control(id)))
            connect(button, &QAbstractButton::clicked, this, &CGraphTab::OnModeButton);
    if (auto* button = qobject_cast<QAbstractButton*>(Control(kFileButton)))
        connect(button, &QAbstractButton::clicked, this, &CGraphTab::OnFileButton);
}

void CGraphTab::RefreshPage(int reload) {
    CGraph::RefreshPage(reload);
    auto* button = qobject_cast<QAbstractButton*>(Control(kFileButton));
    if (button) button->setText(LoadQString(fileDisplay == 1 ? kStringSelectFile : kStringSaveFile));

    // The file-display page passes no meter, as its data comes from a file.
    const CTessun* meter = fileDisplay == 1 || !meters_ ? nullptr : meters_->selected;
    const FetchView fetch = FetchStateOf(graphKind, fileDisplay, meter);
    auto* progress = qobject_cast<QProgressBar*>(Control(kFetchProgress));
    // Range and position are set before the bar is made visible, so it does not appear with old
    // values.
    if (progress && fetch.progressShown) {
        progress->setRange(0, fetch.range);
        progress->setValue(fetch.position);
    }
    if (progress) progress->setVisible(fetch.progressShown);
    if (QWidget* label = Control(kFetchLabel)) label->setVisible(fetch.progressShown);
    if (button) button->setEnabled(fetch.buttonEnabled);
}

// Reload 0 keeps the window where the user scrolled it, while the new mode takes effect.
void CGraphTab::OnModeButton() { RefreshPage(0); }

void CGraphTab::OnFileButton() {
    if (fileDisplay == 1)
        ReadFile();
    else
        SaveFile();
}

// Needs a page kind that can be saved and a selected meter. Cancelling the file dialog gives an
// empty path and ends quietly, and the offer to open the file comes only after it was written.
void CGraphTab::SaveFile() {
    const SavePageRow* page = SavePageOf(graphKind);
    const CTessun* meter = meters_ ? meters_->selected : nullptr;
    if (!page || !meter) return;
    const QString folder = DocumentsFolder();
    const std::string name = DefaultCsvName(meter->Name(), LoadString(page->tabCaption), LocalPath(folder));
    const QString path = CsvDesktopHooks().chooseFile(this, true, folder, QString::fromUtf8(name));
    if (path.isEmpty()) return;
    const QString shownPath = QDir::toNativeSeparators(path);
    if (!WriteCsvFile(LocalPath(path), CsvText(*meter, graphKind))) {
        ShowMessage(kStringCsvNotSaved, MbOk | MbIconExclamation, shownPath);
        return;
    }
    if (ShowMessage(page->savedQuestion, MbYesNo) != IdYes) return;
    if (!CsvDesktopHooks().openFile(path)) ShowMessage(kStringCsvNotOpened, MbOk | MbIconExclamation, shownPath);
}

// The reader gets the shared file record itself to fill. A file that cannot be opened ends here
// with the page not refreshed, but a rejected one goes on to the refresh after its message.
void CGraphTab::ReadFile() {
    if (!meters_) return;
    const QString path = CsvDesktopHooks().chooseFile(this, false, DocumentsFolder(), QString());
    if (path.isEmpty()) return;
    const CsvReadResult result = ReadCsvFile(LocalPath(path), meters_->fileRecord);
    if (result.status == CsvReadStatus::CannotOpen) {
        ShowMessage(kStringCannotOpenFile, MbOk | MbIconExclamation);
        return;
    }
    if (result.status == CsvReadStatus::Rejected) ShowMessage(kStringNotEnergyCsv, MbOk | MbIconExclamation);
    // A negative kind means the reader named none, so the page keeps its own. The kind must be set
    // before the refresh, which picks its window by it.
    if (result.kind >= 0) graphKind = result.kind;
    // Reload 1 shows the newest data of the file, as the old window position belongs to what was
    // shown before.
    RefreshPage(1);
}

}  // namespace tessun
