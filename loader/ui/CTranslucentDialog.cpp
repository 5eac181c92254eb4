#include "CTranslucentDialog.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include "CStandardDialog.h"
#include "DesktopFacts.h"
#include "LoadImageFromResource.h"
#include "SkinGeometry.h"
#include "SkinRegion.h"
#include "WindowSystemDrag.h"

CTranslucentDialog::CTranslucentDialog(int templateId, quint16 imageId, const QString& imageType, const QString& module,
                                       QWidget* pParent)
    // The window is frameless from the start (its caption existed only while it was being placed) and
    // keeps a minimise box, so the window system can minimise it.
    : QDialog(pParent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint), m_nImageId(imageId),
      m_imageType(imageType), m_module(module), m_image(LoadImageFromResource(imageId, imageType, module)),
      m_shown(m_image), m_nTemplateId(templateId)
{
    // Per-pixel alpha needs a window with an alpha channel, chosen before the window exists.
    setAttribute(Qt::WA_TranslucentBackground);
}

CTranslucentDialog::~CTranslucentDialog() = default;

QImage CTranslucentDialog::GetImage() const
{
    return m_image.isNull() ? LoadImageFromResource(m_nImageId, m_imageType, m_module) : m_image;
}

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
}

void CTranslucentDialog::OnCreate()
{
    const QRect proposed = geometry();
    const QRect work = GetWorkArea();
    const SkinRect place =
        PlaceSkin(m_shown.Size().width(), m_shown.Size().height(), kTemplateCaptionFrame,
                  SkinRect{work.left(), work.top(), work.left() + work.width(), work.top() + work.height()},
                  m_bCenterOnCreate, proposed.x(), proposed.y());
    // The native window is made where it will be shown: a window system that hears of a window's place
    // only once it is mapped may keep reporting the place it was created at.
    setGeometry(place.left, place.top, place.width(), place.height());
    create();

    // The companion is created and shown (it appears with the skin) before the skin has its final
    // place and size; sizing the skin then sizes the companion.
    PrepareCompanion();
    setGeometry(place.left, place.top, place.width(), place.height());
    // A hidden window receives its size events only when shown; the companion must be in place before
    // that.
    FollowWithCompanion();
}

void CTranslucentDialog::PrepareCompanion()
{
    if (m_pCompanion) {
        return;
    }
    m_pCompanion = CreateCompanion();
    if (m_pCompanion) {
        m_pCompanion->ShowDialog(true);
    }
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
    m_bComposited = desktopfacts::IsCompositing();
    const QImage image = GetImage();
    if (m_bComposited) {
        m_shown = PackedPicture(image);
    } else {
        desktopfacts::NoteOnce("no-compositor", "no compositing manager on this display: the skin is drawn with its "
                                                "alpha cut at 128 (hard edges)");
        m_shown = PackedPicture(AlphaCut(image, kAlphaThreshold));
    }
    if (m_image.isNull()) {
        // Decoded again for this render: kept until what is shown is packed again.
        m_image = image;
    }
    setMask(WindowMask(OpaqueRegion(m_shown.ToImage())));
    update();
    if (m_pCompositorWatch == nullptr && QGuiApplication::platformName() == QStringLiteral("xcb")) {
        // A compositing manager starting or stopping on X11 is seen within a few seconds (one question to
        // the X server each time).
        m_pCompositorWatch = new QTimer(this);
        m_pCompositorWatch->setInterval(3000);
        connect(m_pCompositorWatch, &QTimer::timeout, this, &CTranslucentDialog::CheckCompositor);
        m_pCompositorWatch->start();
    }
}

void CTranslucentDialog::CheckCompositor()
{
    if (isVisible() && desktopfacts::IsCompositing() != m_bComposited) {
        RenderSurface();
    }
}

void CTranslucentDialog::paintEvent(QPaintEvent* pEvent)
{
    QPainter painter(this);
    // The picture replaces whatever the surface held, alpha included, pixel for pixel.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setOpacity(m_blend.sourceConstantAlpha / 255.0);
    m_shown.Draw(painter, pEvent->region());
    PackSoon();
}

// After the first paint, only the places of a few controls are drawn again: what the window shows is then
// packed (PackedPicture), a row of tiles per turn of the event loop, and the decoded picture let go. The
// start waits a second, since the start page's load and first paint need this thread more.
void CTranslucentDialog::PackSoon()
{
    if (m_bPacking || m_shown.IsPacked() || m_shown.IsNull()) {
        return;
    }
    m_bPacking = true;
    QTimer::singleShot(kPackDelayMs, this, &CTranslucentDialog::PackStep);
}

void CTranslucentDialog::PackStep()
{
    if (!m_shown.PackStep()) {
        QTimer::singleShot(0, this, &CTranslucentDialog::PackStep);
        return;
    }
    m_bPacking = false;
    m_image = QImage();
}

void CTranslucentDialog::resizeEvent(QResizeEvent* pEvent)
{
    QDialog::resizeEvent(pEvent);
    FollowWithCompanion();
}

void CTranslucentDialog::changeEvent(QEvent* pEvent)
{
    QDialog::changeEvent(pEvent);
    if (pEvent->type() == QEvent::WindowStateChange &&
        (static_cast<QWindowStateChangeEvent*>(pEvent)->oldState() & Qt::WindowMinimized) && !isMinimized()) {
        DrawAgainAfterRestore();
    }
}

// A compositing manager may miss the picture of a window that comes back from being minimised: xcompmgr
// puts a window that was mapped again on the screen only with the first damage it sees after the map, and a
// picture drawn before it handled the map left the window's place empty until the window drew again (about
// one restore in six on a busy machine). The skin draws itself again a little later, twice, so the player
// never looks at an empty place.
void CTranslucentDialog::DrawAgainAfterRestore()
{
    for (const int delayMs : {300, 1500}) {
        QTimer::singleShot(delayMs, this, [this] { update(); });
    }
}

void CTranslucentDialog::FollowWithCompanion()
{
    if (m_pCompanion) {
        // The skin has no frame: its client area is the whole window. A move of the skin moves its child
        // along.
        m_pCompanion->setGeometry(rect());
    }
}

void CTranslucentDialog::mousePressEvent(QMouseEvent* pEvent)
{
    if (m_bDragEnabled && pEvent->button() == Qt::LeftButton) {
        const QPoint pointer = pEvent->globalPosition().toPoint();
        m_pendingDrag.Press(FrameHit::Caption, pointer.x(), pointer.y());
    }
    QDialog::mousePressEvent(pEvent);
}

void CTranslucentDialog::mouseMoveEvent(QMouseEvent* pEvent)
{
    if (pEvent->buttons() & Qt::LeftButton) {
        const QPoint pointer = pEvent->globalPosition().toPoint();
        if (m_pendingDrag.StartsAt(pointer.x(), pointer.y(), QApplication::startDragDistance())) {
            StartWindowDrag(this, m_pendingDrag, pointer, m_handDrag, 0, 0);
        } else if (m_handDrag.IsActive()) {
            FollowHandDrag(this, m_handDrag, pointer);
        }
    }
    QDialog::mouseMoveEvent(pEvent);
}

void CTranslucentDialog::mouseReleaseEvent(QMouseEvent* pEvent)
{
    if (pEvent->button() == Qt::LeftButton) {
        m_pendingDrag.Cancel();
        m_handDrag.End();
    }
    QDialog::mouseReleaseEvent(pEvent);
}
