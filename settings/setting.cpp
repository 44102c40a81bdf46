/*
 * Runs the settings page, moving values between its widgets, the ProfileStore and the selected
 * meter. Each time the page is shown, OnShowWindow reads the tariff and auto-start, and UpdatePage
 * fills the meter's controls; later UpdatePage calls refresh them. Typed numbers, the name and a
 * chosen picture stay in the page until OnOK stores them, while the default buttons change the
 * stored values at once. Message boxes run a nested event loop in which the selection can change,
 * so the selected meter must be read again after one.
 */
#include "settings/setting.h"

#include <QCheckBox>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>

#include "platform/app_colors.h"
#include "platform/autostart.h"
#include "platform/dialog_template.h"
#include "platform/message_box.h"
#include "settings/pictures.h"
#include "settings/setting_view.h"
#include "resources/string_table.h"
#include "meterlink/tariff.h"
#include "meterlink/update_session.h"

namespace tessun {
namespace {

// The picture frame: every pixel comes from the page, so nothing is erased first.
class PictureFrame : public QWidget {
public:
    PictureFrame(CSetting* page, QWidget* parent) : QWidget(parent), page_(page) {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        page_->OnDrawItem(kPictureFrame, painter, rect());
    }

private:
    CSetting* page_;
};

// The buttons and what each runs.
struct ButtonRow {
    int id;
    void (CSetting::*handler)();
};
// A new button needs a row here and a row with the same id in template 130; the constructor
// connects them in one loop.
constexpr ButtonRow kButtons[] = {
    {kButtonApply, &CSetting::OnOK},
    {kButtonSelectPicture, &CSetting::OnSelectPicture},
    {kButtonDefaultPrice, &CSetting::OnDefaultPrice},
    {kButtonDefaultCo2, &CSetting::OnDefaultCo2},
    {kButtonUpdateFirmware, &CSetting::OnUpdateFirmware},
    {kButtonDefaultPicture, &CSetting::OnDefaultPicture},
};

}  // namespace

CSetting::CSetting(MeterSet* meters, ProfileStore* store, std::function<void()> refreshList, QWidget* parent)
    : QWidget(parent), meters_(meters), store_(store), refreshList_(std::move(refreshList)) {
    // The factory supplies a widget for the picture frame only and returns null for other rows.
    // The steps below look controls up in controls_, so this comes first.
    controls_ = BuildDialog(kTemplate130, this, [this](const ControlRow& row, QWidget* host) -> QWidget* {
        return row.id == kPictureFrame ? new PictureFrame(this, host) : nullptr;
    });
    SetUpColours();
    WidenClippedLabels();
    for (const ButtonRow& row : kButtons) {
        auto* button = ControlAs<QPushButton>(row.id);
        // A focused auto-default QPushButton takes Enter itself; with that off, the key reaches
        // keyPressEvent, which clicks the button.
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, row.handler);
    }
    auto* name = ControlAs<QLineEdit>(kEditName);
    name->installEventFilter(this);
    // textEdited is emitted for typing but not for setText, so UpdatePage filling the field does
    // not count as an edit.
    connect(name, &QLineEdit::textEdited, this, [this] { nameEdited_ = true; });
}

void CSetting::SetUpColours() {
    // Static controls draw in black on the page; a disabled edit shows the page's colour.
    QPalette page = palette();
    page.setColor(QPalette::WindowText, Qt::black);
    page.setColor(QPalette::Disabled, QPalette::Base, kAppBackground);
    setPalette(page);
}

// The CJK font is wider than the one the template was laid out for: a one-line label whose text
// would be cut keeps its line and grows to the right instead.
void CSetting::WidenClippedLabels() {
    for (QLabel* label : findChildren<QLabel*>()) {
        // Right-aligned labels are left out because growing to the right would move their text.
        if (label->text().contains(QLatin1Char('\n')) || label->alignment() & Qt::AlignRight) continue;
        // With 2 pixels to spare, a text 70 wide needs 72: a label of 72 is left alone, one of 71
        // grows to 72.
        const int needed = label->fontMetrics().horizontalAdvance(label->text()) + 2;
        if (needed <= label->width()) continue;
        label->setWordWrap(false);
        label->resize(needed, label->height());
    }
}

QWidget* CSetting::Control(int controlId) const {
    const auto found = controls_.find(controlId);
    return found == controls_.end() ? nullptr : found->second;
}

// --- data exchange ---

bool CSetting::ExchangeNumber(int controlId, uint32_t& member) {
    auto* edit = ControlAs<QLineEdit>(controlId);
    const std::optional<uint32_t> value = ParseEditNumber(edit->text());
    if (!value) {
        // The member is untouched on this path, and the focus is set after the box has closed so
        // that the user can type over the marked text.
        ShowMessage(kStringNotANumber, MbOk);
        edit->setFocus();
        edit->selectAll();
        return false;
    }
    member = *value;
    return true;
}

