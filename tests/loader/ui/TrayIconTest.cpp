#include "TrayIcon.h"

#include <map>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include "DesktopInput.h"
#include "LauncherIds.h"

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

// The XEmbed tray's own icon window takes the clicks (the default test desktop's trayer).
class XEmbedTrayTest : public TrayIconTest
{
protected:
    void SetUp() override
    {
        TrayIconTest::SetUp();
        if (!IsSkipped() && m_tray.isStatusNotifierItem()) {
            GTEST_SKIP() << "the tray is a StatusNotifierItem host";
        }
    }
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

TEST_F(XEmbedTrayTest, LeftDoubleClickIsReported)
{
    m_tray.add();
    ASSERT_TRUE(ClickAt(IconCentre(), 1, 2));
    EXPECT_TRUE(WaitUntil([this] { return !m_listReports.empty(); }));
    EXPECT_EQ(m_listReports, std::vector<std::string>{"double click"});
}

// A right click shows the menu at the pointer; each item reports its command.
class TrayMenuTest : public XEmbedTrayTest, public ::testing::WithParamInterface<int>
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

// A StatusNotifierItem host (xfce4-panel on a D-Bus session: scripts/with-desktop.sh --tray sni), seen from
// the bus as the host sees the item: its activation and its exported menu, called by another program.
class StatusNotifierItemTest : public TrayIconTest
{
protected:
    void SetUp() override
    {
        TrayIconTest::SetUp();
        if (!IsSkipped() && !m_tray.isStatusNotifierItem()) {
            GTEST_SKIP() << "no StatusNotifierItem host on this desktop (scripts/with-desktop.sh --tray sni)";
        }
    }

    // Runs gdbus on the session bus while this process answers; its output, or empty on failure.
    static QString GDBus(const QStringList& arguments)
    {
        QProcess gdbus;
        gdbus.start(QStringLiteral("gdbus"),
                    QStringList{QStringLiteral("call"), QStringLiteral("--session")} + arguments);
        if (!WaitUntil([&] { return gdbus.state() == QProcess::NotRunning; }) || gdbus.exitCode() != 0) {
            ADD_FAILURE() << arguments.join(' ').toStdString() << ": " << gdbus.readAllStandardError().toStdString();
            return QString();
        }
        return QString::fromUtf8(gdbus.readAllStandardOutput());
    }

    // The bus name of this process's item, once it is registered with the watcher.
    static QString ItemService()
    {
        QString service;
        WaitUntil([&] {
            const QString items = GDBus(
                {QStringLiteral("--dest"), QStringLiteral("org.kde.StatusNotifierWatcher"),
                 QStringLiteral("--object-path"), QStringLiteral("/StatusNotifierWatcher"), QStringLiteral("--method"),
                 QStringLiteral("org.freedesktop.DBus.Properties.Get"), QStringLiteral("org.kde.StatusNotifierWatcher"),
                 QStringLiteral("RegisteredStatusNotifierItems")});
            // Items are registered by bus name; the one whose connection belongs to this process.
            QRegularExpressionMatchIterator names =
                QRegularExpression(QStringLiteral("'([^'/]+)(/[^']*)?'")).globalMatch(items);
            while (names.hasNext()) {
                const QString name = names.next().captured(1);
                const QString pid = GDBus({QStringLiteral("--dest"), QStringLiteral("org.freedesktop.DBus"),
                                           QStringLiteral("--object-path"), QStringLiteral("/org/freedesktop/DBus"),
                                           QStringLiteral("--method"),
                                           QStringLiteral("org.freedesktop.DBus.GetConnectionUnixProcessID"), name});
                if (pid.contains(QStringLiteral("uint32 %1,").arg(QCoreApplication::applicationPid()))) {
                    service = name;
                }
            }
            return !service.isEmpty();
        });
        return service;
    }
};

TEST_F(StatusNotifierItemTest, ActivationIsTheDoubleClickAndTheMenuIsExported)
{
    m_tray.add();
    const QString service = ItemService();
    ASSERT_FALSE(service.isEmpty());
    const QStringList item{QStringLiteral("--dest"), service, QStringLiteral("--object-path"),
                           QStringLiteral("/StatusNotifierItem")};

    // A single click on the host activates the item: the owner hears what a double click says elsewhere.
    GDBus(item + QStringList{QStringLiteral("--method"), QStringLiteral("org.kde.StatusNotifierItem.Activate"),
                             QStringLiteral("10"), QStringLiteral("10")});
    ASSERT_TRUE(WaitUntil([this] { return !m_listReports.empty(); }));
    EXPECT_EQ(m_listReports, std::vector<std::string>{"double click"});
    m_listReports.clear();

    // The item names its menu, and the menu holds the tray menu's items.
    const QString menuProperty =
        GDBus(item + QStringList{QStringLiteral("--method"), QStringLiteral("org.freedesktop.DBus.Properties.Get"),
                                 QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Menu")});
    const QRegularExpressionMatch menuPath =
        QRegularExpression(QStringLiteral("objectpath '([^']+)'")).match(menuProperty);
    ASSERT_TRUE(menuPath.hasMatch()) << menuProperty.toStdString();
    EXPECT_NE(menuPath.captured(1), QStringLiteral("/NO_DBUSMENU"));
    const QStringList menu{QStringLiteral("--dest"), service, QStringLiteral("--object-path"), menuPath.captured(1)};
    const QString layout = GDBus(
        menu + QStringList{QStringLiteral("--method"), QStringLiteral("com.canonical.dbusmenu.GetLayout"),
                           QStringLiteral("--"), QStringLiteral("0"), QStringLiteral("-1"), QStringLiteral("@as []")});
    std::map<QString, int> ids;
    QRegularExpressionMatchIterator entries =
        QRegularExpression(QStringLiteral("\\((\\d+), \\{[^}]*'label': <'([^']*)'>")).globalMatch(layout);
    while (entries.hasNext()) {
        const QRegularExpressionMatch entry = entries.next();
        ids[entry.captured(2)] = entry.captured(1).toInt();
    }
    for (const QString& label :
         {QStringLiteral("刷新"), QStringLiteral("清理缓存"), QStringLiteral("打开HOSTS"), QStringLiteral("退出")}) {
        EXPECT_EQ(ids.count(label), 1u) << label.toStdString() << " in " << layout.toStdString();
    }

    // Choosing an entry there reports its command.
    ASSERT_EQ(ids.count(QStringLiteral("退出")), 1u);
    GDBus(menu + QStringList{QStringLiteral("--method"), QStringLiteral("com.canonical.dbusmenu.Event"),
                             QString::number(ids[QStringLiteral("退出")]), QStringLiteral("clicked"),
                             QStringLiteral("<0>"), QStringLiteral("0")});
    ASSERT_TRUE(WaitUntil([this] { return !m_listReports.empty(); }));
    EXPECT_EQ(m_listReports, std::vector<std::string>{std::to_string(launcher::ID_TRAY_EXIT)});
}

} // namespace
