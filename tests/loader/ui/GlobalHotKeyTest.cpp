#include "GlobalHotKey.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QWidget>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include "ChildProcess.h"
#include "NamedProcess.h"
#include "PortalShortcuts.h"

// One global shortcut as the portal writes it: a(sa{sv}).
struct PortalShortcut
{
    QString id;
    QVariantMap properties;
};
Q_DECLARE_METATYPE(PortalShortcut)

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

namespace {

// Presses keys through the X server as a user would (XTEST), from another client.
void pressKeys(const std::vector<std::string>& keys)
{
    std::vector<std::string> argv = {"xdotool", "key", "--clearmodifiers"};
    argv.insert(argv.end(), keys.begin(), keys.end());
    testsupport::SpawnOptions options;
    options.searchPath = true;
    const testsupport::ChildResult xdotool = testsupport::runToEnd(argv, options);
    ASSERT_EQ(xdotool.status, 0) << xdotool.err;
}

// Lets the application read the events the X server has for it until pred holds or time runs out.
template <typename Pred> bool processUntil(Pred pred)
{
    return testsupport::waitFor([&] {
        QApplication::processEvents();
        return pred();
    });
}

class GlobalHotKeyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!GlobalHotKey::isSystemWide()) {
            GTEST_SKIP() << "no X11 display: system-wide keys cannot be grabbed here";
        }
    }
    QWidget m_window;
};

TEST_F(GlobalHotKeyTest, ReportsItsKeyWithAndWithoutTheLocks)
{
    GlobalHotKey f9(1036, Qt::Key_F9, Qt::NoModifier, &m_window);
    int reports = 0;
    QObject::connect(&f9, &GlobalHotKey::activated, [&](int id) {
        EXPECT_EQ(id, 1036);
        ++reports;
    });
    ASSERT_TRUE(f9.registerHotKey());

    pressKeys({"F9"});
    EXPECT_TRUE(processUntil([&] { return reports == 1; }));

    // The same key with NumLock and then CapsLock on still reaches the hot key.
    pressKeys({"Num_Lock", "F9", "Num_Lock"});
    EXPECT_TRUE(processUntil([&] { return reports == 2; }));
    pressKeys({"Caps_Lock", "F9", "Caps_Lock"});
    EXPECT_TRUE(processUntil([&] { return reports == 3; }));

    f9.unregisterHotKey();
    pressKeys({"F9"});
    QApplication::processEvents();
    EXPECT_EQ(reports, 3);
}

TEST_F(GlobalHotKeyTest, ModifiersMustMatch)
{
    // A combination that window managers leave alone (openbox keeps Alt+F4 for its own close).
    GlobalHotKey ctrlF11(1039, Qt::Key_F11, Qt::ControlModifier, &m_window);
    int reports = 0;
    QObject::connect(&ctrlF11, &GlobalHotKey::activated, [&] { ++reports; });
    ASSERT_TRUE(ctrlF11.registerHotKey());
    pressKeys({"F11"});
    pressKeys({"ctrl+F11"});
    EXPECT_TRUE(processUntil([&] { return reports == 1; }));
    QApplication::processEvents();
    EXPECT_EQ(reports, 1);
}

TEST_F(GlobalHotKeyTest, OneOwnerPerKeyUntilReleased)
{
    GlobalHotKey first(1036, Qt::Key_F9, Qt::NoModifier, &m_window);
    GlobalHotKey second(1037, Qt::Key_F9, Qt::NoModifier, &m_window);
    ASSERT_TRUE(first.registerHotKey());
    EXPECT_FALSE(second.registerHotKey());
    first.unregisterHotKey();
    EXPECT_TRUE(second.registerHotKey());
}

// A desktop portal that offers global shortcuts, on a session bus of the test's own: it answers the version,
// CreateSession and BindShortcuts as the portal does (a request object's Response signal after the reply),
// binds whatever it is asked for, and sends Activated when the test says.
class FakePortal : public QDBusVirtualObject
{
public:
    static constexpr const char* kConnection = "fake-portal";

