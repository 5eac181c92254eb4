/*
 * Registers a hot key either as a passive key grab on the X root window or, failing that, as an
 * application-wide QShortcut that hands over to the desktop portal once the portal binds the key.
 * GlobalHotKey chooses the way in registerHotKey and records it in m_way. The grab path goes
 * through the process-wide HotKeyDispatcher, which maps each grabbed key code and modifier mask to
 * its owner. The dispatcher installs itself as a native event filter on its first granted grab,
 * and for a key press on a held combination it calls the owner's fire, which emits activated with
 * the owner's id. unregisterHotKey, also run by the destructor, releases the grab or disables the
 * shortcut.
 */
#include "GlobalHotKey.h"

#include <map>
#include <utility>

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QKeySequence>
#include <QShortcut>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

#include "DesktopFacts.h"
#include "PortalShortcuts.h"

namespace {

// The lock states a grab must not depend on: CapsLock (Lock) and NumLock (Mod2 on every usual keymap).
constexpr uint16_t kLockMasks[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
// Lock bits cleared from a key press's state before its combination is looked up.
constexpr uint16_t kIgnoredMask = XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2;

// The X11 native interface of the running application, or null when there is no GUI application or
// its platform is not X11 (Wayland, offscreen).
QNativeInterface::QX11Application* x11()
{
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    return app != nullptr ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
}

// Maps a Qt key to an X keysym. F1 to F35 go by offset, since both run consecutively: Qt::Key_F9
// gives XK_F1 + 8, which is XK_F9. Letters and digits go by their lower-case Latin-1 code, which
// is their keysym: Qt::Key_A (0x41) gives 'a', which is XK_a. Any other key gives NoSymbol, which
// grab refuses.
KeySym keySymFor(int key)
{
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35) {
        return XK_F1 + static_cast<KeySym>(key - Qt::Key_F1);
    }
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9)) {
        return static_cast<KeySym>(QChar(key).toLower().unicode());
    }
    return NoSymbol;
}

// Converts Qt modifiers to X core modifier bits, with Alt as Mod1 and Meta as Mod4; any other Qt
// modifier is dropped.
uint16_t modifierMask(Qt::KeyboardModifiers modifiers)
{
    uint16_t mask = 0;
    if (modifiers & Qt::ShiftModifier) {
        mask |= XCB_MOD_MASK_SHIFT;
    }
    if (modifiers & Qt::ControlModifier) {
        mask |= XCB_MOD_MASK_CONTROL;
    }
    if (modifiers & Qt::AltModifier) {
        mask |= XCB_MOD_MASK_1;
    }
    if (modifiers & Qt::MetaModifier) {
        mask |= XCB_MOD_MASK_4;
    }
    return mask;
}

} // namespace

// Owns the X11 grabs of the process and turns key presses on the root window into hot-key reports.
class HotKeyDispatcher : public QAbstractNativeEventFilter
{
public:
    // One dispatcher per process, made on first use, so all grabs share one owner table and one
    // event filter.
    static HotKeyDispatcher& instance()
    {
        static HotKeyDispatcher dispatcher;
        return dispatcher;
    }

    enum class Grab
    {
        Granted,
        HeldHere, // another hot key of this process holds the combination
        Refused,  // the X server refused it (another program holds it), or the key has no key code
    };

