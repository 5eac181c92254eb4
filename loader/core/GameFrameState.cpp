/*
 * Turns window events into GameFrameStep instructions while it keeps the maximised, minimised and
 * hidden flags and the restore rectangle. The caller feeds each event in and carries out the
 * returned step; OnSystemRestore and OnActivate only read the flags that the other calls leave
 * behind.
 */
#include "GameFrameState.h"

#include "GameFrame.h"

GameFrameState::GameFrameState(const SkinRect& workArea) : m_rcRestore(InitialRestoreRect(workArea)) {}

GameFrameStep GameFrameState::OnInit(const SkinRect& workArea)
{
    GameFrameStep step;
    step.reloadKey = HotKeyChange::Register;
    step.bMove = true;
    step.moveTo = MaximizedRect(workArea);
    m_bMaximized = true;
    return step;
}

GameFrameStep GameFrameState::ToggleMaximize(const SkinRect& windowRect, const SkinRect& workArea)
{
    GameFrameStep step;
    step.reloadKey = HotKeyChange::Register;
    step.bMove = true;
    if (m_bMaximized) {
        // Leaving the maximised state goes back to the stored restore rectangle.
        step.moveTo = m_rcRestore;
        m_bMaximized = false;
    } else {
        // A window minimised through its button keeps the rectangle it had before.
        if (!m_bMinimized) {
            m_rcRestore = windowRect;
        }
        step.moveTo = MaximizedRect(workArea);
        m_bMaximized = true;
    }
    step.bResetHover = true;
    // Every toggle clears the minimised flag, whichever way it went.
    m_bMinimized = false;
    return step;
}

GameFrameStep GameFrameState::Minimize()
{
    GameFrameStep step;
    step.reloadKey = HotKeyChange::Unregister;
    step.bMinimize = true;
    step.bResetHover = true;
    m_bMinimized = true;
    return step;
}

GameFrameStep GameFrameState::OnSystemRestore(const SkinRect& workArea) const
{
    GameFrameStep step;
    step.bMove = true;
    // m_bMaximized survives a minimise untouched, so the window returns to whichever state it
    // left.
    step.moveTo = m_bMaximized ? MaximizedRect(workArea) : m_rcRestore;
    return step;
}

GameFrameStep GameFrameState::OnActivate() const
{
    GameFrameStep step;
    if (m_bMinimized) {
        step.reloadKey = HotKeyChange::Register;
    }
    return step;
}

GameFrameStep GameFrameState::ToggleHidden()
{
    GameFrameStep step;
    if (m_bHidden) {
        step.reloadKey = HotKeyChange::Register;
        step.bShow = true;
        // Showing a window that was minimised through its button also restores it, and clears that
        // flag.
        step.bRestore = m_bMinimized;
        m_bMinimized = false;
    } else {
        step.bHide = true;
        step.reloadKey = HotKeyChange::Unregister;
    }
    m_bHidden = !m_bHidden;
    return step;
}

GameFrameStep GameFrameState::OnTrayDoubleClick()
{
    GameFrameStep step;
    step.bShowNormal = true;
    // Only the hidden flag changes; the minimised flag and the reload key stay as they were.
    m_bHidden = false;
    return step;
}
