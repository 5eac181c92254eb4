/*
 * Builds the launcher's single style sheet from a fixed palette on first use and puts it on
 * dialogs, message boxes and menus. BuildStyleSheet fills the template's placeholders with the
 * palette's colours, as #rrggbb text, and with the font list. StyleSheet caches that result.
 * ApplySkinStyle sets the sheet on a widget and hands the widget's explicitly set font down to its
 * children.
 */
#include "SkinStyle.h"

#include <QWidget>

namespace skin {

namespace {

QString Css(const QColor& colour)
{
    // HexRgb drops the alpha, so every colour in the sheet is written as opaque.
    return colour.name(QColor::HexRgb);
}

QString BuildStyleSheet(const Palette& p)
{
    // %1 window, %2 text, %3 field, %4 border, %5 accent, %6 accent light, %7 text on accent, %8 selection,
    // %9 disabled, %10 muted text, %11 fonts, %12 dark accent.
    return QStringLiteral(R"(
QDialog, QMessageBox, QMenu { background-color: %1; color: %2; }
QMessageBox, QMenu { font-family: %11; }
QLabel, QCheckBox { color: %2; background: transparent; }
QCheckBox::indicator { width: 12px; height: 12px; border: 1px solid %5; background-color: %3; }
QCheckBox::indicator:checked { background-color: %5; }
QLineEdit { background-color: %3; color: %2; border: 1px solid %4; selection-background-color: %8; }
QLineEdit:focus { border: 1px solid %5; }
QListWidget { background-color: %3; color: %2; border: 1px solid %4; outline: none; }
QListWidget::item:selected { background-color: %8; color: %2; }
QPushButton { background-color: %3; color: %5; border: 1px solid %5; border-radius: 3px; padding: 3px 14px;
              min-width: 48px; }
QPushButton:hover { background-color: %5; color: %7; }
QPushButton:pressed { background-color: %6; color: %7; }
QPushButton:default { border: 2px solid %6; }
QPushButton:disabled { color: %9; border-color: %4; background-color: %3; }
QProgressBar { background-color: %3; color: %2; border: 1px solid %4; border-radius: 2px; text-align: center; }
QProgressBar::chunk { background-color: %12; }
QMenu { border: 1px solid %5; padding: 3px 0px; }
QMenu::item { padding: 4px 22px 4px 18px; color: %2; background: transparent; }
QMenu::item:selected { background-color: %8; color: %2; }
QMenu::item:disabled { color: %9; }
QMenu::separator { height: 1px; background: %4; margin: 3px 8px; }
QScrollBar:vertical { background: %3; width: 10px; margin: 0px; }
QScrollBar::handle:vertical { background: %4; min-height: 16px; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }
QToolTip { background-color: %1; color: %10; border: 1px solid %5; }
)")
        .arg(Css(p.window), Css(p.text), Css(p.field), Css(p.border), Css(p.accent), Css(p.accentLight),
             Css(p.textOnAccent), Css(p.selection), Css(p.disabled))
        .arg(Css(p.textMuted), FontFamilies(), Css(p.accentDark));
}

} // namespace

const Palette& SkinPalette()
{
    // Made on the first call and kept for the program's life. The values follow the order of
    // Palette's fields, page first.
    static const Palette s_palette{
        QColor(0x06, 0x05, 0x0b), // page
        QColor(0x1a, 0x15, 0x2b), // window
        QColor(0x0c, 0x0a, 0x15), // field
        QColor(0x3a, 0x30, 0x58), // border
        QColor(0xc9, 0xa4, 0x5c), // accent
        QColor(0xf0, 0xc4, 0x6a), // accentLight
        QColor(0x7a, 0x5e, 0x2c), // accentDark
        QColor(0xe8, 0xdd, 0xc4), // text
        QColor(0x9a, 0x90, 0xb0), // textMuted
        QColor(0x1b, 0x12, 0x04), // textOnAccent
        QColor(0x4a, 0x34, 0x86), // selection
        QColor(0x5e, 0x57, 0x70), // disabled
    };
    return s_palette;
}

QString FontFamilies()
{
    return QStringLiteral("\"Noto Sans CJK SC\", \"Source Han Sans SC\", \"WenQuanYi Micro Hei\", sans-serif");
}

const QString& StyleSheet()
{
    // Built on the first call only; every later call returns this same string.
    static const QString s_sheet = BuildStyleSheet(SkinPalette());
    return s_sheet;
}

void ApplySkinStyle(QWidget* pWidget)
{
    if (pWidget == nullptr) {
        return;
    }
    pWidget->setStyleSheet(StyleSheet());
    // Under a style sheet Qt no longer hands a widget's own font down to its children: a dialog's font (the
    // size its layout was made for) is given to each of them here.
    if (pWidget->testAttribute(Qt::WA_SetFont)) {
        // findChildren searches recursively, so nested children get the font too; children added
        // after this call do not.
        for (QWidget* pChild : pWidget->findChildren<QWidget*>()) {
            pChild->setFont(pWidget->font());
        }
    }
}

} // namespace skin
