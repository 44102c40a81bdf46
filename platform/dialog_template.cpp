/*
 * Turns the rows of a dialog template into live Qt widgets. BuildDialog takes the font from
 * TemplateFont, measures a dialog unit in it with DialogUnitsOf, and passes the host's size and
 * each control's rectangle through ToPixels, so text and geometry share one scale. Each row is
 * offered to the caller's factory first and falls to MakeDefault when that gives null. Style bits
 * that belong to one kind of control are read where that kind is made; hiding, disabling and radio
 * grouping are done in the shared loop, so they reach factory widgets too.
 */
#include "platform/dialog_template.h"

#include <cmath>
#include <cstring>
#include <vector>

#include <QButtonGroup>
#include <QCheckBox>
#include <QFontMetricsF>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QScrollBar>
#include <QTabBar>
#include <QTreeWidget>
#include <QWidget>

#include "platform/flat_tree_widget.h"

namespace tessun {
namespace {

// Font families the templates name, and the installed font that stands in for each.
struct FontSubstitute {
    const char* family;
    const char* replacement;
};
constexpr FontSubstitute kFontSubstitutes[] = {
    {"MS Shell Dlg", "Noto Sans CJK JP"},
    {"MS UI Gothic", "Noto Sans CJK JP"},
    {"MS Gothic", "Noto Sans Mono CJK JP"},
};

// The match is exact and case-sensitive; a family that is not in the table passes through
// unchanged.
QString InstalledFamily(const char* family) {
    for (const auto& s : kFontSubstitutes)
        if (std::strcmp(s.family, family) == 0) return QString::fromUtf8(s.replacement);
    return QString::fromUtf8(family);
}

// The centre bit is tested last, so it wins when both it and the right bit are set. Without
// CsVCenter the text sits at the top.
Qt::Alignment TextAlignment(uint32_t style) {
    Qt::Alignment horizontal = Qt::AlignLeft;
    if (style & CsAlignRight) horizontal = Qt::AlignRight;
    if (style & CsAlignCenter) horizontal = Qt::AlignHCenter;
    return horizontal | ((style & CsVCenter) ? Qt::AlignVCenter : Qt::AlignTop);
}

QWidget* MakeLabel(const ControlRow& row, QWidget* parent) {
    auto* label = new QLabel(QString::fromUtf8(row.text), parent);
    label->setAlignment(TextAlignment(row.style));
    label->setWordWrap(true);
    if (row.style & CsBorder) label->setFrameShape(QFrame::Box);
    return label;
}

QWidget* MakeFrame(const ControlRow&, QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setFrameShape(QFrame::Box);
    // The selector would match labels and other QFrame types inside this frame as well, but
    // BuildDialog gives the controls the host as parent, so the border stays on this widget.
    frame->setStyleSheet(QStringLiteral("QFrame { border: 1px solid black; background: transparent; }"));
    return frame;
}

QWidget* MakeEdit(const ControlRow& row, QWidget* parent) {
    auto* edit = new QLineEdit(QString::fromUtf8(row.text), parent);
    edit->setAlignment((row.style & CsAlignRight) ? Qt::AlignRight | Qt::AlignVCenter
                                                  : Qt::AlignLeft | Qt::AlignVCenter);
    // The pattern also matches empty text, so the field can be cleared. The edit owns the
    // validator.
    if (row.style & CsDigits)
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    return edit;
}

QWidget* MakeListView(const ControlRow&, QWidget* parent) {
    auto* list = new FlatTreeWidget(parent);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setAllColumnsShowFocus(true);
    // Otherwise the last column would be stretched to fill the view, whatever width it was given.
    list->header()->setStretchLastSection(false);
    return list;
}

QWidget* MakeProgress(const ControlRow&, QWidget* parent) {
    auto* bar = new QProgressBar(parent);
    bar->setTextVisible(false);
    return bar;
}

// Kinds that only surround other controls.
bool Surrounds(ControlKind kind) { return kind == ControlKind::Frame || kind == ControlKind::GroupBox; }

QWidget* MakeDefault(const ControlRow& row, QWidget* parent) {
    const QString text = QString::fromUtf8(row.text);
    switch (row.kind) {
    case ControlKind::Label: return MakeLabel(row, parent);
    case ControlKind::OwnerDrawn: return new QWidget(parent);
    case ControlKind::Frame: return MakeFrame(row, parent);
    case ControlKind::GroupBox: return new QGroupBox(text, parent);
    case ControlKind::PushButton: {
        auto* button = new QPushButton(text, parent);
        button->setDefault(row.style & CsDefault);
        return button;
    }
    case ControlKind::CheckBox: return new QCheckBox(text, parent);
    case ControlKind::RadioButton: return new QRadioButton(text, parent);
    case ControlKind::Edit: return MakeEdit(row, parent);
    case ControlKind::ListView: return MakeListView(row, parent);
    case ControlKind::TabControl: return new QTabBar(parent);
    case ControlKind::ProgressBar: return MakeProgress(row, parent);
    case ControlKind::HScrollBar: return new QScrollBar(Qt::Horizontal, parent);
    }
    // Reached only by a kind value that no case names.
    return new QWidget(parent);
}

}  // namespace

QFont TemplateFont(const DialogTemplate& dialog) {
    return QFont(InstalledFamily(dialog.fontFamily), dialog.fontPointSize);
}

// The result stays fractional and is rounded only in ToPixels. With letters 7 pixels wide on
// average and a height of 16, a unit is 1.75 by 2 pixels.
DialogUnits DialogUnitsOf(const QFont& font) {
    // The average width is that of the Latin letters, as dialog layouts have always measured
    // it; a CJK font's own average counts its full-width glyphs.
    static const QString kLetters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const QFontMetricsF metrics(font);
    const double average = metrics.horizontalAdvance(kLetters) / kLetters.size();
    return {average / 4.0, metrics.height() / 8.0};
}

// Once a title bar hint is named, Qt no longer adds its default set, so each wanted button has to
// be listed here.
Qt::WindowFlags TemplateWindowFlags(const DialogTemplate& dialog) {
    const Qt::WindowFlags frame = Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (dialog.style & DsMinimise) return Qt::Window | frame | Qt::WindowMinimizeButtonHint;
    return Qt::Dialog | frame;
}

// Rounds the edges, not the width and height, so controls that touch in the template also touch in
// pixels. At 1.75 pixels per unit, x 3 and width 3 give edges 5 and 11, a width of 6, and a
// neighbour at x 6 starts at 11; rounding the width by itself would give 5 and leave a gap.
QRect ToPixels(int x, int y, int width, int height, DialogUnits units) {
    const int left = static_cast<int>(std::lround(x * units.x));
    const int top = static_cast<int>(std::lround(y * units.y));
    const int right = static_cast<int>(std::lround((x + width) * units.x));
    const int bottom = static_cast<int>(std::lround((y + height) * units.y));
    return QRect(left, top, right - left, bottom - top);
}

std::map<int, QWidget*> BuildDialog(const DialogTemplate& dialog, QWidget* host,
                                    const ControlFactory& factory) {
    const QFont font = TemplateFont(dialog);
    host->setFont(font);
    const DialogUnits units = DialogUnitsOf(font);
    const QSize size = ToPixels(0, 0, dialog.width, dialog.height, units).size();
    if (dialog.style & DsChild) {
        host->resize(size);  // a page is moved onto its owner's display area afterwards
    } else {
        host->setFixedSize(size);
        host->setWindowTitle(QString::fromUtf8(dialog.caption));
    }

    std::map<int, QWidget*> controls;
    std::vector<QWidget*> frames;
    QButtonGroup* radioGroup = nullptr;
    for (const ControlRow& row : dialog.controls) {
        QWidget* widget = factory ? factory(row, host) : nullptr;
        if (!widget) widget = MakeDefault(row, host);
        // Covers factory widgets as well, so text is drawn in the font that scaled its rectangle.
        widget->setFont(font);
        widget->setGeometry(ToPixels(row.x, row.y, row.width, row.height, units));
        // An explicit hide survives the later show of the host, which would otherwise show this
        // child too.
        if (row.style & CsHidden) widget->setHidden(true);
        if (row.style & CsDisabled) widget->setEnabled(false);
        if (auto* radio = qobject_cast<QRadioButton*>(widget)) {
            // The first radio button opens a group even without CsGroup, and the flag is looked at
            // on radio buttons alone. Without button groups Qt would make all radio buttons of one
            // parent exclude each other, so two sets on one host could not each keep a choice.
            if ((row.style & CsGroup) || !radioGroup) {
                radioGroup = new QButtonGroup(host);
                radioGroup->setExclusive(true);
            }
            radioGroup->addButton(radio);
        }
        // If an id occurs twice the later row wins; the earlier widget still lives as a child of
        // host.
        if (row.id >= 0) controls[row.id] = widget;
        if (Surrounds(row.kind)) frames.push_back(widget);
    }
    // A frame or group box is drawn around controls built before or after it; it must never
    // stand above them for the mouse, so it takes no input and lies beneath its siblings.
    for (QWidget* frame : frames) {
        frame->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Each call goes to the very bottom, so of two frames the later one in the table ends up
        // beneath.
        frame->lower();
    }
    // A host embedded in another widget is left alone, as its position is relative to that parent.
    if ((dialog.style & DsCentred) && host->isWindow()) {
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame(QPoint(0, 0), host->size());
            frame.moveCenter(screen->availableGeometry().center());
            host->move(frame.topLeft());
        }
    }
    return controls;
}

}  // namespace tessun