    // Turns the key into a key code of the current keymap and grabs it with the modifier mask once
    // per lock combination. Each request is checked with a round trip, so a refusal is known at
    // once. A refusal of any of the four ungrabs all four and leaves the table unchanged; only a
    // full grant enters the owner and installs the filter.
    Grab grab(GlobalHotKey* hotKey, int key, Qt::KeyboardModifiers modifiers)
    {
        QNativeInterface::QX11Application* native = x11();
        const KeySym sym = keySymFor(key);
        if (native == nullptr || sym == NoSymbol) {
            return Grab::Refused;
        }
        const xcb_keycode_t code = XKeysymToKeycode(native->display(), sym);
        const Combination combination{code, modifierMask(modifiers)};
        // Code 0: the keysym is on no key of the current keymap.
        if (code == 0) {
            return Grab::Refused;
        }
        // Checked before asking X: the server grants this client a grab it already holds, so only
        // the table tells two hot keys of this process apart.
        if (m_owners.count(combination) != 0) {
            return Grab::HeldHere;
        }
        xcb_connection_t* connection = native->connection();
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        bool granted = true;
        for (const uint16_t locks : kLockMasks) {
            // owner_events 1 lets a press meant for one of this process's windows reach that
            // window as usual; the asynchronous modes keep keyboard and pointer events flowing
            // during the grab.
            xcb_void_cookie_t cookie = xcb_grab_key_checked(connection, 1, root, combination.mask | locks, code,
                                                            XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
            if (xcb_generic_error_t* error = xcb_request_check(connection, cookie)) {
                granted = false;
                free(error);
            }
        }
        if (!granted) {
            ungrabKey(connection, root, combination);
            return Grab::Refused;
        }
        m_owners.emplace(combination, hotKey);
        ensureInstalled();
        return Grab::Granted;
    }

    // Drops every table entry owned by hotKey and ungrabs all its lock variants; without an X
    // connection only the entries go.
    void release(GlobalHotKey* hotKey)
    {
        QNativeInterface::QX11Application* native = x11();
        for (auto it = m_owners.begin(); it != m_owners.end();) {
            if (it->second != hotKey) {
                ++it;
                continue;
            }
            if (native != nullptr) {
                xcb_connection_t* connection = native->connection();
                ungrabKey(connection, xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root, it->first);
                // The unchecked ungrab requests would otherwise wait in the output buffer.
                xcb_flush(connection);
            }
            it = m_owners.erase(it);
        }
    }

    // Consumes a key press whose key code and modifiers, lock bits left out, match a held
    // combination, so Qt does not also deliver it; everything else goes on unchanged.
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* /*result*/) override
    {
        if (eventType != "xcb_generic_event_t") {
            return false;
        }
        auto* event = static_cast<xcb_generic_event_t*>(message);
        // The top bit of response_type marks an event sent by another client; it is masked off, so
        // such a press counts too.
        if ((event->response_type & 0x7f) != XCB_KEY_PRESS) {
            return false;
        }
        auto* press = reinterpret_cast<xcb_key_press_event_t*>(event);
        const uint16_t relevant = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;
        const auto it =
            m_owners.find(Combination{press->detail, static_cast<uint16_t>(press->state & relevant & ~kIgnoredMask)});
        if (it == m_owners.end()) {
            return false;
        }
        it->second->fire();
        return true;
    }

private:
    // Key code plus X modifier mask without lock bits; this is the key of the owner table, ordered
    // by code first, then by mask.
    struct Combination
    {
        xcb_keycode_t code;
        uint16_t mask;
        bool operator<(const Combination& other) const
        {
            return std::make_pair(code, mask) < std::make_pair(other.code, other.mask);
        }
    };

    static void ungrabKey(xcb_connection_t* connection, xcb_window_t root, const Combination& combination)
    {
        for (const uint16_t locks : kLockMasks) {
            xcb_ungrab_key(connection, combination.code, root, combination.mask | locks);
        }
    }

    // Installed once, on the first granted grab, and never removed here.
    void ensureInstalled()
    {
        if (!m_bInstalled) {
            QCoreApplication::instance()->installNativeEventFilter(this);
            m_bInstalled = true;
        }
    }

    std::map<Combination, GlobalHotKey*> m_owners;
    bool m_bInstalled = false;
};

