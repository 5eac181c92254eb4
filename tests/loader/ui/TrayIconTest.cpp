#include "TrayIcon.h"

#include "DesktopInput.h"
#include "LauncherIds.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using desktopinput::ClickAt;
using desktopinput::WaitUntil;

// Chooses an item of the next pop-up menu with a real click, from a timer, while the menu runs its own loop.
class MenuChooser : public QObject
{
public:
    explicit MenuChooser(int nCommand) : m_nCommand(nCommand)
    {
        connect(&m_timer, &QTimer::timeout, this, &MenuChooser::Poll);
        m_timer.start(20);
    }
    QStringList m_listTexts; // the menu's items as shown, separators as "-"

private:
    void Poll()
    {
        auto* pMenu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (pMenu == nullptr || !pMenu->isVisible()) {
            return;
        }
        m_timer.stop();
        for (QAction* pAction : pMenu->actions()) {
            m_listTexts << (pAction->isSeparator() ? QStringLiteral("-") : pAction->text());
            if (!pAction->isSeparator() && pAction->data().toInt() == m_nCommand) {
                EXPECT_TRUE(ClickAt(pMenu->mapToGlobal(pMenu->actionGeometry(pAction).center())));
            }
        }
    }
    int m_nCommand;
    QTimer m_timer;
};

class TrayIconTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!QSystemTrayIcon::isSystemTrayAvailable()) {
            GTEST_SKIP() << "no system tray on this display (run under scripts/with-desktop.sh)";
        }
        QObject::connect(&m_tray, &TrayIcon::doubleClicked, [this] { m_listReports.push_back("double click"); });
        QObject::connect(&m_tray, &TrayIcon::commandChosen,
                         [this](int command) { m_listReports.push_back(std::to_string(command)); });
    }

    // The icon's middle on the screen, once the tray has embedded it: the small window of this process.
    QPoint IconCentre()
    {
        QPoint centre;
        EXPECT_TRUE(WaitUntil([&] { return desktopinput::TrayIconCentre(centre); }));
        return centre;
    }

    QWidget m_owner;
    TrayIcon m_tray{&m_owner};
    std::vector<std::string> m_listReports;
};

TEST_F(TrayIconTest, AddAndRemove)
{
    EXPECT_FALSE(m_tray.isAdded());
    m_tray.add();
    EXPECT_TRUE(m_tray.isAdded());
    m_tray.add();
    EXPECT_TRUE(m_tray.isAdded());
    const QSystemTrayIcon* pIcon = m_tray.findChild<QSystemTrayIcon*>();
    ASSERT_NE(pIcon, nullptr);
    EXPECT_EQ(pIcon->toolTip(), QStringLiteral("启动《Zanthora》"));
    EXPECT_FALSE(pIcon->icon().isNull());
    m_tray.remove();
    EXPECT_FALSE(m_tray.isAdded());
}

TEST_F(TrayIconTest, LeftDoubleClickIsReported)
{
    m_tray.add();
    ASSERT_TRUE(ClickAt(IconCentre(), 1, 2));
    EXPECT_TRUE(WaitUntil([this] { return !m_listReports.empty(); }));
    EXPECT_EQ(m_listReports, std::vector<std::string>{"double click"});
}

// A right click shows the menu at the pointer; each item reports its command.
class TrayMenuTest : public TrayIconTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(TrayMenuTest, RightClickShowsTheMenuAndReportsTheChoice)
{
    m_tray.add();
    const QPoint centre = IconCentre();
    MenuChooser chooser(GetParam());
    ASSERT_TRUE(ClickAt(centre, 3));
    ASSERT_TRUE(WaitUntil([this] { return !m_listReports.empty(); }));
    EXPECT_EQ(m_listReports, std::vector<std::string>{std::to_string(GetParam())});
    EXPECT_EQ(chooser.m_listTexts,
              QStringList({QStringLiteral("刷新"), QStringLiteral("隐藏/显示\tF9"), QStringLiteral("清理缓存"),
                           QStringLiteral("打开HOSTS"), QStringLiteral("-"), QStringLiteral("退出")}));
}

INSTANTIATE_TEST_SUITE_P(Commands, TrayMenuTest,
                         ::testing::Values(launcher::ID_TRAY_REFRESH, launcher::ID_TRAY_TOGGLE,
                                           launcher::ID_TRAY_CLEAR_BUFFER, launcher::ID_TRAY_OPEN_HOSTS,
                                           launcher::ID_TRAY_EXIT));

TEST_F(TrayIconTest, MenuClosedWithoutChoiceReportsNothing)
{
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&poll] {
        if (QApplication::activePopupWidget() != nullptr) {
            poll.stop();
            EXPECT_TRUE(desktopinput::PressKeys("Escape"));
        }
    });
    poll.start(20);
    m_tray.showMenu(QPoint(200, 200));
    QApplication::processEvents();
    EXPECT_TRUE(m_listReports.empty());
}

} // namespace
