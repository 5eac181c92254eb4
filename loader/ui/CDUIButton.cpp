/*
 * Keeps a windowless button's state, image and owner. It draws the current face with the owner's
 * painter, and on a completed click it posts a CommandEvent to the owner. Each state change
 * repaints only the button's rectangle in the owner.
 */
#include "CDUIButton.h"

#include <QCoreApplication>
#include <QPainter>

#include "ButtonFrames.h"
#include "CommandEvent.h"

void CDUIButton::Create(const SkinRect& rect, QWidget* pOwner, const QImage* pImage, unsigned frameCount, int command)
{
    // The whole state is replaced by a fresh one for this rectangle, frame count and command.
    m_state = DuiButtonState(rect, frameCount, command);
    m_pOwner = pOwner;
    m_pImage = pImage;
}

void CDUIButton::OnLButtonDown()
{
    if (m_state.OnLButtonDown()) {
        InvalidateOwner();
    }
}

void CDUIButton::OnLButtonUp()
{
    // When the state reports no change, nothing is repainted or posted.
    if (!m_state.OnLButtonUp()) {
        return;
    }
    InvalidateOwner();
    if (m_pOwner) {
        // Posted rather than sent, so the owner handles the command after this returns; the
        // QPointer is null once the owner is destroyed.
        QCoreApplication::postEvent(m_pOwner, new CommandEvent(m_state.GetID()));
    }
}

void CDUIButton::Draw(QPainter& painter) const
{
    // Missing or empty image: nothing is drawn.
    if (m_pImage == nullptr || m_pImage->isNull()) {
        return;
    }
    const SkinRect source =
        FrameSourceRect(m_state.FaceIndex(), m_pImage->width(), m_pImage->height(), m_state.GetFrameCount());
    const SkinRect& dest = m_state.GetRect();
    painter.drawImage(QRectF(dest.left, dest.top, dest.width(), dest.height()), *m_pImage,
                      QRectF(source.left, source.top, source.width(), source.height()));
}

void CDUIButton::InvalidateOwner() const
{
    if (m_pOwner) {
        const SkinRect& rect = m_state.GetRect();
        m_pOwner->update(rect.left, rect.top, rect.width(), rect.height());
    }
}
