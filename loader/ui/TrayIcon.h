#pragma once

#include <memory>

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QSystemTrayIcon>

class QMenu;
class QWidget;

// A window's notification icon: icon 144 with the tip "启动《Zanthora》" and the tray menu 168 ("托盘菜单":
// refresh, hide/show, clear cache, open hosts, a separator, exit). A left double click is reported by
// doubleClicked; a right click shows the menu at the pointer and reports the chosen command by
// commandChosen (closing the menu without a choice reports nothing). The owner decides what each does.
//
// On a StatusNotifierItem tray (D-Bus: xfce4-panel, KDE, GNOME's extensions) the host draws the icon: its
// activation, a single click there, is reported as doubleClicked, and the menu is exported so that the host
// shows it; a choice there is reported by commandChosen too. On the older XEmbed trays the icon is a small
// window of its own. Where the desktop has no tray the icon is silently not shown. User-interface thread
// only.
class TrayIcon : public QObject
{
    Q_OBJECT
public:
    explicit TrayIcon(QWidget* owner);
    ~TrayIcon() override;

    // Shows the icon; nothing when the desktop has no tray. Adding an added icon changes nothing.
    void add();
    void remove();
    bool isAdded() const;
    // The tray is a StatusNotifierItem host (decided when the icon is made).
    bool isStatusNotifierItem() const { return m_bStatusNotifier; }

    // Shows the menu at pos (a screen point) and reports the chosen command; returns once the menu closed.
    void showMenu(const QPoint& pos);

signals:
    void doubleClicked();
    void commandChosen(int command);

private:
    void OnActivated(QSystemTrayIcon::ActivationReason reason);

    QPointer<QWidget> m_pOwner;
    std::unique_ptr<QMenu> m_pMenu;
    QSystemTrayIcon* m_pIcon;
    bool m_bStatusNotifier = false;
    // showMenu runs the menu itself and reports its choice after it closed.
    bool m_bMenuRunning = false;
};
