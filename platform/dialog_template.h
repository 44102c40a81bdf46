// Builds Qt widgets from a dialog template table (resources/dialog_table.h). Dialog units
// become pixels through the dialog font: horizontally a quarter of the average character
// width, vertically an eighth of the character height.
#pragma once

#include <functional>
#include <map>

#include <QFont>
#include <QRect>

#include "resources/dialog_table.h"

class QWidget;

namespace tessun {

// Pixels per dialog unit.
struct DialogUnits {
    double x = 1.0;
    double y = 1.0;
};

// The dialog font of a template: its family (mapped to an installed CJK font where the
// template names one that is not installed) at its point size.
QFont TemplateFont(const DialogTemplate& dialog);
DialogUnits DialogUnitsOf(const QFont& font);
// The window flags of a top-level template: caption, system menu and close box; one with a
// minimise box is an application window (with its own taskbar entry), any other a dialog.
Qt::WindowFlags TemplateWindowFlags(const DialogTemplate& dialog);
QRect ToPixels(int x, int y, int width, int height, DialogUnits units);

// Creates a control's widget in place of the builder's default; null keeps the default.
// Pages use it for their owner-drawn areas.
using ControlFactory = std::function<QWidget*(const ControlRow& row, QWidget* parent)>;

// Builds every control of the template as a child of host and sets host's font and size:
// a fixed size and the caption for top-level templates, an initial size for pages.
// Returns the created widgets by control id; controls without an id are created but not
// returned. Radio buttons form one exclusive group from each CsGroup row to the next.
std::map<int, QWidget*> BuildDialog(const DialogTemplate& dialog, QWidget* host,
                                    const ControlFactory& factory = {});

}  // namespace tessun
