// Dialog templates as tables: one row a control, positions and sizes in dialog units.
// platform/dialog_template.h turns a table into Qt widgets.
#pragma once

#include <cstdint>
#include <span>

namespace tessun {

enum class ControlKind {
    Label,         // static text
    OwnerDrawn,    // static area the page paints itself
    Frame,         // black frame
    GroupBox,
    PushButton,
    CheckBox,      // automatic check box
    RadioButton,   // automatic radio button
    Edit,
    ListView,      // report view
    TabControl,
    ProgressBar,
    HScrollBar,
};

// Style flags of a control row.
enum ControlStyle : uint32_t {
    CsNone = 0,
    CsDefault = 0x0001,      // default push button
    CsGroup = 0x0002,        // starts a group of radio buttons
    CsAlignRight = 0x0004,   // text right-aligned (labels, edits)
    CsAlignCenter = 0x0008,  // text centred horizontally
    CsVCenter = 0x0010,      // text centred vertically
    CsHidden = 0x0020,       // not visible at creation
    CsBorder = 0x0040,
    CsDigits = 0x0080,       // edit accepts digits only
    CsDisabled = 0x0100,
};

// Style flags of a whole dialog.
enum DialogStyle : uint32_t {
    DsChild = 0x0001,     // a page placed inside another window
    DsCaption = 0x0002,   // top-level window with caption
    DsCentred = 0x0004,   // centred on the screen
    DsMinimise = 0x0008,  // has a minimise box
};

struct ControlRow {
    int id;            // -1 for a control that has none
    ControlKind kind;
    const char* text;  // initial text, UTF-8
    int x, y, width, height;
    uint32_t style;
};

struct DialogTemplate {
    int id;
    const char* caption;     // UTF-8; empty for pages
    const char* fontFamily;
    int fontPointSize;
    int width, height;       // dialog units
    uint32_t style;
    std::span<const ControlRow> controls;
};

// Templates of the program, each defined in its own resources/template_NNN.cpp.
extern const DialogTemplate kTemplate102;  // main window
extern const DialogTemplate kTemplate129;  // history graph page
extern const DialogTemplate kTemplate130;  // settings page
extern const DialogTemplate kTemplate133;  // real-time page
extern const DialogTemplate kTemplate144;  // start notice
extern const DialogTemplate kTemplate145;  // version dialog
extern const DialogTemplate kTemplate146;  // bridge settings

// A popup menu as a table: command 0 is a separator.
struct MenuRow {
    int command;
    int textId;  // string-table id of the item's text
};

struct MenuTemplate {
    int id;
    const char* caption;  // the popup's caption
    std::span<const MenuRow> items;
};

extern const MenuTemplate kMenu128;  // tray menu

}  // namespace tessun
