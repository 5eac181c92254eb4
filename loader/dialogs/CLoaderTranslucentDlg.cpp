/*
 * Runs the launcher's main window from start to end. The constructor wires the tray icon and the
 * F9 hot key. OnInitDialog sets the icon, defers the tray and F9 until the page loads, and adds
 * the F5 shortcut. exec runs a private event loop that ends when done() exits it. OpenGameWindow
 * hides the pair, gives up the tray and F9, runs the game window modally, then brings everything
 * back. The flag m_bGameRunning keeps AddTrayAndKeys from taking the tray and F9 while the game
 * window holds its own, and m_bHidden decides which way OnToggleShow goes.
 */
#include "CLoaderTranslucentDlg.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPointer>
#include <QShortcut>
#include <QTimer>
#include <QWebEnginePage>

#include "CClearBufferDlg.h"
#include "CHtmlCtrl.h"
#include "CLoaderStandardDlg.h"
#include "CMainGameDlg.h"
#include "ConfirmQuestion.h"
#include "DesktopFacts.h"
#include "DialogKeys.h"
#include "GlobalHotKey.h"
#include "LauncherIds.h"
#include "LoadImageFromResource.h"
#include "MinimiseWindow.h"
#include "ShellOpen.h"
#include "TrayIcon.h"

CLoaderTranslucentDlg::CLoaderTranslucentDlg(QWidget* pParent)
    : CTranslucentDialog(IDD, kImageId, kResourceTypePng, QString(), pParent), m_pTrayIcon(new TrayIcon(this)),
      m_pToggleHotKey(new GlobalHotKey(launcher::kHotKeyMainToggle, Qt::Key_F9, Qt::NoModifier, this))
{
    setWindowTitle(kCaption);
    connect(m_pTrayIcon, &TrayIcon::doubleClicked, this, &CLoaderTranslucentDlg::OnTrayDoubleClick);
    connect(m_pTrayIcon, &TrayIcon::commandChosen, this, &CLoaderTranslucentDlg::OnTrayCommand);
    connect(m_pToggleHotKey, &GlobalHotKey::activated, this, &CLoaderTranslucentDlg::OnToggleShow);
}

CLoaderTranslucentDlg::~CLoaderTranslucentDlg()
{
    m_pToggleHotKey->unregisterHotKey();
    m_pTrayIcon->remove();
}

std::unique_ptr<CStandardDialog> CLoaderTranslucentDlg::CreateCompanion()
{
    return std::make_unique<CLoaderStandardDlg>(this);
}

void CLoaderTranslucentDlg::OnInitElements() {}

CLoaderStandardDlg* CLoaderTranslucentDlg::GetLoaderCompanion() const
{
    return static_cast<CLoaderStandardDlg*>(GetCompanion());
}

bool CLoaderTranslucentDlg::OnInitDialog()
{
    CTranslucentDialog::OnInitDialog();

    setWindowIcon(LoadIconFromResource(launcher::kIconId));
    // The tray's window and the key grabs are more work for the window system, which is busy mapping and
    // composing this window, and for this thread, which the page's loading needs: they wait for the page.
    const CLoaderStandardDlg* pCompanion = GetLoaderCompanion();
    if (pCompanion != nullptr && pCompanion->GetHtmlCtrl() != nullptr) {
        // SingleShotConnection drops the link after the first finished load, so later reloads of
        // the page do not reach AddTrayAndKeys through it.
        connect(pCompanion->GetHtmlCtrl()->page(), &QWebEnginePage::loadFinished, this,
                &CLoaderTranslucentDlg::AddTrayAndKeys, Qt::SingleShotConnection);
    }
    // The timer is tied to this window, so it does not fire once the window is gone; it covers a
    // page that loads slowly or never finishes.
    QTimer::singleShot(kTrayAndKeysDelayMs, this, &CLoaderTranslucentDlg::AddTrayAndKeys);

    // The accelerator: F5 in any window of the pair, the page included, while the pair is shown and no
    // other modal window runs.
    m_pReloadShortcut = new QShortcut(QKeySequence(Qt::Key_F5), this);
    m_pReloadShortcut->setObjectName(QString::number(kAcceleratorId));
    // ApplicationShortcut lets F5 fire while the focus is in the companion or its page, not only
    // in this window.
    m_pReloadShortcut->setContext(Qt::ApplicationShortcut);
    connect(m_pReloadShortcut, &QShortcut::activated, this, &CLoaderTranslucentDlg::OnReload);
    return true;
}

void CLoaderTranslucentDlg::AddTrayAndKeys()
{
    // The game window registers its own tray icon and F9 key while it runs, so a late timer or
    // load signal must not take them here.
    if (m_bGameRunning) {
        return;
    }
    m_pTrayIcon->add();
    m_pToggleHotKey->registerHotKey();
}

int CLoaderTranslucentDlg::exec()
{
    // The run is modal in that it returns only when the window ends; the window does not block others,
    // since the tray icon is a window of its own that must keep taking clicks.
    setResult(0);
    show();
    QEventLoop loop;
    m_pModalLoop = &loop;
    // The window may be destroyed while the loop runs; the guard keeps the code from touching
    // members of a deleted object afterwards.
    QPointer<CLoaderTranslucentDlg> guard(this);
    loop.exec(QEventLoop::DialogExec);
    if (guard.isNull()) {
        return Rejected;
    }
    m_pModalLoop = nullptr;
    return result();
}

