#pragma once

#include <QEvent>
#include <QString>

// The numbers and texts that the launcher's main window and game window share, defined once.
namespace launcher {

// The application title: caption of the launcher's message boxes.
inline const QString kAppTitle = QStringLiteral("Zanthora");

// Window and tray icon.
constexpr int kIconId = 144;
// Text shown when the pointer rests on the tray icon.
inline const QString kTrayTip = QStringLiteral("启动《Zanthora》");

// The tray menu and its commands, in menu order (a separator stands before the last one).
constexpr int kTrayMenuId = 168;
inline const QString kTrayMenuTitle = QStringLiteral("托盘菜单");
constexpr int ID_TRAY_REFRESH = 32783;
constexpr int ID_TRAY_TOGGLE = 32784;
constexpr int ID_TRAY_CLEAR_BUFFER = 32785;
constexpr int ID_TRAY_OPEN_HOSTS = 32786;
constexpr int ID_TRAY_EXIT = 32787;
inline const QString kTextRefresh = QStringLiteral("刷新");
inline const QString kTextToggle = QStringLiteral("隐藏/显示\tF9");
inline const QString kTextClearBuffer = QStringLiteral("清理缓存");
inline const QString kTextOpenHosts = QStringLiteral("打开HOSTS");
inline const QString kTextExit = QStringLiteral("退出");

// The reload command (F5 in the main window).
constexpr int ID_RELOAD = 32793;

// System-wide hot key ids. The main window's F9 and the game window's F5 share 1036: the two windows never
// hold their hot keys at the same time.
constexpr int kHotKeyMainToggle = 1036; // main window: F9
constexpr int kHotKeyGameReload = 1036; // game window: F5
constexpr int kHotKeyGameToggle = 1037; // game window: F9
constexpr int kHotKeyGameLeave = 1039;  // game window: Alt+F4

// Window messages between the launcher's windows.
constexpr int WM_TRAY_NOTIFY = 1035;    // from the tray icon
constexpr int WM_CLOSE_LAUNCHER = 1037; // from the main window's companion to the main window

// A window message as an event sent to a Qt window: each message number gets its own user event type.
constexpr QEvent::Type MessageEventType(int message)
{
    return static_cast<QEvent::Type>(QEvent::User + message);
}

// The question asked before the launcher ends.
inline const QString kExitQuestion = QStringLiteral("正在游戏中，是否确认退出游戏《Zanthora》？");

} // namespace launcher
