#include "CStandardDialog.h"

#include <vector>

#include <QChildEvent>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QWebEngineView>

#include "MinimiseWindow.h"
#include "SkinGeometry.h"
#include "SkinRegion.h"

CStandardDialog::CStandardDialog(int templateId, quint32 keyColour, QWidget* pParent)
    : QDialog(pParent, Qt::Dialog | Qt::FramelessWindowHint), m_nKeyColour(keyColour), m_nTemplateId(templateId)
{
    if (pParent != nullptr) {
        // A plain child widget at the skin's origin (a dialog would centre itself on its parent when shown).
        setWindowFlags(Qt::Widget);
        move(0, 0);
    }
    // The key colour becomes fully transparent: nothing of the background is drawn (a top-level needs an
    // alpha channel for it, chosen before the window exists).
    setAttribute(Qt::WA_TranslucentBackground);
    setModal(false);
}

void CStandardDialog::ShowDialog(bool bCreate)
{
    if (bCreate && !m_bInitialised) {
        m_bInitialised = true;
        OnInitDialog();
        if (isWindow()) {
            create();
        }
    }
    show();
}

void CStandardDialog::HideDialog()
{
    hide();
}

void CStandardDialog::MinimizeParent()
{
    if (QWidget* pParent = parentWidget()) {
        QMetaObject::invokeMethod(
            pParent, [pParent] { MinimiseWindow(pParent); }, Qt::QueuedConnection);
    }
}

void CStandardDialog::accept()
{
    OnOK();
}

void CStandardDialog::reject()
{
    OnCancel();
}

void CStandardDialog::setVisible(bool bVisible)
{
    if (bVisible && !m_bInitialised) {
        m_bInitialised = true;
        OnInitDialog();
    }
    QDialog::setVisible(bVisible);
    if (bVisible) {
        UpdateKeyColourMask();
    }
}

bool CStandardDialog::OnInitDialog()
{
    m_background = QBrush(QColor::fromRgb(RgbFromColorRef(m_nKeyColour)));
    return true;
}

void CStandardDialog::OnOK()
{
    if (QWidget* pParent = parentWidget()) {
        pParent->close();
    }
    QDialog::accept();
}

void CStandardDialog::OnCancel()
{
    if (QWidget* pParent = parentWidget()) {
        pParent->close();
    }
    QDialog::reject();
}

void CStandardDialog::UpdateKeyColourMask()
{
    m_bMaskPending = false;
    if (size().isEmpty()) {
        return;
    }
    // A web control takes its whole rectangle, whatever its page shows: a page pixel that happens to be
    // in the key colour must not let a click through to the skin. It is not drawn for this either: drawing
    // a web control means grabbing the engine's picture, which costs more than the rest of the shape.
    QRegion webControls;
    std::vector<QWidget*> drawnControls;
    QRect drawnArea;
    for (QObject* pChild : children()) {
        QWidget* pControl = qobject_cast<QWidget*>(pChild);
        if (pControl == nullptr || pControl->isWindow() || pControl->isHidden()) {
            continue;
        }
        if (qobject_cast<QWebEngineView*>(pControl) != nullptr) {
            webControls += pControl->geometry();
        } else {
            drawnControls.push_back(pControl);
            drawnArea |= pControl->geometry();
        }
    }
    drawnArea &= rect();
    // What the window would show on a key-coloured background: the controls drawn over the background
    // brush, in their order. Every pixel left in the key colour is outside the window's shape; so is all
    // that lies outside the controls, where nothing but the background is. Only the controls' area is drawn:
    // the dialog is mostly empty, and a surface of its whole size, filled and scanned at every showing, held
    // the main window's first paint (and the start page's request) by a tenth of a second or more.
    QRegion drawnShape;
    if (!drawnArea.isEmpty()) {
        QImage surface(drawnArea.size(), QImage::Format_RGB32);
        {
            QPainter painter(&surface);
            painter.translate(-drawnArea.topLeft());
            painter.fillRect(drawnArea, m_background.style() == Qt::NoBrush
                                            ? QBrush(QColor::fromRgb(RgbFromColorRef(m_nKeyColour)))
                                            : m_background);
            // Each control on its own: rendering the dialog itself would be clipped to its current shape.
            for (QWidget* pControl : drawnControls) {
                pControl->render(&painter, pControl->pos());
            }
        }
        drawnShape = NonKeyRegion(surface, RgbFromColorRef(m_nKeyColour)).translated(drawnArea.topLeft());
    }
    setMask(WindowMask(drawnShape + webControls));
}

void CStandardDialog::paintEvent(QPaintEvent* pEvent)
{
    // The background is the key colour, which is fully transparent: nothing to draw. The controls draw
    // themselves.
    (void)pEvent;
}

void CStandardDialog::resizeEvent(QResizeEvent* pEvent)
{
    QDialog::resizeEvent(pEvent);
    ScheduleKeyColourMask();
}

void CStandardDialog::childEvent(QChildEvent* pEvent)
{
    QDialog::childEvent(pEvent);
    if (pEvent->child()->isWidgetType()) {
        if (pEvent->added()) {
            pEvent->child()->installEventFilter(this);
        }
        ScheduleKeyColourMask();
    }
}

bool CStandardDialog::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    switch (pEvent->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        ScheduleKeyColourMask();
        break;
    default:
        break;
    }
    return QDialog::eventFilter(pWatched, pEvent);
}

void CStandardDialog::ScheduleKeyColourMask()
{
    // A layout change comes as a burst of child moves and resizes: compute the shape once, after it.
    if (m_bMaskPending) {
        return;
    }
    m_bMaskPending = true;
    QTimer::singleShot(0, this, [this] {
        if (m_bMaskPending) {
            UpdateKeyColourMask();
        }
    });
}