// Parented to the window, so it is destroyed with it. An empty portal id means the key is not
// offered to the portal, and no portal signal is followed.
GlobalHotKey::GlobalHotKey(int id, int key, Qt::KeyboardModifiers modifiers, QWidget* window)
    : QObject(window), m_nId(id), m_nKey(key), m_modifiers(modifiers), m_pWindow(window),
      m_strPortalId(PortalShortcuts::ShortcutIdOf(key, modifiers))
{
    if (!m_strPortalId.isEmpty()) {
        PortalShortcuts& portal = PortalShortcuts::Instance();
        connect(&portal, &PortalShortcuts::StateChanged, this, &GlobalHotKey::followPortal);
        // Activations for other ids, or arriving while m_way is not Portal (unregistered, grabbed
        // or still an application shortcut), are ignored.
        connect(&portal, &PortalShortcuts::Activated, this, [this](const QString& portalId) {
            if (m_way == Way::Portal && portalId == m_strPortalId) {
                fire();
            }
        });
    }
}

// Releases the grab so the dispatcher's table keeps no pointer to a destroyed hot key.
GlobalHotKey::~GlobalHotKey()
{
    unregisterHotKey();
}

// A null native interface means there is no X server to grab from; XWayland is excluded because
// its grabs hear keys only under its own focus.
bool GlobalHotKey::isSystemWide()
{
    if (x11() == nullptr) {
        return false;
    }
    return !desktopfacts::IsXWayland();
}

bool GlobalHotKey::registerHotKey()
{
    if (m_way != Way::Unregistered) {
        return true;
    }
    if (isSystemWide()) {
        switch (HotKeyDispatcher::instance().grab(this, m_nKey, m_modifiers)) {
        case HotKeyDispatcher::Grab::Granted:
            // The usual way, and a quiet one: the log speaks only of the others.
            m_way = Way::X11Grab;
            return true;
        // Another hot key of this process holds the combination: there is no fallback, so the
        // caller learns that the key is taken.
        case HotKeyDispatcher::Grab::HeldHere:
            return false;
        case HotKeyDispatcher::Grab::Refused:
            desktopfacts::NoteOnce("hot-keys-refused",
                                   "the X server refused a key grab (another program holds the key): F9 "
                                   "and F5 are asked of the desktop portal, other keys are heard "
                                   "only while a launcher window has the focus");
            break;
        }
    }
    // Without a window there is nothing for a shortcut to belong to.
    if (m_pWindow == nullptr) {
        return false;
    }
    // Made once and kept across unregister and register. ApplicationShortcut fires it while any
    // window of the application is active, not only m_pWindow.
    if (m_pShortcut == nullptr) {
        m_pShortcut = new QShortcut(QKeySequence(static_cast<int>(m_modifiers) | m_nKey), m_pWindow);
        m_pShortcut->setContext(Qt::ApplicationShortcut);
        connect(m_pShortcut, &QShortcut::activated, this, &GlobalHotKey::fire);
    }
    m_way = Way::Application;
    if (!m_strPortalId.isEmpty()) {
        // Asks the portal to bind the key. followPortal below switches at once if the key is
        // already bound, and StateChanged switches it later.
        PortalShortcuts::Instance().Request();
    }
    followPortal();
    return true;
}

void GlobalHotKey::followPortal()
{
    // Unregistered and grabbed keys ignore the portal. Past this point m_pShortcut exists, because
    // both remaining ways are set only after it is made.
    if (m_way != Way::Application && m_way != Way::Portal) {
        return;
    }
    // Bound by the portal, the key reaches the program through it alone: a compositor that gives it to the
    // focused window as well would report it twice.
    const bool bPortal = !m_strPortalId.isEmpty() && PortalShortcuts::Instance().IsBound(m_strPortalId);
    m_way = bPortal ? Way::Portal : Way::Application;
    m_pShortcut->setEnabled(!bPortal);
}

void GlobalHotKey::unregisterHotKey()
{
    if (m_way == Way::Unregistered) {
        return;
    }
    // For Portal and Application the shortcut is disabled. The portal's binding stays, but the
    // activation handler ignores it once m_way is Unregistered.
    if (m_way == Way::X11Grab) {
        HotKeyDispatcher::instance().release(this);
    } else {
        m_pShortcut->setEnabled(false);
    }
    m_way = Way::Unregistered;
}

void GlobalHotKey::fire()
{
    emit activated(m_nId);
}
