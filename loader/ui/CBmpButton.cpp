/*
 * Draws a push button from one frame of a bitmap strip, with BmpButtonState choosing the frame
 * from the pointer and the enabled state. SetBitmap loads the strip once and sizes the widget to
 * one frame. The pointer handlers update the state and repaint, then pass each event on to
 * QPushButton, so presses still end in its clicked() signal.
 */
#include "CBmpButton.h"

#include <QMouseEvent>
#include <QPainter>

#include "ButtonFrames.h"
#include "LoadImageFromResource.h"

CBmpButton::CBmpButton(QWidget* pParent) : QPushButton(pParent)
{
    // The button draws itself; Enter in its dialog must not click it.
    setAutoDefault(false);
    // Nothing fills the widget before paintEvent, which draws only the chosen frame.
    setAttribute(Qt::WA_NoSystemBackground);
    // Tracking delivers mouseMoveEvent without a held button, so hover is seen on the first move.
    setMouseTracking(true);
}

void CBmpButton::SetBitmap(quint16 bitmapId, unsigned frameCount, const QString& module)
{
    m_state.SetFrameCount(frameCount);
    // Only the first call loads and resizes; the frame count above is updated on every call.
    if (m_bHasBitmap) {
        return;
    }
    m_bHasBitmap = true;
    m_bitmap = LoadImageFromResource(bitmapId, kResourceTypeBitmap, module);

    const FrameSize frame = FrameSizeOf(m_bitmap.width(), m_bitmap.height(), frameCount);
    const int width = static_cast<int>(frame.width);
    const int height = static_cast<int>(frame.height);
    // Resizes only when the frame size differs, keeping x() and y(), then repaints with the new
    // strip.
    if (this->width() != width || this->height() != height) {
        setGeometry(x(), y(), width, height);
        update();
    }
}

void CBmpButton::paintEvent(QPaintEvent* pEvent)
{
    (void)pEvent;
    // With no bitmap loaded, nothing at all is drawn.
    if (m_bitmap.isNull()) {
        return;
    }
    const unsigned frameCount = m_state.GetFrameCount();
    const SkinRect source =
        FrameSourceRect(m_state.SourceFrame(isEnabled()), m_bitmap.width(), m_bitmap.height(), frameCount);
    QPainter painter(this);
    // The frame is copied unscaled to the widget's top-left corner.
    painter.drawImage(QRect(0, 0, source.width(), source.height()), m_bitmap,
                      QRect(source.left, source.top, source.width(), source.height()));
}

void CBmpButton::OnMouseMove()
{
    // OnMouseHover runs only when OnMouseMove returns true, because && short-circuits, and a
    // repaint follows only when both return true.
    if (m_state.OnMouseMove() && m_state.OnMouseHover()) {
        update();
    }
}

void CBmpButton::enterEvent(QEnterEvent* pEvent)
{
    OnMouseMove();
    QPushButton::enterEvent(pEvent);
}

void CBmpButton::mouseMoveEvent(QMouseEvent* pEvent)
{
    OnMouseMove();
    QPushButton::mouseMoveEvent(pEvent);
}

void CBmpButton::leaveEvent(QEvent* pEvent)
{
    m_state.OnMouseLeave();
    update();
    QPushButton::leaveEvent(pEvent);
}

void CBmpButton::mousePressEvent(QMouseEvent* pEvent)
{
    if (pEvent->button() == Qt::LeftButton) {
        m_state.OnLButtonDown();
        update();
    }
    // The base handler still runs so QPushButton tracks the press and can emit clicked().
    QPushButton::mousePressEvent(pEvent);
}

void CBmpButton::mouseReleaseEvent(QMouseEvent* pEvent)
{
    if (pEvent->button() == Qt::LeftButton) {
        m_state.OnLButtonUp();
        update();
    }
    QPushButton::mouseReleaseEvent(pEvent);
}