bool CSetting::DoDataExchange(bool save) {
    if (!save) {
        ControlAs<QLineEdit>(kEditPrice)->setText(QString::number(m_price));
        ControlAs<QLineEdit>(kEditCo2)->setText(QString::number(m_co2));
        return true;
    }
    // The && stops at a refused price, so the user gets one message at a time and m_co2 keeps its
    // value.
    return ExchangeNumber(kEditPrice, m_price) && ExchangeNumber(kEditCo2, m_co2);
}

// --- showing and refreshing ---

bool CSetting::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::ShowToParent) OnShowWindow();
    return handled;
}

bool CSetting::eventFilter(QObject* watched, QEvent* event) {
    // Focus is only noted here; the event still goes on to the edit. Losing focus does not end the
    // protection while nameEdited_ is set.
    if (watched == Control(kEditName)) {
        if (event->type() == QEvent::FocusIn) nameFocused_ = true;
        if (event->type() == QEvent::FocusOut) nameFocused_ = false;
    }
    return QWidget::eventFilter(watched, event);
}

void CSetting::EndNameEditing() {
    nameFocused_ = false;
    nameEdited_ = false;
}

void CSetting::OnShowWindow() {
    // Ending the edit first lets UpdatePage put the stored name back over text typed earlier and
    // not applied.
    EndNameEditing();
    ControlAs<QCheckBox>(kCheckAutoStart)->setChecked(QueryAutoStart());
    const Tariff tariff = ReadTariff(store_);
    m_price = tariff.price;
    m_co2 = tariff.co2;
    DoDataExchange(false);
    UpdatePage(1);
}

void CSetting::UpdatePage(int reload) {
    const CTessun* meter = meters_ ? meters_->selected : nullptr;
    // 0 stands for no selected meter, the same value nameAddress_ starts with.
    const uint64_t address = meter ? meter->address : 0;
    if (address != nameAddress_) {
        nameAddress_ = address;
        EndNameEditing();  // what was typed belongs to the meter that was selected
    }
    // Reload replaces a picture that was chosen but not applied, so refreshes that must keep it
    // pass 0. After a change of selection it has to be non-zero, because OnOK would otherwise
    // store the old meter's picture under the new one.
    if (reload) {
        m_picture = meter ? LoadPicture(*meter) : QImage();
        Control(kButtonDefaultPicture)->setVisible(!m_picture.isNull());
        Control(kPictureFrame)->update();
    }
    const MeterControls view = ComputeMeterControls(meter);
    auto* name = ControlAs<QLineEdit>(kEditName);
    auto* version = ControlAs<QLabel>(kVersionText);
    auto* progress = ControlAs<QProgressBar>(kProgress);
    QWidget* update = Control(kButtonUpdateFirmware);
    // Below this block meter is dereferenced, so selected must be false for a null meter.
    if (!view.selected) {
        version->setText(QString());
        name->setText(QString());
        name->setEnabled(false);
        Control(kButtonSelectPicture)->setEnabled(false);
        update->hide();
        progress->hide();
        return;
    }
    Control(kButtonSelectPicture)->setEnabled(view.pictureEnabled);
    const QString stored = QString::fromStdString(meter->Name());
    // setText also moves the cursor and drops the undo history, so an equal text is not set again.
    if (!NameBeingEdited() && name->text() != stored) name->setText(stored);
    name->setEnabled(view.nameEnabled);
    const FirmwareControls& firmware = view.firmware;
    if (firmware.progressShown) {
        progress->setRange(0, kProgressRange);
        if (firmware.position) progress->setValue(*firmware.position);
    }
    update->setVisible(firmware.buttonShown);
    update->setEnabled(firmware.buttonEnabled);
    progress->setVisible(firmware.progressShown);
    version->setText(QString::fromStdString(view.versionText));
}

// --- Apply and the default buttons ---

void CSetting::OnOK() {
    DoDataExchange(true);  // a refused number keeps its member; the rest is applied all the same
    StoreAutoStart(ControlAs<QCheckBox>(kCheckAutoStart)->isChecked());
    if (store_) {
        store_->WriteProfileInt(kSectionSetting, kKeyPrice, m_price);
        store_->WriteProfileInt(kSectionSetting, kKeyCo2, m_co2);
        TariffChanged(store_);
    }
    // The selection is read only now, since DoDataExchange may have shown a box during which it
    // changed.
    if (CTessun* meter = meters_ ? meters_->selected : nullptr) {
        auto* name = ControlAs<QLineEdit>(kEditName);
        const QString text = name->text();
        if (NameTooLong(text)) {
            ShowMessage(kStringNameTooLong, MbOk | MbIconExclamation);
            meter = meters_->selected;  // the box ran a nested loop
            if (meter) name->setText(QString::fromStdString(meter->Name()));
        } else if (text.toStdString() != meter->Name()) {
            meter->SetName(text.toStdString());
        }
        // The picture is scaled through the frame's present size, so what is stored matches what
        // the frame draws.
        if (meter && !m_picture.isNull()) {
            const QString path = PicturePath(*meter);
            if (!path.isEmpty()) SavePictureFile(StoredPicture(m_picture, Control(kPictureFrame)->size()), path);
        }
    }
    EndNameEditing();  // the name is taken or refused: the field follows the stored name again
    if (refreshList_) refreshList_();
}

