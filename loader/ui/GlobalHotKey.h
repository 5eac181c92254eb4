#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QShortcut;
class QWidget;

// A system-wide hot key owned by a window: it reports its key even while another program has the focus.
// On X11 the key is grabbed on the root window, once for each combination of the NumLock and CapsLock
// states, so it also works with either lock on. Without an X server of its own (a Wayland session, even
// through XWayland, which hears keys only while one of its windows has the focus; the offscreen platform),
// or where the X server refused the grab, the keys the desktop portal is offered (F9, F5: PortalShortcuts)
// come through the portal once it has bound them; until then, and for every other key or without such a
// portal, the key is a shortcut of this application, which works only while the application has the focus.
//
// Like a system hot key, one key combination belongs to at most one registered GlobalHotKey of the
// process at a time where keys are grabbed: registering a combination that another one holds fails until
// that one releases it. User-interface thread only.
class GlobalHotKey : public QObject
{
    Q_OBJECT

public:
    // key is a Qt::Key (F1 ... F35, letters, digits); modifiers may hold Alt, Control, Shift and Meta.
    GlobalHotKey(int id, int key, Qt::KeyboardModifiers modifiers, QWidget* window);
    ~GlobalHotKey() override;

    // Grabs the key, or asks the portal for it and hears it as an application shortcut meanwhile. False when
    // another hot key of this process holds the grabbed key. Registering a registered hot key again does
    // nothing and returns true.
    bool registerHotKey();
    void unregisterHotKey();
    bool isRegistered() const { return m_way != Way::Unregistered; }
    // Registered and heard system-wide: grabbed, or bound by the portal (not the application shortcut).
    bool isHeldSystemWide() const { return m_way == Way::X11Grab || m_way == Way::Portal; }
    int id() const { return m_nId; }

    // True when keys are grabbed from the window system (an X server that is not XWayland), false when the
    // application-shortcut fallback is in use.
    static bool isSystemWide();

signals:
    void activated(int id);

private:
    friend class HotKeyDispatcher;
    enum class Way
    {
        Unregistered,
        X11Grab,
        Portal,
        Application,
    };

    void fire();
    // A registered key not grabbed from X follows what the portal has bound.
    void followPortal();

    int m_nId;
    int m_nKey;
    Qt::KeyboardModifiers m_modifiers;
    QPointer<QWidget> m_pWindow;
    QString m_strPortalId;
    QShortcut* m_pShortcut = nullptr;
    Way m_way = Way::Unregistered;
};
