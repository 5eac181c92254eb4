#pragma once

class QCoreApplication;
class QMessageBox;

// Every text of the launcher is Chinese, whatever the desktop's language: Qt's own texts (the buttons of
// message boxes, an edit box's context menu, the web engine's menus) come from Qt's Simplified Chinese
// translations, installed with the package qt6-translations-l10n. True when Qt's base translation was
// loaded; without it those texts stay English, and the launcher's own message boxes still name their
// buttons themselves (NameButtons). User-interface thread, after the application object exists.
bool InstallInterfaceLanguage(QCoreApplication& application);

// Names the standard buttons of a message box in Chinese (确定, 取消, 是, 否 ...), with or without Qt's
// translations, and takes the desktop style's icons off them.
void NameButtons(QMessageBox& box);