void CSetting::OnDefaultNumber(int messageId, const char* valueName, uint32_t fallback, uint32_t& member) {
    if (ShowMessage(messageId, MbOkCancel) != IdOk) return;
    if (store_) store_->WriteProfileInt(kSectionSetting, valueName, fallback);
    TariffChanged(store_);
    // Read back from the store, so the member follows what is saved; without a store it takes the
    // fallback.
    member = store_ ? store_->GetProfileInt(kSectionSetting, valueName, fallback) : fallback;
    DoDataExchange(false);
}

void CSetting::OnDefaultPrice() { OnDefaultNumber(kStringDefaultPrice, kKeyPrice, kDefaultPrice, m_price); }

void CSetting::OnDefaultCo2() { OnDefaultNumber(kStringDefaultCo2, kKeyCo2, kDefaultCo2, m_co2); }

// --- firmware update ---

void CSetting::OnUpdateFirmware() {
    // The selected meter, while the enabled button is offered for it.
    const auto qualifying = [this]() -> CTessun* {
        CTessun* meter = meters_ ? meters_->selected : nullptr;
        return meter && UpdateOffered(*meter) && meter->updateFlags == 0 ? meter : nullptr;
    };
    // Checked before asking, so the question is not put for a meter that does not qualify.
    if (!qualifying()) return;
    if (ShowMessage(kStringAskUpdate, MbYesNo) != IdYes) return;
    // The question ran a nested loop: the meter is read afresh and must still qualify.
    CTessun* meter = qualifying();
    if (!meter) return;
    // The others come back when the update ends (the poll loop's ReconnectAfterUpdate).
    CloseOthersForUpdate(*meters_, *meter);
    meter->StartFirmwareUpdate();
    UpdatePage(0);
    if (refreshList_) refreshList_();
    // Shown last: the update is already started and the page refreshed while this box is open.
    ShowMessage(kStringUpdateTakesMinutes, MbOk);
}

// --- pictures ---

void CSetting::OnSelectPicture() {
    if (!meters_ || !meters_->selected) return;
    const QString path = ChoosePictureFile(PictureFileFilters());
    if (path.isEmpty()) return;
    QImage chosen = ReadPicture(path, PictureFile::Chosen);
    if (chosen.isNull()) {
        // Told, naming the file; the frame keeps the picture it showed.
        ShowMessage(kStringPictureUnreadable, MbOk | MbIconExclamation, QFileInfo(path).fileName());
        return;
    }
    // Held in memory only; OnOK writes the file.
    m_picture = std::move(chosen);
    Control(kPictureFrame)->update();
}

QString CSetting::ChoosePictureFile(const QStringList& filters) {
    auto* button = ControlAs<QPushButton>(kButtonSelectPicture);
    // The dialog opens in the user's pictures folder, where a photo is looked for first.
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    return QFileDialog::getOpenFileName(this, button->text(), pictures, filters.join(QStringLiteral(";;")));
}

void CSetting::OnDefaultPicture() {
    const CTessun* meter = meters_ ? meters_->selected : nullptr;
    if (!meter) return;
    const QString path = PicturePath(*meter);
    if (path.isEmpty()) return;
    // The file goes at once, without Apply. m_picture is cleared with it, and the reload below
    // hides the default button when no picture is found.
    QFile::remove(path);
    m_picture = QImage();
    Control(kPictureFrame)->update();
    UpdatePage(1);
    if (refreshList_) refreshList_();
}

void CSetting::OnDrawItem(int controlId, QPainter& painter, const QRect& rect) {
    if (controlId != kPictureFrame) return;
    // FrameDrawing gives an image of the frame's full size even without a picture, as the frame's
    // opaque attribute requires.
    painter.drawImage(rect.topLeft(), FrameDrawing(m_picture, rect.size()));
}

// --- keys and background ---

void CSetting::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter clicks the button that has the focus; otherwise it means Apply.
        if (auto* button = qobject_cast<QPushButton*>(focusWidget()); button && isAncestorOf(button))
            button->click();
        else
            OnOK();
        return;
    case Qt::Key_Escape: OnCancel(); return;  // the page neither closes nor hides
    default: QWidget::keyPressEvent(event);
    }
}

void CSetting::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), kAppBackground);
}

}  // namespace tessun