    explicit FakePortal(const QString& address) : m_bus(QDBusConnection::connectToBus(address, kConnection))
    {
        qDBusRegisterMetaType<PortalShortcut>();
        qDBusRegisterMetaType<QList<PortalShortcut>>();
        EXPECT_TRUE(m_bus.registerVirtualObject(kPath, this));
        EXPECT_TRUE(m_bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    }
    ~FakePortal() override
    {
        m_bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        m_bus.unregisterObject(kPath);
        QDBusConnection::disconnectFromBus(kConnection);
    }

    QString introspect(const QString&) const override { return QString(); }

    // Called on the bus connection's thread.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override
    {
        const QList<QVariant> arguments = message.arguments();
        if (message.member() == QLatin1String("Get") && arguments.value(0).toString() == kInterface) {
            m_bus.send(message.createReply(QVariant::fromValue(QDBusVariant(1u))));
        } else if (message.member() == QLatin1String("CreateSession") && message.interface() == kInterface) {
            const QVariantMap options = qdbus_cast<QVariantMap>(arguments.value(0));
            const QString session = QStringLiteral("/org/freedesktop/portal/desktop/session/") + SenderPart(message) +
                                    QLatin1Char('/') + options.value(QStringLiteral("session_handle_token")).toString();
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_session = session;
                ++m_nSessions;
            }
            Respond(message, options, {{QStringLiteral("session_handle"), session}});
        } else if (message.member() == QLatin1String("BindShortcuts") && message.interface() == kInterface) {
            QList<PortalShortcut> shortcuts;
            arguments.value(1).value<QDBusArgument>() >> shortcuts;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_boundSession = arguments.value(0).value<QDBusObjectPath>().path();
                for (const PortalShortcut& shortcut : shortcuts) {
                    m_bound[shortcut.id] = shortcut.properties;
                }
            }
            Respond(message, qdbus_cast<QVariantMap>(arguments.value(3)),
                    {{QStringLiteral("shortcuts"), QVariant::fromValue(shortcuts)}});
        } else {
            return false;
        }
        return true;
    }

    void Activate(const QString& id, const QString& session)
    {
        QDBusMessage signal =
            QDBusMessage::createSignal(QString::fromLatin1(kPath), kInterface, QStringLiteral("Activated"));
        signal << QVariant::fromValue(QDBusObjectPath(session)) << id << qulonglong(1) << QVariantMap();
        m_bus.send(signal);
    }

    QString Session()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_session;
    }
    QString BoundSession()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_boundSession;
    }
    int Sessions()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_nSessions;
    }
    std::map<QString, QVariantMap> Bound()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bound;
    }

private:
    static constexpr const char* kPath = "/org/freedesktop/portal/desktop";
    const QString kInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

    static QString SenderPart(const QDBusMessage& message)
    {
        return message.service().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
    }

    // The reply names the request object; its Response follows.
    void Respond(const QDBusMessage& call, const QVariantMap& options, const QVariantMap& results)
    {
        const QString request = QStringLiteral("/org/freedesktop/portal/desktop/request/") + SenderPart(call) +
                                QLatin1Char('/') + options.value(QStringLiteral("handle_token")).toString();
        m_bus.send(call.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        QDBusMessage response = QDBusMessage::createSignal(request, QStringLiteral("org.freedesktop.portal.Request"),
                                                           QStringLiteral("Response"));
        response << 0u << results;
        m_bus.send(response);
    }

    QDBusConnection m_bus;
    std::mutex m_mutex;
    QString m_session;
    QString m_boundSession;
    int m_nSessions = 0;
    std::map<QString, QVariantMap> m_bound;
};

// The first key code whose first key symbol is sym, 0 for none.
xcb_keycode_t KeyCodeOf(xcb_connection_t* connection, xcb_keysym_t sym)
{
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(
        connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, count), nullptr);
    if (reply == nullptr) {
        return 0;
    }
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
    xcb_keycode_t code = 0;
    for (int i = 0; i < count && code == 0; ++i) {
        if (syms[i * reply->keysyms_per_keycode] == sym) {
            code = static_cast<xcb_keycode_t>(setup->min_keycode + i);
        }
    }
    std::free(reply);
    return code;
}

