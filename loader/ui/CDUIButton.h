#pragma once

#include <QImage>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include "DuiButtonState.h"

class QPainter;

// A picture button that is not a window: a rectangle in its owner window, drawn by the owner into its
// own frame (Draw) and fed with the pointer's events by the owner. A completed click (OnLButtonDown,
// then OnLButtonUp without OnMouseLeave between them) posts a CommandEvent with the button's command
// number to the owner. Copied by value; the image belongs to the owner and must outlive the button.
class CDUIButton
{
public:
    CDUIButton() = default;
    virtual ~CDUIButton() = default;
    CDUIButton(const CDUIButton&) = default;
    CDUIButton& operator=(const CDUIButton&) = default;

    // rect is in owner-window coordinates, right and bottom exclusive. The flags stay as they are
    // (false for a new button).
    void Create(const SkinRect& rect, QWidget* pOwner, const QImage* pImage, unsigned frameCount, int command);
    void SetRect(const SkinRect& rect) { m_state.SetRect(rect); }
    const SkinRect& GetRect() const { return m_state.GetRect(); }
    // True inside the rectangle; its right and bottom edges are outside.
    bool HitTest(const QPoint& point) const { return m_state.HitTest(point.x(), point.y()); }
    int GetID() const { return m_state.GetID(); }

    void OnLButtonDown();
    void OnLButtonUp();
    // The owner repaints after these two.
    void OnMouseHover() { m_state.OnMouseHover(); }
    void OnMouseLeave() { m_state.OnMouseLeave(); }

    // Draws the current face into the button's rectangle, scaled when the sizes differ.
    virtual void Draw(QPainter& painter) const;

    const DuiButtonState& GetState() const { return m_state; }

private:
    void InvalidateOwner() const;

    DuiButtonState m_state;
    const QImage* m_pImage = nullptr;
    QPointer<QWidget> m_pOwner;
};
