#pragma once

#include <QImage>
#include <QPushButton>

#include "BmpButtonState.h"

// A push button whose face is one frame of a picture strip, chosen by the pointer: resting, under the
// pointer, pressed; a disabled button shows the strip's last frame. Nothing else is drawn: no focus
// frame, no text, no background. Clicks reach the dialog through the ordinary clicked() signal.
class CBmpButton : public QPushButton
{
    Q_OBJECT
public:
    explicit CBmpButton(QWidget* pParent = nullptr);

    // Stores the frame count; the first call also loads the bitmap resource and sizes the button to one
    // frame, keeping its top-left corner. Later calls change only the frame count. A resource that
    // cannot be loaded gives a button of size 0 that shows nothing.
    void SetBitmap(quint16 bitmapId, unsigned frameCount, const QString& module = QString());

    const QImage& GetBitmap() const { return m_bitmap; }
    const BmpButtonState& GetState() const { return m_state; }

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void enterEvent(QEnterEvent* pEvent) override;
    void mouseMoveEvent(QMouseEvent* pEvent) override;
    void leaveEvent(QEvent* pEvent) override;
    void mousePressEvent(QMouseEvent* pEvent) override;
    void mouseReleaseEvent(QMouseEvent* pEvent) override;

private:
    // A pointer move: the first of each stay asks for leave and hover reports, and the window system
    // reports both at once, so the pointer counts as resting right away.
    void OnMouseMove();

    BmpButtonState m_state;
    QImage m_bitmap;
    bool m_bHasBitmap = false;
};
