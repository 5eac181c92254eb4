#pragma once

#include <memory>

#include <QPointer>
#include <QString>

#include "CTranslucentDialog.h"

class CLoaderStandardDlg;
class CMainGameDlg;
class GlobalHotKey;
class QEventLoop;
class QShortcut;
class TrayIcon;

// The launcher's main window: the skin picture 132 with its companion (the start page and six buttons),
// a tray icon with its menu, F9 as a system-wide hide/show key and F5 to reload the page. A game link in the
// page hides the pair and runs the game window; when that closes the pair comes back. The tray icon and F9
// come up once the start page has loaded, or kTrayAndKeysDelayMs after the showing if that comes first: the
// window and its page do not wait for the tray and the key grabs.
//
// Running it (exec) ends only through the confirmed exit (tray menu, close button) or a close of the window
// itself; hiding it, by F9 or while the game runs, does not end it. User-interface thread only.
class CLoaderTranslucentDlg : public CTranslucentDialog
{
    Q_OBJECT
public:
    static constexpr int IDD = 102;
    static constexpr quint16 kImageId = 132;
    static constexpr int kAcceleratorId = 175;
    static constexpr int kTrayAndKeysDelayMs = 2000;
    inline static const QString kCaption = QStringLiteral("Zanthora极速登录器");

    explicit CLoaderTranslucentDlg(QWidget* pParent = nullptr);
    ~CLoaderTranslucentDlg() override;

    // Runs the window modally until it ends; the result is Accepted after a confirmed exit.
    int exec() override;
    void done(int resultCode) override;

    // The web control of the companion handed over a game link: the game window runs on gameUrl, and its
    // reloads go to launchPageUrl. Returns when the game window has closed and the main window is back.
    // While the game window runs (the hidden companion's page may still follow a game link), the link
    // switches the game in that window instead: there is never a second one.
    void OpenGameWindow(const QString& gameUrl, const QString& launchPageUrl);
    // The game window while it runs; null otherwise.
    CMainGameDlg* GetGameWindow() const;

    bool IsHidden() const { return m_bHidden; }
    // A hidden window can be brought back: F9 is heard system-wide or the tray shows the icon. Otherwise
    // F9 and the tray's hide/show minimise the window instead of hiding it.
    bool CanComeBackFromHiding() const;
    CLoaderStandardDlg* GetLoaderCompanion() const;
    TrayIcon* GetTrayIcon() const { return m_pTrayIcon; }
    GlobalHotKey* GetToggleHotKey() const { return m_pToggleHotKey; }

protected:
    std::unique_ptr<CStandardDialog> CreateCompanion() override;
    void OnInitElements() override;
    bool OnInitDialog() override;
    bool event(QEvent* pEvent) override;
    // Close requests (Alt+F4 or a task bar's close through the window system) are ignored: the launcher ends
    // only through its close button or the tray's exit, after the question.
    void closeEvent(QCloseEvent* pEvent) override;
    // Enter and Escape never end the window.
    void keyPressEvent(QKeyEvent* pEvent) override;

    // Runs the game window modally on the two addresses; returns its result.
    virtual int RunGameWindow(const QString& gameUrl, const QString& launchPageUrl);

private:
    // The tray icon and the hide/show key, unless the game window runs (it has its own).
    void AddTrayAndKeys();
    void OnToggleShow();
    void OnTrayDoubleClick();
    void OnTrayCommand(int command);
    void OnExit();
    void OnReload();
    void OnClearBuffer();

    TrayIcon* m_pTrayIcon;
    GlobalHotKey* m_pToggleHotKey;
    QShortcut* m_pReloadShortcut = nullptr;
    bool m_bHidden = false;
    // From hiding the pair for the game until it is back.
    bool m_bGameRunning = false;
    QPointer<CMainGameDlg> m_pGameDlg;
    // The loop of exec(): a dialog's own modal loop would end whenever the window is hidden.
    QEventLoop* m_pModalLoop = nullptr;
};
