#include "CTranslucentDialog.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include "CStandardDialog.h"
#include "LoadImageFromResource.h"
#include "SkinGeometry.h"
#include "SkinRegion.h"

CTranslucentDialog::CTranslucentDialog(int nTemplateId, quint16 nImageId, const QString& strImageType,
                                       const QString& strModule, QWidget* pParent)
    // The window is frameless from the start (its caption existed only while it was being placed) and
    // keeps a minimise box, so the window system can minimise it.
    : QDialog(pParent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint),
      m_image(LoadImageFromResource(nImageId, strImageType, strModule)), m_nTemplateId(nTemplateId)
{
    // Per-pixel alpha needs a window with an alpha channel, chosen before the window exists.
    setAttribute(Qt::WA_TranslucentBackground);
}

CTranslucentDialog::~CTranslucentDialog() = default;

void CTranslucentDialog::OnRenderRequest(const void* pChangedElement)
{
    (void)pChangedElement;
    RenderSurface();
}

void CTranslucentDialog::setVisible(bool bVisible)
{
    if (bVisible && !m_bCreated) {
        m_bCreated = true;
        OnCreate();
        OnInitDialog();
    }
    QDialog::setVisible(bVisible);
    if (bVisible && m_bCompanionHiddenByEnd && m_pCompanion) {
        // Shown again after it ended (a second modal run): the pair comes back together.
        m_bCompanionHiddenByEnd = false;
        m_pCompanion->show();
    }
    if (bVisible && m_pCompanion && m_pCompanion->isVisible()) {
        // The companion was shown before the skin; with no window manager keeping a dialog above its
        // parent, the skin would now cover it.
        m_pCompanion->raise();
    }
}

void CTranslucentDialog::done(int nResult)
{
    QDialog::done(nResult);
    if (m_pCompanion && m_pCompanion->isVisible()) {
        m_pCompanion->hide();
        m_bCompanionHiddenByEnd = true;
    }
}

void CTranslucentDialog::OnCreate()
{
    const QRect proposed = geometry();
    const QRect work = GetWorkArea();
    const SkinRect place =
        PlaceSkin(m_image.width(), m_image.height(), kTemplateCaptionFrame,
                  SkinRect{work.left(), work.top(), work.left() + work.width(), work.top() + work.height()},
                  m_bCenterOnCreate, proposed.x(), proposed.y());
    create();

    // The companion is created and shown before the skin has its final place; placing the skin then
    // places the companion.
    m_pCompanion = CreateCompanion();
    if (m_pCompanion) {
        m_pCompanion->ShowDialog(true);
    }
    setGeometry(place.left, place.top, place.width(), place.height());
    // A hidden window receives its move and size events only when shown; the companion must be in
    // place before that.
    FollowWithCompanion();
}

bool CTranslucentDialog::OnInitDialog()
{
    m_blend = BlendParameters{0, 0, 255, 1};
    OnInitElements();
    RenderSurface();
    return true;
}

QRect CTranslucentDialog::GetWorkArea() const
{
    const QScreen* pScreen = QGuiApplication::primaryScreen();
    return pScreen != nullptr ? pScreen->availableGeometry() : QRect();
}

void CTranslucentDialog::RenderSurface()
{
    setMask(WindowMask(OpaqueRegion(m_image)));
    update();
}

void CTranslucentDialog::paintEvent(QPaintEvent* pEvent)
{
    (void)pEvent;
    QPainter painter(this);
    // The picture replaces whatever the surface held, alpha included, pixel for pixel.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setOpacity(m_blend.sourceConstantAlpha / 255.0);
    painter.drawImage(QPoint(0, 0), m_image);
}

void CTranslucentDialog::moveEvent(QMoveEvent* pEvent)
{
    QDialog::moveEvent(pEvent);
    FollowWithCompanion();
}

void CTranslucentDialog::resizeEvent(QResizeEvent* pEvent)
{
    QDialog::resizeEvent(pEvent);
    FollowWithCompanion();
}

void CTranslucentDialog::FollowWithCompanion()
{
    if (m_pCompanion) {
        // The skin has no frame, so its client rectangle is the window's rectangle.
        m_pCompanion->setGeometry(geometry());
    }
}

void CTranslucentDialog::mousePressEvent(QMouseEvent* pEvent)
{
    if (m_bDragEnabled && pEvent->button() == Qt::LeftButton) {
        // The window manager's own move loop when there is one; otherwise the window follows the
        // pointer until the button is released.
        QWindow* pWindow = windowHandle();
        if (pWindow == nullptr || !pWindow->startSystemMove()) {
            m_bDragging = true;
            m_ptDragOffset = pEvent->globalPosition().toPoint() - pos();
        }
    }
    QDialog::mousePressEvent(pEvent);
}

void CTranslucentDialog::mouseMoveEvent(QMouseEvent* pEvent)
{
    if (m_bDragging && (pEvent->buttons() & Qt::LeftButton)) {
        move(pEvent->globalPosition().toPoint() - m_ptDragOffset);
    }
    QDialog::mouseMoveEvent(pEvent);
}

void CTranslucentDialog::mouseReleaseEvent(QMouseEvent* pEvent)
{
    if (pEvent->button() == Qt::LeftButton) {
        m_bDragging = false;
    }
    QDialog::mouseReleaseEvent(pEvent);
}

void CTranslucentDialog::changeEvent(QEvent* pEvent)
{
    QDialog::changeEvent(pEvent);
    if (pEvent->type() != QEvent::WindowStateChange || !m_pCompanion) {
        return;
    }
    // The companion is minimised with the skin and comes back with it.
    if (isMinimized()) {
        if (m_pCompanion->isVisible()) {
            m_pCompanion->hide();
            m_bCompanionHiddenByMinimise = true;
        }
    } else if (m_bCompanionHiddenByMinimise) {
        m_bCompanionHiddenByMinimise = false;
        m_pCompanion->show();
        m_pCompanion->raise();
    }
}