// Keys that the X server refuses (another client holds F9 and F5) are asked of the desktop portal: without a
// portal they stay the application's own, not system-wide (so hiding minimises instead); with one, F9 and F5
// are bound in one session and its Activated signal reports them, each only while its hot key is registered.
TEST_F(GlobalHotKeyTest, KeysTheXServerRefusesComeThroughTheDesktopPortal)
{
    // Another program's grab of F9 and F5.
    xcb_connection_t* other = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(other), 0);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    for (const xcb_keysym_t sym : {0xffc6u, 0xffc2u}) { // F9, F5
        const xcb_keycode_t code = KeyCodeOf(other, sym);
        ASSERT_NE(code, 0);
        ASSERT_EQ(xcb_request_check(
                      other, xcb_grab_key_checked(other, 1, root, 0, code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)),
                  nullptr);
    }

    // A session bus of the test's own, without a portal for now.
    QProcess daemon;
    daemon.start(QStringLiteral("dbus-daemon"),
                 {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    ASSERT_TRUE(daemon.waitForReadyRead(10000));
    const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());

    GlobalHotKey f9(1036, Qt::Key_F9, Qt::NoModifier, &m_window);
    GlobalHotKey f5(1037, Qt::Key_F5, Qt::NoModifier, &m_window);
    std::vector<int> reports;
    for (GlobalHotKey* key : {&f9, &f5}) {
        QObject::connect(key, &GlobalHotKey::activated, [&](int id) { reports.push_back(id); });
    }
    ASSERT_TRUE(f9.registerHotKey());
    EXPECT_TRUE(
        processUntil([] { return PortalShortcuts::Instance().GetState() == PortalShortcuts::State::Unavailable; }));
    EXPECT_TRUE(f9.isRegistered());
    EXPECT_FALSE(f9.isHeldSystemWide()) << "F9 is the application's own: hiding must minimise instead";

    // The portal appears; the next registration finds it.
    FakePortal portal(address);
    f9.unregisterHotKey();
    ASSERT_TRUE(f9.registerHotKey());
    ASSERT_TRUE(f5.registerHotKey());
    ASSERT_TRUE(processUntil([&] { return f9.isHeldSystemWide() && f5.isHeldSystemWide(); }));
    EXPECT_EQ(portal.Sessions(), 1);
    EXPECT_EQ(portal.BoundSession(), portal.Session());
    const std::map<QString, QVariantMap> bound = portal.Bound();
    ASSERT_EQ(bound.size(), 2u);
    EXPECT_EQ(bound.at(QStringLiteral("toggle-window")).value(QStringLiteral("preferred_trigger")).toString(), "F9");
    EXPECT_EQ(bound.at(QStringLiteral("toggle-window")).value(QStringLiteral("description")).toString(), "隐藏/显示");
    EXPECT_EQ(bound.at(QStringLiteral("reload")).value(QStringLiteral("preferred_trigger")).toString(), "F5");
    EXPECT_EQ(bound.at(QStringLiteral("reload")).value(QStringLiteral("description")).toString(), "刷新");

    portal.Activate(QStringLiteral("toggle-window"), portal.Session());
    ASSERT_TRUE(processUntil([&] { return reports.size() == 1; }));
    EXPECT_EQ(reports.back(), 1036);
    portal.Activate(QStringLiteral("reload"), portal.Session());
    ASSERT_TRUE(processUntil([&] { return reports.size() == 2; }));
    EXPECT_EQ(reports.back(), 1037);

    // Another session's keys, and a key whose hot key is not registered, report nothing; "x" marks the end.
    f5.unregisterHotKey();
    portal.Activate(QStringLiteral("toggle-window"), portal.Session() + QStringLiteral("x"));
    portal.Activate(QStringLiteral("reload"), portal.Session());
    portal.Activate(QStringLiteral("toggle-window"), portal.Session());
    ASSERT_TRUE(processUntil([&] { return reports.size() >= 3; }));
    EXPECT_EQ(reports, (std::vector<int>{1036, 1037, 1036}));
    EXPECT_EQ(portal.Sessions(), 1) << "registering again opens no second session";

    xcb_disconnect(other);
    daemon.kill();
    daemon.waitForFinished();
}

} // namespace
