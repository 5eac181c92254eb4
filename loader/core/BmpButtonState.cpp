/*
 * Carries out BmpButtonState's face rules: each handler updates the face index or the tracking
 * flag, and SourceFrame maps that index to a strip frame.
 */
#include "BmpButtonState.h"

bool BmpButtonState::OnMouseMove()
{
    if (m_bTracking) {
        return false;
    }
    m_bTracking = true;
    return true;
}

bool BmpButtonState::OnMouseHover()
{
    if (m_nState == 1) {
        return false;
    }
    m_nState = 1;
    return true;
}

void BmpButtonState::OnLButtonDown()
{
    // A strip of 2 has no pressed frame, so a press stays on the hover face 1.
    m_nState = m_nFrameCount == 2 ? 1 : 2;
}

void BmpButtonState::OnLButtonUp()
{
    m_nState = 1;
}

void BmpButtonState::OnMouseLeave()
{
    m_bTracking = false;
    m_nState = 0;
}

unsigned BmpButtonState::SourceFrame(bool bEnabled) const
{
    if (bEnabled) {
        return static_cast<unsigned>(m_nState);
    }
    // A frame count of 0 gives frame 0 instead of wrapping below zero.
    return m_nFrameCount == 0 ? 0 : m_nFrameCount - 1;
}
