/*
 * Offers the launcher's toggle-window and reload actions, preferring F9 and F5, as global
 * shortcuts through the desktop portal on a session-bus connection of its own. Request starts an
 * asynchronous chain: Probe checks that the interface answers, then CreateSession and
 * BindShortcuts each go through CallWithRequest. CallWithRequest subscribes to the expected
 * request path and stores the step to run when its Response arrives. Settle ends the chain as
 * Bound or Unavailable and emits StateChanged. While Bound, OnActivated passes on presses of bound
 * ids and OnShortcutsChanged refreshes the bound set.
 */
#include "PortalShortcuts.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

#include "DesktopFacts.h"

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kObjectPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString kBusName = QStringLiteral("zanthora-portal-shortcuts");

// What the launcher offers the portal: the portal's id, what the key does (the words of the tray menu) and
// the key the launcher would like.
struct OfferedShortcut
{
    int key;
    Qt::KeyboardModifiers modifiers;
    const char* id;
    QString description;
    const char* preferredTrigger;
};

const OfferedShortcut& Offered(int index)
{
    // The table is indexed 0 to kOfferedCount - 1; any other index reads outside it.
    static const OfferedShortcut offered[] = {
        {Qt::Key_F9, Qt::NoModifier, "toggle-window", QStringLiteral("隐藏/显示"), "F9"},
        {Qt::Key_F5, Qt::NoModifier, "reload", QStringLiteral("刷新"), "F5"},
    };
    return offered[index];
}
constexpr int kOfferedCount = 2;

// One shortcut as the portal writes it: a(sa{sv}).
struct Shortcut
{
    QString id;
    QVariantMap properties;
};

// Writes one (sa{sv}) structure; with the registrations in the constructor, a QList of them goes
// on the bus as a(sa{sv}).
QDBusArgument& operator<<(QDBusArgument& argument, const Shortcut& shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, Shortcut& shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

} // namespace

Q_DECLARE_METATYPE(Shortcut)

namespace {

// Reads a shortcut list from a reply and keeps only the ids, dropping each one's properties.
QSet<QString> IdsOf(const QDBusArgument& argument)
{
    QList<Shortcut> shortcuts;
    argument >> shortcuts;
    QSet<QString> ids;
    for (const Shortcut& shortcut : shortcuts) {
        ids.insert(shortcut.id);
    }
    return ids;
}

// The session's handle: a string in CreateSession's results, an object path in some portals.
QString PathText(const QVariant& value)
{
    // An object path is unwrapped; anything else goes through toString, so a missing handle gives
    // an empty string, which OnSessionCreated takes as failure.
    if (value.userType() == qMetaTypeId<QDBusObjectPath>()) {
        return value.value<QDBusObjectPath>().path();
    }
    return value.toString();
}

} // namespace

PortalShortcuts& PortalShortcuts::Instance()
{
    // Made on first use and never deleted, so it lasts until exit.
    static PortalShortcuts* instance = new PortalShortcuts;
    return *instance;
}

// m_bus starts unconnected, which Request takes as the sign to open the connection.
PortalShortcuts::PortalShortcuts() : m_bus(QString())
{
    qDBusRegisterMetaType<Shortcut>();
    qDBusRegisterMetaType<QList<Shortcut>>();
}

// The modifiers must match exactly: F9 with no modifier gives toggle-window, while Ctrl+F9 gives
// an empty string.
QString PortalShortcuts::ShortcutIdOf(int key, Qt::KeyboardModifiers modifiers)
{
    for (int i = 0; i < kOfferedCount; ++i) {
        if (Offered(i).key == key && Offered(i).modifiers == modifiers) {
            return QString::fromLatin1(Offered(i).id);
        }
    }
    return QString();
}

void PortalShortcuts::Request()
{
    // A Request while asking or bound does nothing; after Unavailable it starts over, reusing the
    // connection if it is still up.
    if (m_state == State::Asking || m_state == State::Bound) {
        return;
    }
    if (!m_bus.isConnected()) {
        // A connection of its own: the portal's signals are matched on it alone.
        m_bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, kBusName);
        if (!m_bus.isConnected()) {
            Settle(State::Unavailable);
            return;
        }
    }
    m_state = State::Asking;
    Probe();
}

void PortalShortcuts::Probe()
{
    // The interface's version: an error when no portal runs (or can be started) or none offers the interface.
    QDBusMessage get = QDBusMessage::createMethodCall(
        kService, kObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    // Only whether the reply is an error matters; the version value is never read.
    get << kInterface << QStringLiteral("version");
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(get), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* pCall) {
        pCall->deleteLater();
        if (pCall->isError()) {
            Settle(State::Unavailable);
            return;
        }
        CreateSession();
    });
}

QString PortalShortcuts::NextToken()
{
    // Counts up per object (zanthora1, zanthora2 and so on), so every token of one run is
    // distinct.
    return QStringLiteral("zanthora%1").arg(++m_nTokens);
}

void PortalShortcuts::CreateSession()
{
    QVariantMap options;
    options.insert(QStringLiteral("session_handle_token"), NextToken());
    CallWithRequest(QStringLiteral("CreateSession"), {}, options, &PortalShortcuts::OnSessionCreated);
}

