#pragma once

#include <QObject>
#include <QPointer>

class QShortcut;
class QWidget;

// A system-wide hot key owned by a window: it reports its key even while another program has the focus.
// On X11 the key is grabbed on the root window, once for each combination of the NumLock and CapsLock
// states, so it also works with either lock on. Without an X server of its own (a Wayland session, even
// through XWayland, which hears keys only while one of its windows has the focus; the offscreen platform)
// it falls back to a shortcut of this application, which works only while the application has the focus.
//
// Like a system hot key, one key combination belongs to at most one registered GlobalHotKey of the
// process at a time: registering a combination that another one holds fails until that one releases it.
// User-interface thread only.
class GlobalHotKey : public QObject
{
    Q_OBJECT

public:
    // key is a Qt::Key (F1 ... F35, letters, digits); modifiers may hold Alt, Control, Shift and Meta.
    GlobalHotKey(int id, int key, Qt::KeyboardModifiers modifiers, QWidget* window);
    ~GlobalHotKey() override;

    // Grabs the key. False when it cannot be grabbed (another program or another hot key holds it).
    // Registering a registered hot key again does nothing and returns true.
    bool registerHotKey();
    void unregisterHotKey();
    bool isRegistered() const { return m_bRegistered; }
    // Registered and heard system-wide (not the application-shortcut fallback).
    bool isHeldSystemWide() const { return m_bRegistered && m_pShortcut == nullptr; }
    int id() const { return m_nId; }

    // True when keys are grabbed from the window system (an X server that is not XWayland), false when the
    // application-shortcut fallback is in use.
    static bool isSystemWide();

signals:
    void activated(int id);

private:
    friend class HotKeyDispatcher;
    void fire();

    int m_nId;
    int m_nKey;
    Qt::KeyboardModifiers m_modifiers;
    QPointer<QWidget> m_pWindow;
    QShortcut* m_pShortcut = nullptr;
    bool m_bRegistered = false;
};
