// The main window: building it from its template, refreshing its list, buttons and pages, its
// show state and its keys.
#include "shell/tessun_dlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <utility>

#include "shell/app_icon.h"
#include "views/data_tab.h"
#include "platform/dialog_template.h"
#include "views/graph_tab.h"
#include "shell/list_model.h"
#include "platform/message_box.h"
#include "platform/picture.h"
#include "settings/setting.h"
#include "resources/string_table.h"
#include "shell/tab_control.h"

namespace tessun {
namespace {

constexpr int kListId = 1030;
constexpr int kTabsId = 1001;
constexpr int kRepaintDelayMs = 3000;

// The buttons beside the list, in the order of CTessunDlg::buttons_.
constexpr int kButtonIds[] = {kCmdSearch, kCmdStart, kCmdConnect};

// The device list's column headings, in column order.
constexpr int kColumnHeadings[] = {kStringColumnName, kStringColumnState, kStringPower};
constexpr int kNameColumn = 0;
constexpr int kStateColumn = 1;
constexpr int kPowerColumn = 2;
constexpr int kColumnCount = static_cast<int>(std::size(kColumnHeadings));

// Every text the state column shows.
constexpr int kStateTexts[] = {kStringGettingInfo, kStringUpdating, kStringMeasuring, kStringDisconnect,
                               kStringStopMeasuring};
// The widest power of each of the power column's formats, up to 9999 W.
constexpr int32_t kWidestPowers[] = {9999, 99999, 9999999};

// The width that shows each of the texts and the column's heading whole in the list's font,
// with the margin the style leaves on either side of an item's text.
int FittingWidth(const QTreeWidget& list, int column, const QStringList& texts) {
    const QFontMetricsF metrics(list.font());
    const int margin = list.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &list) + 1;
    qreal widest = 0;
    for (const QString& text : texts) widest = std::max(widest, metrics.horizontalAdvance(text));
    return std::max(static_cast<int>(std::ceil(widest)) + 2 * margin, list.header()->sectionSizeHint(column));
}

// The label of template 102, which heads the device list.
QString ListHeading() {
    for (const ControlRow& row : kTemplate102.controls)
        if (row.kind == ControlKind::Label) return QString::fromUtf8(row.text);
    return {};
}

// The row of the listed meter with this address, or -1.
int RowOfAddress(const MeterSet& m, uint64_t address) {
    for (int i = 0; i < m.meterCount; ++i)
        if (address != 0 && m.meters[i].address == address) return i;
    return -1;
}

// The tabs, in order: text id of each.
constexpr int kTabTexts[kTabCount] = {kStringTabRealTime,   kStringTabHourGraph, kStringTabDayGraph,
                                      kStringTabMonthGraph, kStringTabSettings,  kStringTabFileDisplay};

}  // namespace

CTessunDlg::CTessunDlg(const ShellEnv& env, QWidget* parent)
    : QDialog(parent, TemplateWindowFlags(kTemplate102)),
      env_(env),
      poll_(*env.meters, *env.timers, *this, RequestGapMs(env.store)),
      reconnect_(env.store) {
    setWindowIcon(AppIcon());
    tray_ = new Tray(this, env_.timers, kTimerTrayClick,
                     {[this] { BringToFront(); },
                      [this] {
                          ShowWindowNow();
                          BringToFront();
                      },
                      [this](QMenu& menu) { return TrackTrayMenu(menu); }, [this](int command) { OnCommand(command); }});
}

CTessunDlg::~CTessunDlg() = default;

QPushButton* CTessunDlg::Button(int id) const {
    for (size_t i = 0; i < buttons_.size(); ++i)
        if (kButtonIds[i] == id) return buttons_[i];
    return nullptr;
}

QWidget* CTessunDlg::PageWidget(int tab) const {
    if (tab == kSettingsTab) return settingPage_;
    return graphPages_[tab];
}

CGraph* CTessunDlg::CreatePage(int tab, QWidget* parent) {
    MeterSet* meters = env_.meters;
    ProfileStore* store = env_.store;
    if (tab == 0) return new CDataTab(meters, store, parent);
    if (tab == kFileDisplayTab) return new CGraphTab(4, 1, meters, store, parent);
    return new CGraphTab(tab, 0, meters, store, parent);
}

CSetting* CTessunDlg::CreateSettingPage(QWidget* parent) {
    return new CSetting(env_.meters, env_.store, [this] { RefreshMainWindow(0); }, parent);
}

