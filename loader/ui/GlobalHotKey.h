#pragma once

#include <QObject>
#include <QPointer>

class QShortcut;
class QWidget;

// A system-wide hot key owned by a window: it reports its key even while another program has the focus.
// On X11 the key is grabbed on the root window, once for each combination of the NumLock and CapsLock
// states, so it also works with either lock on. Without X11 (a Wayland session without XWayland, the
// offscreen platform) it falls back to a shortcut of this application.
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
    int id() const { return m_nId; }

    // True when keys are grabbed from the window system (X11), false when the application-shortcut
    // fallback is in use.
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
