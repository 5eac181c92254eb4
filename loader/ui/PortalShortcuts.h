#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantMap>

class QDBusPendingCallWatcher;

// The desktop portal's global shortcuts (org.freedesktop.portal.GlobalShortcuts on the session bus), the
// way to system-wide keys where no X server grabs them (a Wayland session) or the grab was refused. One
// session per process binds every key the launcher offers there (F9 and F5) at once, so that a desktop
// that asks the player to confirm new shortcuts asks once; a key then reaches the program as the portal's
// Activated signal. Everything is asynchronous: a portal may wait for the player before it answers.
//
// The portal cannot unbind a key of an open session: the keys stay bound while the program runs, and a
// hot key that is not registered ignores its activations. User-interface thread only.
class PortalShortcuts : public QObject
{
    Q_OBJECT

public:
    enum class State
    {
        Unasked,
        Asking,      // looking for the portal, opening the session, binding the keys
        Bound,       // the session is open; IsBound says which keys the portal took
        Unavailable, // no portal with global shortcuts, or it refused the session or the keys
    };

    static PortalShortcuts& Instance();

    // The portal's id of a key the launcher offers there; empty for the others (Alt+F4 stays the
    // application's own: taking it from every other program would be a theft).
    static QString ShortcutIdOf(int key, Qt::KeyboardModifiers modifiers);

    // Starts asking for the keys, unless that runs or succeeded already; a portal found missing is looked
    // for again (it may have started since). Connects to the session bus of the environment at the first
    // request.
    void Request();
    State GetState() const { return m_state; }
    bool IsBound(const QString& id) const { return m_state == State::Bound && m_boundIds.contains(id); }

signals:
    // The state changed: the keys were bound, or the portal is not to be had.
    void StateChanged();
    void Activated(const QString& id);

private slots:
    void OnResponse(const QDBusMessage& message);
    void OnActivated(const QDBusObjectPath& session, const QString& id, qulonglong timestamp,
                     const QVariantMap& options);
    void OnShortcutsChanged(const QDBusMessage& message);

private:
    PortalShortcuts();

    void Probe();
    void CreateSession();
    void BindShortcuts();
    // Calls a method of the global shortcuts interface whose answer comes as a Response signal on a request
    // object; next runs with the response's results when it is a success.
    void CallWithRequest(const QString& method, QList<QVariant> arguments, QVariantMap options,
                         void (PortalShortcuts::*next)(const QVariantMap&));
    void OnSessionCreated(const QVariantMap& results);
    void OnShortcutsBound(const QVariantMap& results);
    void Settle(State state);
    QString NextToken();

    QDBusConnection m_bus;
    State m_state = State::Unasked;
    QString m_strSession;
    QSet<QString> m_boundIds;
    // The request object whose Response is awaited, and what follows it.
    QString m_strRequestPath;
    void (PortalShortcuts::*m_pNext)(const QVariantMap&) = nullptr;
    int m_nTokens = 0;
};