bool CTessunDlg::OnInitDialog() {
    client_ = new QWidget(this);
    const auto controls = BuildDialog(kTemplate102, client_, [](const ControlRow& row, QWidget* parent) -> QWidget* {
        if (row.id == kTabsId) return new TabControl(parent);
        return nullptr;
    });
    setWindowTitle(LoadQString(kStringAppTitle));
    setFont(client_->font());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(client_);
    for (size_t i = 0; i < buttons_.size(); ++i) {
        buttons_[i] = qobject_cast<QPushButton*>(controls.at(kButtonIds[i]));
        buttons_[i]->setAutoDefault(false);
        const int id = kButtonIds[i];
        connect(buttons_[i], &QPushButton::clicked, this, [this, id] { OnCommand(id); });
    }

    // Device list: 64 x 64 images; the state and power columns fit every text they show and the
    // name takes the rest. Beside its image that leaves room for a few characters only, too few
    // for both ends of a name: a name loses its beginning, so that a default name keeps the end
    // of its address and meters can be told apart.
    list_ = qobject_cast<QTreeWidget*>(controls.at(kListId));
    list_->setAccessibleName(ListHeading());
    list_->setIconSize(QSize(kDeviceImageSize, kDeviceImageSize));
    list_->setUniformRowHeights(true);
    list_->setTextElideMode(Qt::ElideLeft);
    list_->setColumnCount(kColumnCount);
    QStringList headings;
    for (const int id : kColumnHeadings) headings << LoadQString(id);
    list_->setHeaderLabels(headings);
    QStringList states;
    for (const int id : kStateTexts) states << LoadQString(id);
    QStringList powers{QStringLiteral("-")};
    for (const int32_t milliwatts : kWidestPowers) powers << QString::fromStdString(WattsText(milliwatts));
    list_->setColumnWidth(kStateColumn, FittingWidth(*list_, kStateColumn, states));
    list_->setColumnWidth(kPowerColumn, FittingWidth(*list_, kPowerColumn, powers));
    list_->header()->setSectionResizeMode(kNameColumn, QHeaderView::Stretch);
    connect(list_, &QTreeWidget::itemSelectionChanged, this, &CTessunDlg::OnSelectionChanged);
    connect(list_, &QTreeWidget::itemPressed, this, &CTessunDlg::OnSelectionChanged);

    // Pages over the tab control's display area: the current one now, the others in the event
    // loop's first turn, once the window has been asked to show.
    tabs_ = qobject_cast<TabControl*>(controls.at(kTabsId));
    for (int tab = 0; tab < kTabCount; ++tab) tabs_->InsertItem(LoadQString(kTabTexts[tab]));
    tabs_->SetCurSel(0);
    connect(tabs_, &TabControl::selectionChanged, this, &CTessunDlg::OnTabChanged);
    QTimer::singleShot(0, this, &CTessunDlg::BuildPages);
    OnTabChanged();
    RefreshMainWindow(1);

    OnTrayAvailability(TrayHosts{});
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), sizeHint());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    buttons_[0]->setEnabled(false);
    if (env_.discover) env_.discover();
    env_.timers->SetHandler([this](int id) { OnTimer(id); });
    poll_.Start();
    return true;
}

bool CTessunDlg::HasTray() const { return tray_->Shown(); }

QMenuBar* CTessunDlg::CommandBar() const { return commandBar_ && !commandBar_->isHidden() ? commandBar_ : nullptr; }

void CTessunDlg::OnTrayAvailability(TrayHosts hosts) {
    tray_->SetHosts(hosts);
    const bool available = HasTray();
    if (!available && !commandBar_) CreateCommandBar();
    if (commandBar_) commandBar_->setHidden(available);
    if (available)
        KillTimer(kTimerTrayWait);
    else if (*env_.showState == kShowHidden && !env_.timers->IsActive(kTimerTrayWait))
        SetTimer(kTimerTrayWait, kTrayWaitMs);
}

void CTessunDlg::OnTrayWait() {
    if (!HasTray() && *env_.showState == kShowHidden) ShowWindowNow();
}

void CTessunDlg::CreateCommandBar() {
    commandBar_ = new QMenuBar(this);
    QMenu* menu = commandBar_->addMenu(QString::fromUtf8(kMenu128.caption));
    FillTrayMenu(*menu);
    connect(menu, &QMenu::triggered, this, [this](QAction* action) { OnCommand(action->data().toInt()); });
    static_cast<QVBoxLayout*>(layout())->setMenuBar(commandBar_);
}

// --- RefreshMainWindow ---

void CTessunDlg::RefreshImages() {
    static const QImage defaultPicture = AppIconImage();  // painted once
    for (int i = 0; i < env_.meters->meterCount; ++i) {
        QImage picture = pictures_.Picture(env_.meters->meters[i]);
        if (picture.isNull()) picture = defaultPicture;
        if (i < static_cast<int>(images_.size()))
            images_[i] = picture;
        else
            images_.push_back(picture);
    }
}

