// CSetting: the settings page (template 130), the fifth tab. It edits the unit price, the CO2
// factor and auto-start, and for the selected meter its name, its picture and its firmware.
// It never closes itself: Apply stores and stays, cancel is ignored.
#pragma once

#include <QImage>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>

#include "meterlink/meters.h"

class QPainter;

namespace tessun {

// Control ids of template 130.
enum SettingControl : int {
    kEditPrice = 1003,
    kEditCo2 = 1004,
    kEditName = 1005,
    kButtonSelectPicture = 1013,
    kVersionText = 1023,
    kPictureFrame = 1025,
    kProgress = 1101,
    kCheckAutoStart = 1115,
    kButtonDefaultPrice = 1116,
    kButtonDefaultCo2 = 1117,
    kButtonUpdateFirmware = 1118,
    kButtonDefaultPicture = 1119,
    kButtonApply = 1,
};

class CSetting : public QWidget {
    Q_OBJECT
public:
    // refreshList: the main window's device-list refresh without reload.
    CSetting(MeterSet* meters, ProfileStore* store, std::function<void()> refreshList, QWidget* parent = nullptr);

    uint32_t m_price = 25;  // yen per kWh, edit 1003
    uint32_t m_co2 = 550;   // grams per kWh, edit 1004

    // Reading (save) moves the edits into the members and stops at the first edit without a
    // number, with a message and that edit's text selected; writing fills the edits.
    bool DoDataExchange(bool save);
    void OnShowWindow();
    // Brings the meter's controls up to date; reload also reloads the stored picture.
    void UpdatePage(int reload);
    void OnOK();
    void OnCancel() {}
    void OnSelectPicture();
    void OnDefaultPrice();
    void OnDefaultCo2();
    void OnUpdateFirmware();
    void OnDefaultPicture();
    void OnDrawItem(int controlId, QPainter& painter, const QRect& rect);

    QWidget* Control(int controlId) const;
    template <typename T>
    T* ControlAs(int controlId) const { return qobject_cast<T*>(Control(controlId)); }
    const QImage& Picture() const { return m_picture; }

protected:
    // The open-file dialog; the chosen file, or empty on cancel.
    virtual QString ChoosePictureFile(const QStringList& filters);

    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;  // the name field's focus
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool ExchangeNumber(int controlId, uint32_t& member);
    void OnDefaultNumber(int messageId, const char* valueName, uint32_t fallback, uint32_t& member);
    void SetUpColours();
    void WidenClippedLabels();
    // The user edits the name field: refreshes leave it alone until the meter changes, the
    // page is shown again or Apply takes the name.
    bool NameBeingEdited() const { return nameFocused_ || nameEdited_; }
    void EndNameEditing();

    MeterSet* meters_;
    ProfileStore* store_;
    std::function<void()> refreshList_;
    std::map<int, QWidget*> controls_;
    QImage m_picture;  // the selected meter's picture as decoded, or none
    uint64_t nameAddress_ = 0;  // the meter whose name the field was filled for
    bool nameFocused_ = false;  // the field got the focus since it was filled
    bool nameEdited_ = false;   // the user changed its text since it was filled
};

}  // namespace tessun
