/*
 * Applies DuiButtonState's transitions: presses and releases are refused while disabled, hover and
 * leave are ignored then, and FaceIndex picks a frame from the flags and the strip's frame count.
 */
#include "DuiButtonState.h"

#include "ButtonFrames.h"

bool DuiButtonState::OnLButtonDown()
{
    if (m_bDisabled) {
        return false;
    }
    m_bPressed = true;
    return true;
}

bool DuiButtonState::OnLButtonUp()
{
    if (m_bDisabled || !m_bPressed) {
        return false;
    }
    m_bChecked = !m_bChecked;
    m_bPressed = false;
    return true;
}

void DuiButtonState::OnMouseHover()
{
    if (!m_bDisabled) {
        m_bHover = true;
    }
}

void DuiButtonState::OnMouseLeave()
{
    if (!m_bDisabled) {
        m_bPressed = false;
        m_bHover = false;
    }
}

unsigned DuiButtonState::FaceIndex() const
{
    // A strip of fewer than 4 frames has no disabled face, so the other flags decide even while
    // disabled.
    if (m_bDisabled && m_nFrameCount >= 4) {
        return kFaceDisabled;
    }
    if (m_bPressed && m_nFrameCount >= 3) {
        return kFacePressed;
    }
    if (m_bHover && m_nFrameCount >= 2) {
        return kFaceHover;
    }
    return kFaceNormal;
}
