#pragma once

#include <memory>

#include <QDialog>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QString>

#include "IRenderListener.h"
#include "PackedPicture.h"
#include "WindowDrag.h"

class CStandardDialog;
class QTimer;

// The skin window: a frameless top-level window exactly as large as its picture, showing it with
// per-pixel alpha. Pixels of alpha 0 are holes that neither draw nor take the pointer; every other pixel,
// soft edges included, belongs to the window, and a left press there moves the window once the pointer
// leaves the press point (a click stays a click). The skin holds
// no controls: they live on its companion (CreateCompanion), a child widget that covers it exactly and
// follows every size change. Skin and companion are one top-level window, so the window manager (or a
// Wayland compositor) moves, stacks, minimises and restores them together.
//
// Derived windows say what their companion is (CreateCompanion) and may add elements before the first
// render (OnInitElements). The window is set up when it is first shown: placement (centred on the work
// area), companion (unless PrepareCompanion made it before), initialisation, render. All methods run on the
// user-interface thread.
class CTranslucentDialog : public QDialog, public IRenderListener
{
    Q_OBJECT
public:
    // The picture is decoded now (LoadImageFromResource); templateId names the window's layout.
    CTranslucentDialog(int templateId, quint16 imageId, const QString& imageType, const QString& module = QString(),
                       QWidget* pParent = nullptr);
    ~CTranslucentDialog() override;

    // Null until the window has been set up, and when CreateCompanion gave none.
    CStandardDialog* GetCompanion() const { return m_pCompanion.get(); }
    // The picture as decoded (again, once the window has packed what it shows).
    QImage GetImage() const;
    // What the window draws: the picture, or without a compositing manager its alpha cut at
    // kAlphaThreshold (AlphaCut), whose holes are the window's holes.
    QImage GetShownImage() const { return m_shown.ToImage(); }
    // True once what the window draws is kept packed (see PackedPicture), a while after the first paint.
    bool IsPicturePacked() const { return m_shown.IsPacked(); }
    static constexpr int kAlphaThreshold = 128;
    // From the first paint to the start of packing what the window shows.
    static constexpr int kPackDelayMs = 1000;
    int GetTemplateId() const { return m_nTemplateId; }

    bool IsDragEnabled() const { return m_bDragEnabled; }
    void SetDragEnabled(bool bEnabled) { m_bDragEnabled = bEnabled; }
    bool IsCenterOnCreate() const { return m_bCenterOnCreate; }
    // Takes effect only before the window is first shown.
    void SetCenterOnCreate(bool bCenter) { m_bCenterOnCreate = bCenter; }

    // Makes the companion and initialises its controls now, before the window is first shown, so that what
    // they start (a page's request) is under way while the window is set up and mapped. Showing the window
    // then uses this companion. Nothing happens when the companion exists.
    void PrepareCompanion();

    // Something drawn on the skin changed: put the picture on the screen again.
    void OnRenderRequest(const void* pChangedElement) override;

    void setVisible(bool bVisible) override;

protected:
    // The companion, owned by the skin from then on, or null for a skin that works alone.
    virtual std::unique_ptr<CStandardDialog> CreateCompanion() = 0;
    // Called once during initialisation, just before the first render.
    virtual void OnInitElements() = 0;
    // Once, after the companion exists and before the window is first shown: the elements and the first
    // render. Derived windows call it first, then do their own initialisation.
    virtual bool OnInitDialog();
    // The desktop's work area: the primary screen less its panels.
    virtual QRect GetWorkArea() const;

    // Puts the picture on the screen: the window's shape becomes the picture's visible pixels and the
    // picture is drawn again. Without a compositing manager on the display the picture's alpha is cut at
    // a threshold (soft edges would turn into black halos); the render follows a compositor that starts
    // or stops while the window is shown.
    void RenderSurface();

    void paintEvent(QPaintEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;
    void changeEvent(QEvent* pEvent) override;
    void mousePressEvent(QMouseEvent* pEvent) override;
    void mouseMoveEvent(QMouseEvent* pEvent) override;
    void mouseReleaseEvent(QMouseEvent* pEvent) override;

private:
    // Source over with a constant alpha of 255 on a picture that carries its own alpha.
    struct BlendParameters
    {
        quint8 blendOp = 0;
        quint8 blendFlags = 0;
        quint8 sourceConstantAlpha = 0;
        quint8 alphaFormat = 0;
    };

    void OnCreate();
    void FollowWithCompanion();

    void CheckCompositor();
    void DrawAgainAfterRestore();
    void PackSoon();
    void PackStep();

    BlendParameters m_blend;
    quint16 m_nImageId;
    QString m_imageType;
    QString m_module;
    // The picture as decoded, until what the window draws has been packed.
    QImage m_image;
    PackedPicture m_shown;
    bool m_bPacking = false;
    bool m_bComposited = true;
    QTimer* m_pCompositorWatch = nullptr;
    bool m_bDragEnabled = true;
    bool m_bCenterOnCreate = true;
    std::unique_ptr<CStandardDialog> m_pCompanion;

    int m_nTemplateId;
    bool m_bCreated = false;
    // A press on the skin, until it becomes a move or the button is up.
    PendingDrag m_pendingDrag;
    // Active while the window follows the pointer itself (see StartWindowDrag).
    HandDrag m_handDrag;
};