bool CTessunDlg::RefreshRows(bool cells) {
    MeterSet& m = *env_.meters;
    bool rebuilt = false;
    if (list_->topLevelItemCount() > m.meterCount) {
        const QSignalBlocker block(list_);  // deleting rows is not a change of selection
        list_->clear();
        shownCells_.clear();
        rebuilt = true;
    }
    // A search may have moved the selected meter to another row or dropped it: the selection
    // follows the meter by its address, else the default selection below picks anew.
    const bool moved = m.selectedIndex >= 0 && m.selectedIndex < m.meterCount &&
                       m.meters[m.selectedIndex].address != selectedAddress_;
    if (rebuilt || moved || m.selectedIndex >= m.meterCount) {
        m.selectedIndex = -1;
        m.selected = nullptr;
    }
    bool allowed = true;
    for (int i = 0; i < m.meterCount; ++i) {
        const CTessun& meter = m.meters[i];
        QTreeWidgetItem* row = list_->topLevelItem(i);
        if (!row) {
            row = new QTreeWidgetItem();
            list_->addTopLevelItem(row);
            shownCells_.resize(i + 1);
        }
        const QImage& image = images_[i];
        if (row->data(0, Qt::UserRole).value<QImage>() != image) {
            row->setData(0, Qt::UserRole, QVariant::fromValue(image));
            row->setIcon(0, QIcon(QPixmap::fromImage(image)));
        }
        // Only an update that runs holds the buttons: a meter left in update mode without an
        // image can still be disconnected, and the others searched for and connected.
        if (meter.IsConnected() && UpdateInProgress(meter)) allowed = false;
        if (!cells) continue;
        RowCells shown = CellsOf(meter);
        if (shown == shownCells_[i]) continue;
        const QString cells[] = {QString::fromStdString(shown.name), LoadQString(shown.stateId),
                                 QString::fromStdString(shown.power)};
        const QString toolTip = LoadQString(kStringMeterToolTip)
                                    .arg(cells[kNameColumn], QString::fromStdString(meter.AddressText()), cells[kStateColumn]);
        for (int c = 0; c < kColumnCount; ++c) {
            if (row->text(c) != cells[c]) row->setText(c, cells[c]);
            if (row->toolTip(c) != toolTip) row->setToolTip(c, toolTip);
        }
        FixRowHeight(*row);
        shownCells_[i] = std::move(shown);
    }
    if (m.meterCount > 0 && m.selectedIndex < 0) {
        const int row = std::max(0, RowOfAddress(m, selectedAddress_));
        m.selectedIndex = row;
        m.selected = &m.meters[row];
        selectedAddress_ = m.selected->address;
        // Reported as a change of selection: the handler refreshes once more inside.
        list_->setCurrentItem(list_->topLevelItem(row));
    }
    return allowed;
}

// Every row is as high as its picture makes it: held as the cells' size hint, a changed text
// does not lay out the row's texts again to find its height.
void CTessunDlg::FixRowHeight(QTreeWidgetItem& row) {
    if (row.sizeHint(kNameColumn).isValid()) return;
    const QModelIndex index = list_->indexFromItem(&row);
    if (rowHeight_ <= 0) rowHeight_ = list_->sizeHintForRow(index.row());
    for (int c = 0; c < kColumnCount; ++c) row.setSizeHint(c, QSize(0, rowHeight_));
}

void CTessunDlg::RefreshButtons(bool allowed) {
    const ButtonStates states = ComputeButtons(*env_.meters, allowed);
    Button(kCmdSearch)->setEnabled(states.search);
    Button(kCmdStart)->setEnabled(states.start);
    Button(kCmdConnect)->setEnabled(states.connect);
    if (states.startCaption) Button(kCmdStart)->setText(LoadQString(states.startCaption));
    if (states.connectCaption) Button(kCmdConnect)->setText(LoadQString(states.connectCaption));
}

void CTessunDlg::RefreshCurrentPage(int reload) {
    const int tab = tabs_->GetCurSel();
    if (tab == kSettingsTab)
        settingPage_->UpdatePage(reload);
    else if (tab >= 0 && tab < kTabCount && graphPages_[tab])
        graphPages_[tab]->RefreshPage(reload);
}

void CTessunDlg::RefreshMainWindow(int reload) { RefreshWindow(reload, true); }