void CLoaderTranslucentDlg::done(int resultCode)
{
    // The base done() hides the window, but that does not end this private loop, so the loop is
    // exited here as well.
    CTranslucentDialog::done(resultCode);
    if (m_pModalLoop != nullptr) {
        m_pModalLoop->exit();
    }
}

bool CLoaderTranslucentDlg::event(QEvent* pEvent)
{
    // A posted close-launcher message ends the window as Accepted without asking the exit
    // question.
    if (pEvent->type() == launcher::MessageEventType(launcher::WM_CLOSE_LAUNCHER)) {
        done(Accepted);
        return true;
    }
    return CTranslucentDialog::event(pEvent);
}

void CLoaderTranslucentDlg::closeEvent(QCloseEvent* pEvent)
{
    // The confirmed exits end the window themselves (done); the companion's own close request after them
    // finds the window already ended.
    pEvent->ignore();
}

void CLoaderTranslucentDlg::keyPressEvent(QKeyEvent* pEvent)
{
    if (!SwallowCloseKeys(pEvent)) {
        CTranslucentDialog::keyPressEvent(pEvent);
    }
}

void CLoaderTranslucentDlg::OpenGameWindow(const QString& gameUrl, const QString& launchPageUrl)
{
    // A second game link arrives while the first call is still waiting inside RunGameWindow's
    // loop, so it is handed to the running game window.
    if (m_bGameRunning) {
        if (m_pGameDlg != nullptr) {
            m_pGameDlg->SwitchGame(gameUrl, launchPageUrl);
        }
        return;
    }
    m_bGameRunning = true;
    CLoaderStandardDlg* pCompanion = GetLoaderCompanion();
    hide();
    if (pCompanion != nullptr) {
        pCompanion->OnGoBack();
        pCompanion->HideDialog();
    }
    // The game window registers F9 and a tray icon of its own when it initialises, so these are
    // released before it runs.
    m_pTrayIcon->remove();
    m_pToggleHotKey->unregisterHotKey();

    // The main window may be destroyed while the game window's nested loop runs; if so, nothing
    // after this point may run.
    QPointer<CLoaderTranslucentDlg> guard(this);
    RunGameWindow(gameUrl, launchPageUrl);
    if (guard.isNull()) {
        return;
    }
    m_bGameRunning = false;

    if (pCompanion != nullptr) {
        pCompanion->ShowDialog(false);
    }
    // showNormal also brings the window back if it was minimised before the game started.
    showNormal();
    m_pTrayIcon->add();
    m_pToggleHotKey->registerHotKey();
}

CMainGameDlg* CLoaderTranslucentDlg::GetGameWindow() const
{
    return m_pGameDlg.data();
}

int CLoaderTranslucentDlg::RunGameWindow(const QString& gameUrl, const QString& launchPageUrl)
{
    CMainGameDlg gameDlg;
    gameDlg.setGameUrl(gameUrl);
    gameDlg.setLaunchPageUrl(launchPageUrl);
    // m_pGameDlg guards a local object: it becomes null when gameDlg is destroyed on return, so
    // GetGameWindow is non-null only during exec.
    m_pGameDlg = &gameDlg;
    return gameDlg.exec();
}

bool CLoaderTranslucentDlg::CanComeBackFromHiding() const
{
    return m_pToggleHotKey->isHeldSystemWide() || m_pTrayIcon->isAdded();
}

void CLoaderTranslucentDlg::OnToggleShow()
{
    CLoaderStandardDlg* pCompanion = GetLoaderCompanion();
    // Example: with no tray icon and F9 not held, the window stays visible, is minimised only
    // where the desktop calls for it, and m_bHidden stays false.
    if (!m_bHidden && !CanComeBackFromHiding()) {
        // A hidden window could never be brought back here.
        if (desktopfacts::MinimiseInsteadOfHiding()) {
            MinimiseWindow(this);
        }
        return;
    }
    if (m_bHidden) {
        // The main window is mapped before its companion is shown over it; showNormal then clears
        // any minimised state.
        show();
        if (pCompanion != nullptr) {
            pCompanion->ShowDialog(false);
        }
        showNormal();
    } else {
        hide();
        if (pCompanion != nullptr) {
            pCompanion->HideDialog();
        }
    }
    // The flag flips only after a real hide or show.
    m_bHidden = !m_bHidden;
}

void CLoaderTranslucentDlg::OnTrayDoubleClick()
{
    showNormal();
    raise();
    activateWindow();
}

void CLoaderTranslucentDlg::OnTrayCommand(int command)
{
    switch (command) {
    case launcher::ID_TRAY_REFRESH:
        OnReload();
        break;
    case launcher::ID_TRAY_TOGGLE:
        OnToggleShow();
        break;
    case launcher::ID_TRAY_CLEAR_BUFFER:
        OnClearBuffer();
        break;
    case launcher::ID_TRAY_OPEN_HOSTS:
        OpenHostsFile();
        break;
    case launcher::ID_TRAY_EXIT:
        OnExit();
        break;
    default:
        break;
    }
}

void CLoaderTranslucentDlg::OnExit()
{
    // The question runs its own modal loop; only a yes ends exec's loop, with Accepted.
    if (AskConfirmation(this, launcher::kExitQuestion)) {
        done(Accepted);
    }
}

void CLoaderTranslucentDlg::OnReload()
{
    if (CLoaderStandardDlg* pCompanion = GetLoaderCompanion()) {
        pCompanion->OnRefresh();
    }
}

void CLoaderTranslucentDlg::OnClearBuffer()
{
    CClearBufferDlg dlg(this);
    dlg.exec();
}
