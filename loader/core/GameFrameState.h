#pragma once

#include "SkinGeometry.h"

// The game window's placement and visibility rules: maximised to the work area or normal at a restore
// rectangle, minimised through its own button, hidden by the hide/show toggle, and when its reload key
// (F5) is held. The window feeds its events in and carries out the returned step; the other two hot keys
// (hide/show, leave) are registered once and never released by these rules.

enum class HotKeyChange
{
    Keep,
    Register,
    Unregister,
};

// What the window does after an event, in this order: the reload key, show or hide, minimise, restore from
// the minimised state (which then asks OnSystemRestore where to go), move, and forget the hovered caption
// button.
struct GameFrameStep
{
    HotKeyChange reloadKey = HotKeyChange::Keep;
    bool bShow = false;
    bool bShowNormal = false; // shown in the normal state and brought to the front (the tray's double click)
    bool bHide = false;
    bool bMinimize = false;
    bool bRestore = false;
    bool bMove = false;
    SkinRect moveTo;
    bool bResetHover = false;
};

class GameFrameState
{
public:
    // The restore rectangle starts as InitialRestoreRect of the work area.
    explicit GameFrameState(const SkinRect& workArea);

    // The window opens maximised with its reload key.
    GameFrameStep OnInit(const SkinRect& workArea);
    // Button 111 and the caption's double click. From the maximised state back to the restore rectangle;
    // otherwise the current rectangle becomes the restore rectangle (unless the window was minimised through
    // its button) and the window fills the work area. The reload key is registered in both directions.
    GameFrameStep ToggleMaximize(const SkinRect& windowRect, const SkinRect& workArea);
    // Button 112: the reload key is released while minimised.
    GameFrameStep Minimize();
    // The window came back from the minimised state: to the work area when maximised, else to the restore
    // rectangle.
    GameFrameStep OnSystemRestore(const SkinRect& workArea) const;
    // Activation after a minimise through the button takes the reload key back. The minimised flag stays
    // set (a restore from the task bar does not clear it).
    GameFrameStep OnActivate() const;
    // F9, button 113 and the tray's hide/show command.
    GameFrameStep ToggleHidden();
    // The tray's double click shows the window without taking the reload key back.
    GameFrameStep OnTrayDoubleClick();

    bool IsMaximized() const { return m_bMaximized; }
    bool IsMinimized() const { return m_bMinimized; }
    bool IsHidden() const { return m_bHidden; }
    const SkinRect& GetRestoreRect() const { return m_rcRestore; }

private:
    SkinRect m_rcRestore;
    bool m_bMaximized = false;
    bool m_bMinimized = false;
    bool m_bHidden = false;
};
