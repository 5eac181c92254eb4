#pragma once

// The face rules of a picture button that is a real child window: the window system reports the
// pointer's moves, its resting on the button, its leaving, and the left button's presses and releases;
// this class decides which frame of the strip the button shows.
//
// resting (0) -> pointer rests on it -> over (1) -> left button down -> pressed (2, or 1 for a strip of
// two frames, which has no pressed face) -> left button up -> over (1) -> pointer leaves -> resting (0).
class BmpButtonState
{
public:
    explicit BmpButtonState(unsigned frameCount = 3) : m_nFrameCount(frameCount) {}

    // A pointer move. True when leave and hover reports must be requested now: the first move of each
    // stay of the pointer on the button. The caller reports the result of that request with
    // SetTracking when it can fail.
    bool OnMouseMove();
    void SetTracking(bool bTracking) { m_bTracking = bTracking; }
    // The pointer rests on the button. True when the face changed and the button must be repainted.
    bool OnMouseHover();
    // Both change the face; the caller repaints.
    void OnLButtonDown();
    void OnLButtonUp();
    // The pointer left: tracking ends and the face goes back to rest.
    void OnMouseLeave();

    // The frame to draw: the state while enabled, the last frame of the strip while disabled.
    unsigned SourceFrame(bool bEnabled) const;

    int GetState() const { return m_nState; }
    bool IsTracking() const { return m_bTracking; }
    unsigned GetFrameCount() const { return m_nFrameCount; }
    void SetFrameCount(unsigned frameCount) { m_nFrameCount = frameCount; }

private:
    int m_nState = 0;
    unsigned m_nFrameCount;
    bool m_bTracking = false;
};
