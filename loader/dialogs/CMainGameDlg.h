#pragma once

#include <array>
#include <map>

#include <QCursor>
#include <QDialog>
#include <QIcon>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>

#include "CDUIButton.h"
#include "GameFrame.h"
#include "GameFrameState.h"
#include "WindowDrag.h"

class CHtmlCtrl;
class GlobalHotKey;
class QEventLoop;
class TrayIcon;

// The window the game runs in. It opens maximised to the desktop's work area and shows the game page in a
// web control that fills its client area. It is frameless for the window system and draws its own frame
// from picture 146: a 25-pixel caption with the program icon, the title and six picture buttons (release
// memory, tray menu, hide/show, minimise, maximise/restore, leave), 3-pixel borders on the other sides,
// rounded corners. The borders resize the window and the caption moves it (through the window manager
// where there is one, by the window itself otherwise); a double click on the caption maximises or
// restores.
//
// While it runs it holds its own tray icon and three system-wide hot keys: F5 goes to the launch page
// (released while the window is minimised through its button or hidden), F9 hides or shows the window,
// Alt+F4 leaves. Leaving (button 110, Alt+F4, the tray's exit) asks the player first and then ends the
// modal run with Accepted; Enter and Escape never end it. When the run ends the tray icon and the hot keys
// are given back, so the window that opened this one can take its own again.
//
// A game link inside the game page ("client://loadgame|" plus an address) switches the game in place
// (SwitchGame). User-interface thread only.
class CMainGameDlg : public QDialog
{
    Q_OBJECT
public:
    static constexpr int IDD = 143;
    static constexpr int kIconId = 144;
    static constexpr int kCursorId = 183;
    // The question asked before the player leaves the game.
    static const QString kLeaveQuestion;

    explicit CMainGameDlg(QWidget* parent = nullptr);
    ~CMainGameDlg() override;

    // The game page's address (m_gameUrl) and the page the game was opened from (m_launchPageUrl), the
    // target of every reload. Set before the window is shown.
    void setGameUrl(const QString& url) { m_gameUrl = url; }
    void setLaunchPageUrl(const QString& url) { m_launchPageUrl = url; }
    const QString& GetGameUrl() const { return m_gameUrl; }
    const QString& GetLaunchPageUrl() const { return m_launchPageUrl; }

    // The modal run. Hiding the window (F9) does not end it; only done() does. Accepted after a confirmed
    // leave.
    int exec() override;
    void done(int resultCode) override;
    void setVisible(bool bVisible) override;

    // A game link in the page: show gameUrl, and reload to launchPageUrl from now on.
    void SwitchGame(const QString& gameUrl, const QString& launchPageUrl);

    // What the window shows and holds now.
    CHtmlCtrl* GetHtmlCtrl() const { return m_pHtmlCtrl; }
    const GameFrameState& GetFrameState() const { return m_state; }
    // Null for an unknown command number.
    const CDUIButton* GetCaptionButton(int command) const;
    int GetHoverButton() const { return m_nHoverButton; }
    bool IsHotKeyRegistered(int id) const;
    TrayIcon* GetTrayIcon() const { return m_pTrayIcon; }

protected:
    // Once, when the window is first shown.
    virtual bool OnInitDialog();
    // The desktop's work area: the window's screen less its panels, those that reserve no space included.
    virtual QRect GetWorkArea() const;

    bool event(QEvent* pEvent) override;
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;
    void paintEvent(QPaintEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;
    void changeEvent(QEvent* pEvent) override;
    void mouseMoveEvent(QMouseEvent* pEvent) override;
    void mousePressEvent(QMouseEvent* pEvent) override;
    void mouseReleaseEvent(QMouseEvent* pEvent) override;
    void mouseDoubleClickEvent(QMouseEvent* pEvent) override;
    void leaveEvent(QEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;
    void closeEvent(QCloseEvent* pEvent) override;

private:
    // Commands of the caption buttons, the tray menu and the reload command.
    void OnCommand(int command);
    void OnHotKey(int id);
    void OnReleaseMemory();
    void OnShowTrayMenu();
    void OnHideShow();
    void OnMinimize();
    void OnMaximizeRestore();
    void OnLeaveGame();
    void OnReload();
    void OnClearBuffer();
    void OnTrayDoubleClick();
    // The window came back from the minimised state.
    void OnSystemRestore();

    // Carries out what the placement rules decided.
    void Apply(const GameFrameStep& step);
    void MoveWindow(const SkinRect& rect);
    void ResetHover();
    void UpdateHover(const QPoint& pos);
    void LayoutPage();
    void PlaceCaptionButtons();
    CDUIButton* ButtonAt(const QPoint& pos);
    void PaintFrame(QPainter& painter, const QRegion& region);
    void SetFrameCursor(const QPoint& pos);
    void ReleaseWindowResources();

    QString m_gameUrl;
    QString m_launchPageUrl;
    QImage m_captionImage;
    std::array<QImage, 6> m_listButtonImages;
    std::map<int, CDUIButton> m_mapButtons;
    QIcon m_icon;
    QCursor m_cursor;
    CHtmlCtrl* m_pHtmlCtrl = nullptr;
    TrayIcon* m_pTrayIcon = nullptr;
    GlobalHotKey* m_pHotKeyReload = nullptr;
    GlobalHotKey* m_pHotKeyToggle = nullptr;
    GlobalHotKey* m_pHotKeyLeave = nullptr;

    bool m_bInitialised = false;
    GameFrameState m_state;
    bool m_bTracking = false;
    int m_nCaptionHeight = kGameCaptionHeight;
    int m_nBorderWidth = kGameBorderWidth;
    int m_nHoverButton = -1;

    // The modal run's loop, while exec() runs.
    QEventLoop* m_pLoop = nullptr;
    // The leave question is open: further leave requests wait for its answer.
    bool m_bAsking = false;

    // A press on the caption moves the window once the pointer has left the press point; a press on a
    // border resizes it. Except on a Wayland session the window follows the pointer itself.
    PendingDrag m_pendingDrag;
    HandDrag m_handDrag;
};
