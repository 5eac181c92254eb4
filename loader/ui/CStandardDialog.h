#pragma once

#include <QBrush>
#include <QColor>
#include <QDialog>

// The companion of a skin window: a frameless dialog laid exactly over the skin that carries the
// controls. Its own background is the key colour, and every pixel of the key colour is transparent for
// drawing and for the pointer, so the skin's picture shows between the controls and presses there reach
// the skin. Controls that must be seen draw themselves; a control's pixel of the key colour is a hole
// too, which is why no picture shown on a companion may use that colour.
//
// Given a parent (the skin window) it is a child widget of it, not a window of its own: the skin and its
// companion are one top-level window, which window managers and Wayland compositors move, stack, minimise
// and restore as one. Without a parent it is a frameless top-level of its own. Closing it (OnOK, OnCancel)
// closes the skin first. All methods run on the user-interface thread.
class CStandardDialog : public QDialog
{
    Q_OBJECT
public:
    // templateId names the dialog's layout (its derived class builds it); keyColour is the key colour as
    // 0x00BBGGRR (red in the low byte); pParent is the skin window.
    CStandardDialog(int templateId, quint32 keyColour, QWidget* pParent);

    // With bCreate, the window is first created and initialised (OnInitDialog) unless that has happened;
    // then it is shown. Showing again without bCreate reuses the same window.
    void ShowDialog(bool bCreate);
    void HideDialog();
    // Asks the parent window to minimise itself (posted, so it happens after the current event).
    void MinimizeParent();

    // The owner asks the companion to reload what it shows, or to go back to what it showed before.
    // Nothing happens in the base class.
    virtual void OnRefresh() {}
    virtual void OnGoBack() {}

    int GetTemplateId() const { return m_nTemplateId; }
    quint32 GetKeyColour() const { return m_nKeyColour; }

    // The window system closes and confirms dialogs through these; they call OnOK and OnCancel.
    void accept() override;
    void reject() override;
    void setVisible(bool bVisible) override;

protected:
    // Once, before the window is first shown: prepares the key-colour background. Derived companions
    // call it first, then build their controls.
    virtual bool OnInitDialog();
    // Close the parent first (synchronously, so the skin's close comes before this dialog ends), then
    // end this dialog as accepted or rejected.
    virtual void OnOK();
    virtual void OnCancel();

    // Computes the window's shape again from what its controls draw now. Called by itself whenever a
    // control is added, removed, moved, resized, shown or hidden; a derived dialog calls it when a
    // control's look changes the pixels of the key colour.
    void UpdateKeyColourMask();

    void paintEvent(QPaintEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;
    void childEvent(QChildEvent* pEvent) override;
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    void ScheduleKeyColourMask();

    quint32 m_nKeyColour;
    QBrush m_background;
    int m_nTemplateId;
    bool m_bInitialised = false;
    bool m_bMaskPending = false;
};
