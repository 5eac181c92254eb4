#include "TrayIcon.h"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QWidget>

#include "LauncherIds.h"
#include "LoadImageFromResource.h"
#include "SkinStyle.h"

namespace {

void AddCommand(QMenu& menu, int command, const QString& text)
{
    QAction* pAction = menu.addAction(text);
    pAction->setData(command);
}

} // namespace

TrayIcon::TrayIcon(QWidget* owner)
    : QObject(owner), m_pOwner(owner), m_pMenu(std::make_unique<QMenu>(launcher::kTrayMenuTitle)),
      m_pIcon(new QSystemTrayIcon(LoadIconFromResource(launcher::kIconId), this))
{
    m_pMenu->setObjectName(QString::number(launcher::kTrayMenuId));
    skin::ApplySkinStyle(m_pMenu.get());
    AddCommand(*m_pMenu, launcher::ID_TRAY_REFRESH, launcher::kTextRefresh);
    AddCommand(*m_pMenu, launcher::ID_TRAY_TOGGLE, launcher::kTextToggle);
    AddCommand(*m_pMenu, launcher::ID_TRAY_CLEAR_BUFFER, launcher::kTextClearBuffer);
    AddCommand(*m_pMenu, launcher::ID_TRAY_OPEN_HOSTS, launcher::kTextOpenHosts);
    m_pMenu->addSeparator();
    AddCommand(*m_pMenu, launcher::ID_TRAY_EXIT, launcher::kTextExit);

    m_pIcon->setToolTip(launcher::kTrayTip);
    // No context menu is given to the icon itself: the menu is shown here, so the owner learns the choice.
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
    const QAction* pChosen = m_pMenu->exec(pos);
    if (pChosen != nullptr) {
        emit commandChosen(pChosen->data().toInt());
    }
}

void TrayIcon::OnActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::DoubleClick) {
        emit doubleClicked();
    } else if (reason == QSystemTrayIcon::Context) {
        // Shown after the tray's own click handling has finished: the menu runs an event loop of its own.
        const QPoint pos = QCursor::pos();
        QMetaObject::invokeMethod(
            this, [this, pos] { showMenu(pos); }, Qt::QueuedConnection);
    }
}
