#include "TrayIcon.h"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QWidget>

#include "DesktopFacts.h"
#include "LauncherIds.h"
#include "LoadImageFromResource.h"
#include "SkinStyle.h"

TrayIcon::TrayIcon(QWidget* owner)
    : QObject(owner), m_pOwner(owner), m_pMenu(std::make_unique<QMenu>(launcher::kTrayMenuTitle)),
      m_pIcon(new QSystemTrayIcon(LoadIconFromResource(launcher::kIconId), this))
{
    m_pMenu->setObjectName(QString::number(launcher::kTrayMenuId));
    skin::ApplySkinStyle(m_pMenu.get());
    const auto addCommand = [this](int command, const QString& text) {
        QAction* pAction = m_pMenu->addAction(text);
        pAction->setData(command);
        // A choice made in the tray host's copy of the menu. Reported after the host's call has been
        // answered: the owner may run a modal question.
        connect(pAction, &QAction::triggered, this, [this, command] {
            if (!m_bMenuRunning) {
                QMetaObject::invokeMethod(
                    this, [this, command] { emit commandChosen(command); }, Qt::QueuedConnection);
            }
        });
    };
    addCommand(launcher::ID_TRAY_REFRESH, launcher::kTextRefresh);
    addCommand(launcher::ID_TRAY_TOGGLE, launcher::kTextToggle);
    addCommand(launcher::ID_TRAY_CLEAR_BUFFER, launcher::kTextClearBuffer);
    addCommand(launcher::ID_TRAY_OPEN_HOSTS, launcher::kTextOpenHosts);
    m_pMenu->addSeparator();
    addCommand(launcher::ID_TRAY_EXIT, launcher::kTextExit);

    m_pIcon->setToolTip(launcher::kTrayTip);
    m_bStatusNotifier = desktopfacts::HasStatusNotifierHost();
    if (m_bStatusNotifier) {
        // Exported with the item, so that the host shows it on a right click.
        m_pIcon->setContextMenu(m_pMenu.get());
    }
    connect(m_pIcon, &QSystemTrayIcon::activated, this, &TrayIcon::OnActivated);
}

TrayIcon::~TrayIcon()
{
    remove();
}

void TrayIcon::add()
{
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        return;
    }
    m_pIcon->show();
}

void TrayIcon::remove()
{
    m_pIcon->hide();
}

bool TrayIcon::isAdded() const
{
    return m_pIcon->isVisible();
}

void TrayIcon::showMenu(const QPoint& pos)
{
    // The owner comes to the front first, so that the menu closes when the player clicks elsewhere.
    if (m_pOwner && m_pOwner->isVisible()) {
        m_pOwner->activateWindow();
    }
    m_bMenuRunning = true;
    const QAction* pChosen = m_pMenu->exec(pos);
    m_bMenuRunning = false;
    if (pChosen != nullptr) {
        emit commandChosen(pChosen->data().toInt());
    }
}

void TrayIcon::OnActivated(QSystemTrayIcon::ActivationReason reason)
{
    // A StatusNotifierItem host reports its activation (a single click) as a trigger and never a double
    // click; on an XEmbed tray a single click is only the first half of one.
    if (reason == QSystemTrayIcon::DoubleClick || (m_bStatusNotifier && reason == QSystemTrayIcon::Trigger)) {
        emit doubleClicked();
    } else if (reason == QSystemTrayIcon::Context) {
        // Shown after the tray's own click handling has finished: the menu runs an event loop of its own.
        const QPoint pos = QCursor::pos();
        QMetaObject::invokeMethod(
            this, [this, pos] { showMenu(pos); }, Qt::QueuedConnection);
    }
}
