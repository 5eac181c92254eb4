#pragma once

#include "SkinGeometry.h"

// The rules of a picture button that is not a window: a rectangle in its owner window whose hover and
// pressed flags are driven entirely by the owner's calls. A click is complete when OnLButtonUp follows
// OnLButtonDown without OnMouseLeave in between; leaving clears pressed, so the later release does
// nothing.
class DuiButtonState
{
public:
    DuiButtonState() = default;
    DuiButtonState(const SkinRect& rect, unsigned frameCount, int command)
        : m_rect(rect), m_nFrameCount(frameCount), m_nCommand(command)
    {
    }

    void SetRect(const SkinRect& rect) { m_rect = rect; }
    const SkinRect& GetRect() const { return m_rect; }
    int GetID() const { return m_nCommand; }
    unsigned GetFrameCount() const { return m_nFrameCount; }

    // True when the point (owner-window coordinates) lies inside the rectangle; the right and bottom
    // edges are outside.
    bool HitTest(int x, int y) const { return m_rect.contains(x, y); }

    // True when the button changed and its rectangle must be repainted.
    bool OnLButtonDown();
    // True when this release completes a click: checked is inverted, pressed cleared, and the owner
    // repaints the rectangle and receives the command.
    bool OnLButtonUp();
    void OnMouseHover();
    void OnMouseLeave();

    // The face to draw: disabled before pressed before hover, each only when the strip has that frame.
    unsigned FaceIndex() const;

    bool IsHover() const { return m_bHover; }
    bool IsPressed() const { return m_bPressed; }
    bool IsChecked() const { return m_bChecked; }
    bool IsDisabled() const { return m_bDisabled; }
    void SetDisabled(bool bDisabled) { m_bDisabled = bDisabled; }

private:
    SkinRect m_rect;
    bool m_bHover = false;
    bool m_bPressed = false;
    bool m_bDisabled = false;
    bool m_bChecked = false;
    unsigned m_nFrameCount = 0;
    int m_nCommand = 0;
};