void PortalShortcuts::OnSessionCreated(const QVariantMap& results)
{
    m_strSession = PathText(results.value(QStringLiteral("session_handle")));
    if (m_strSession.isEmpty()) {
        Settle(State::Unavailable);
        return;
    }
    // Subscribed only once a session exists; the slots, not the subscription, filter by session
    // and state.
    m_bus.connect(kService, kObjectPath, kInterface, QStringLiteral("Activated"), this,
                  SLOT(OnActivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
    m_bus.connect(kService, kObjectPath, kInterface, QStringLiteral("ShortcutsChanged"), this,
                  SLOT(OnShortcutsChanged(QDBusMessage)));
    BindShortcuts();
}

void PortalShortcuts::BindShortcuts()
{
    QList<Shortcut> shortcuts;
    for (int i = 0; i < kOfferedCount; ++i) {
        Shortcut shortcut{QString::fromLatin1(Offered(i).id), {}};
        shortcut.properties.insert(QStringLiteral("description"), Offered(i).description);
        shortcut.properties.insert(QStringLiteral("preferred_trigger"),
                                   QString::fromLatin1(Offered(i).preferredTrigger));
        shortcuts << shortcut;
    }
    // No parent window: the portal's question, if any, stands alone.
    CallWithRequest(QStringLiteral("BindShortcuts"),
                    {QVariant::fromValue(QDBusObjectPath(m_strSession)), QVariant::fromValue(shortcuts), QString()}, {},
                    &PortalShortcuts::OnShortcutsBound);
}

void PortalShortcuts::OnShortcutsBound(const QVariantMap& results)
{
    // The results list the shortcuts actually bound; an empty list settles Unavailable even though
    // the portal answered with success.
    m_boundIds = IdsOf(results.value(QStringLiteral("shortcuts")).value<QDBusArgument>());
    Settle(m_boundIds.isEmpty() ? State::Unavailable : State::Bound);
}

void PortalShortcuts::CallWithRequest(const QString& method, QList<QVariant> arguments, QVariantMap options,
                                      void (PortalShortcuts::*next)(const QVariantMap&))
{
    // The request object's path is known before the call (the portal makes it from the caller's bus name and
    // the token), so its Response cannot arrive before it is listened for.
    const QString token = NextToken();
    options.insert(QStringLiteral("handle_token"), token);
    // A unique name such as :1.42 becomes 1_42: the leading colon is dropped and dots become
    // underscores.
    QString sender = m_bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    m_strRequestPath = kObjectPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
    // One request is pending at a time: each call replaces the stored next step and path.
    m_pNext = next;
    m_bus.connect(kService, m_strRequestPath, kRequestInterface, QStringLiteral("Response"), this,
                  SLOT(OnResponse(QDBusMessage)));

    QDBusMessage call = QDBusMessage::createMethodCall(kService, kObjectPath, kInterface, method);
    call.setArguments(arguments << options);
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* pCall) {
        pCall->deleteLater();
        // A failed call settles Unavailable; a reply naming the expected path needs nothing more.
        const QDBusPendingReply<QDBusObjectPath> reply = *pCall;
        if (reply.isError()) {
            Settle(State::Unavailable);
        } else if (reply.value().path() != m_strRequestPath) {
            // An older portal names the request object itself.
            m_bus.disconnect(kService, m_strRequestPath, kRequestInterface, QStringLiteral("Response"), this,
                             SLOT(OnResponse(QDBusMessage)));
            m_strRequestPath = reply.value().path();
            m_bus.connect(kService, m_strRequestPath, kRequestInterface, QStringLiteral("Response"), this,
                          SLOT(OnResponse(QDBusMessage)));
        }
    });
}

void PortalShortcuts::OnResponse(const QDBusMessage& message)
{
    const QList<QVariant> arguments = message.arguments();
    // A response from another path, one arriving after the step was taken, or one with too few
    // arguments is ignored.
    if (message.path() != m_strRequestPath || m_pNext == nullptr || arguments.size() < 2) {
        return;
    }
    const uint response = arguments.at(0).toUInt();
    const QVariantMap results = qdbus_cast<QVariantMap>(arguments.at(1));
    // Unsubscribed and cleared before the next step runs, because that step may start another
    // request and set a new path.
    m_bus.disconnect(kService, m_strRequestPath, kRequestInterface, QStringLiteral("Response"), this,
                     SLOT(OnResponse(QDBusMessage)));
    const auto next = m_pNext;
    m_pNext = nullptr;
    m_strRequestPath.clear();
    // 0 success, 1 the player declined, 2 another failure.
    if (response != 0) {
        Settle(State::Unavailable);
        return;
    }
    (this->*next)(results);
}

void PortalShortcuts::OnActivated(const QDBusObjectPath& session, const QString& id, qulonglong timestamp,
                                  const QVariantMap& options)
{
    (void)timestamp;
    (void)options;
    // Presses from another session, of ids outside the bound set, or while not Bound are dropped.
    if (m_state == State::Bound && session.path() == m_strSession && m_boundIds.contains(id)) {
        emit Activated(id);
    }
}

void PortalShortcuts::OnShortcutsChanged(const QDBusMessage& message)
{
    const QList<QVariant> arguments = message.arguments();
    // Argument 0 is the session handle and argument 1 the new list; only this session's changes
    // are taken.
    if (m_state == State::Bound && arguments.size() >= 2 &&
        arguments.at(0).value<QDBusObjectPath>().path() == m_strSession) {
        m_boundIds = IdsOf(arguments.at(1).value<QDBusArgument>());
        emit StateChanged();
    }
}

void PortalShortcuts::Settle(State state)
{
    m_state = state;
    if (state == State::Unavailable) {
        // Clearing the pending step turns any late Response of the failed chain into a no-op.
        m_pNext = nullptr;
        desktopfacts::NoteOnce("portal-shortcuts-missing",
                               "the desktop portal offers no global shortcuts here: F9 and F5 are heard only while a "
                               "launcher window has the focus");
    } else if (state == State::Bound) {
        desktopfacts::NoteOnce("portal-shortcuts", "F9 and F5 are had through the desktop portal's global shortcuts");
    }
    // Emitted on every outcome, so listeners read the state again each time.
    emit StateChanged();
}
