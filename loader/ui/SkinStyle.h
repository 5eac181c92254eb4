#pragma once

#include <QColor>
#include <QString>

class QWidget;

// The launcher's colours and fonts, taken from its skin picture (resource 132): everything the launcher
// shows besides the skin and the web pages (dialogs, message boxes, the tray menu, the page area before a
// page has painted, the page shown when a page cannot load) is drawn in them, so that nothing shows up as a
// plain white system widget beside the dark skin.
namespace skin {

struct Palette
{
    QColor page;        // the page area of the skin picture: dark, nearly black
    QColor window;      // dialog backgrounds: the skin's dark violet panel
    QColor field;       // list boxes, edit boxes, progress bar troughs
    QColor border;      // quiet frames around fields
    QColor accent;      // the skin's gold: frames that matter, the progress bar's fill
    QColor accentLight; // gold of a pointed-at button
    QColor accentDark;  // gold under light text: the progress bar's fill
    QColor text;        // body text, light parchment
    QColor textMuted;   // secondary text
    QColor textOnAccent;
    QColor selection; // the skin's violet, for selected lines and menu entries
    QColor disabled;
};

// The palette of the skin.
const Palette& SkinPalette();

// The font families of texts in the launcher's windows, first choice first (CJK fonts, since every text
// is Chinese), as CSS/style-sheet text: "\"Noto Sans CJK SC\", ...".
QString FontFamilies();

// One style sheet for dialogs, message boxes and menus, built from the palette. It styles only standard
// controls (labels, buttons, check boxes, edit boxes, list boxes, progress bars, menus) and sets no sizes
// or margins of its own; dialogs with a fixed layout keep their own font too (a wider one would cut their
// texts), while message boxes and menus, which size themselves, take the skin's CJK font.
const QString& StyleSheet();

// Puts the style sheet on a dialog, message box or menu (and through it on its children). Call it once the
// children exist: a font set on the widget is given to each of them.
void ApplySkinStyle(QWidget* pWidget);

} // namespace skin