void CTessunDlg::RefreshWindow(int reload, bool pictures) {
    if (pictures || static_cast<int>(images_.size()) < env_.meters->meterCount) RefreshImages();
    // A hidden window keeps its rows and the selection, which the commands act on, and leaves
    // the texts, the buttons and the page to the refresh that shows it.
    const bool seen = isVisible();
    const bool allowed = RefreshRows(seen);
    // A selection that moved to another meter reloads the page, whichever path moved it: a
    // search can hand the selection to another meter without any change of the selected row.
    const CTessun* selected = env_.meters->selected;
    const uint64_t address = selected ? selected->address : 0;
    if (address != pageAddress_) {
        pageAddress_ = address;
        reload = 1;
    }
    if (!seen) {
        unseenReload_ = std::max(unseenReload_, reload);
        return;
    }
    RefreshButtons(allowed);
    RefreshCurrentPage(std::exchange(unseenReload_, 0) | reload);
}

// --- selection, tabs, notices ---

int CTessunDlg::SelectionMark() const {
    const QModelIndex current = list_->currentIndex();
    return current.isValid() ? current.row() : -1;
}

void CTessunDlg::OnSelectionChanged() {
    MeterSet& m = *env_.meters;
    const int mark = SelectionMark();
    const int reload = mark != m.selectedIndex ? 1 : 0;
    m.selectedIndex = mark;
    m.selected = mark >= 0 && mark < kMeterSlots ? &m.meters[mark] : nullptr;
    selectedAddress_ = m.selected ? m.selected->address : 0;
    RefreshMainWindow(reload);
}

void CTessunDlg::OnTabChanged() {
    const int current = tabs_->GetCurSel();
    if (current >= 0 && current < kTabCount) BuildPage(current);
    for (int tab = 0; tab < kTabCount; ++tab)
        if (QWidget* page = PageWidget(tab)) page->setVisible(tab == current);
}

void CTessunDlg::BuildPages() {
    for (int tab = 0; tab < kTabCount; ++tab) BuildPage(tab);
}

void CTessunDlg::BuildPage(int tab) {
    if (PageWidget(tab)) return;
    if (tab == kSettingsTab)
        settingPage_ = CreateSettingPage(client_);
    else
        graphPages_[tab] = CreatePage(tab, client_);
    QWidget* page = PageWidget(tab);
    page->setGeometry(tabs_->DisplayRect());
    page->raise();
    page->setVisible(tab == tabs_->GetCurSel());
}

void CTessunDlg::OnNotice(int stringId, unsigned style, const QString& argument) {
    // The same notice posted again while its box is open is dropped: boxes never stack up.
    if (stringId != 0 && openNotices_.insert(stringId).second) {
        ShowMessage(stringId, style, argument);
        openNotices_.erase(stringId);
    }
    // The first list is ready: the meters connected when the program last ran connect again.
    if (reconnect_.ConnectKept(*env_.meters)) poll_.Resume();
    RefreshMainWindow(0);
}

// --- show state ---

// The show state decides, not the caller: a window started hidden stays hidden, a shown
// one stays shown, until OnOK, OnCancel or a show command changes the state.
void CTessunDlg::setVisible(bool) {
    const bool shown = *env_.showState != kShowHidden;
    const bool showing = shown && !isVisible();
    QDialog::setVisible(shown);
    // What changed while it was hidden is brought up to date before its first paint.
    if (showing && list_) RefreshWindow(0, false);
}

void CTessunDlg::OnOK() {
    // Without a tray a hidden window could not be brought back: it stays on the task bar.
    if (!HasTray()) {
        showMinimized();
        return;
    }
    *env_.showState = kShowHidden;
    hide();
}

void CTessunDlg::OnCancel() { OnOK(); }

void CTessunDlg::ShowWindowNow() {
    *env_.showState = kShowShown;
    // A minimised window would stay out of sight, and a desktop without a taskbar offers no way back.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
}

void CTessunDlg::BringToFront() {
    raise();
    activateWindow();
}

void CTessunDlg::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (auto* button = qobject_cast<QPushButton*>(focusWidget()))
            button->click();
        else
            OnOK();
        return;
    case Qt::Key_Escape: OnCancel(); return;
    default: QDialog::keyPressEvent(event);
    }
}

void CTessunDlg::closeEvent(QCloseEvent* event) {
    event->ignore();
    OnCancel();
}

void CTessunDlg::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ApplicationPaletteChange) {
        update();
        SetTimer(kTimerRepaint, kRepaintDelayMs);
    }
    QDialog::changeEvent(event);
}

// --- tray ---

void CTessunDlg::OnTrayIcon(TrayMouse mouse) { tray_->OnMouse(mouse); }

int CTessunDlg::TrackTrayMenu(QMenu& menu) {
    QAction* chosen = menu.exec(QCursor::pos());
    return chosen ? chosen->data().toInt() : 0;
}

}  // namespace tessun
