#pragma once

#include <atomic>
#include <memory>
#include <string>

#include <QString>

#include "HandOver.h"
#include "SiteCheck.h"

class CLoaderTranslucentDlg;
class QApplication;
class QSocketNotifier;
class QTimer;
class WebProfile;

// The launcher's application object. Constructing it prepares the process: the launcher's own folder
// becomes the working folder (every relative file name of the launcher, and of the helper and the updater
// it starts, is resolved there), the window system and web engine get what this machine needs, the
// application starts and the crash reporter is installed. Without a display it only says so (one line on
// standard error) and Run ends with status 1. Run then goes through the start-up sequence in
// its fixed order:
//   0. the settings file must be readable; a damaged one is named to the player in a message box, and the
//      program ends;
//      then the folder's update lock; when another launcher or the updater holds it, steps 1 and 2 leave
//      the update files alone (no hand-over, no platform file, no update check). Finished ".update" files
//      of an install that did not end are handed over to the updater and the program ends, unless the
//      updater's last complete pass left exactly these (then they are logged once and the installed files
//      are used);
//   1. the site addresses (LoadSiteUrls); failing, the program ends with no window;
//   2. the update check; when an update is due the update dialog downloads it, and on success the program
//      ends and, once its web engine has ended, starts the updater (which starts the new launcher);
//   Steps 1 and 2 run on a worker thread while this thread starts the web engine and builds the main
//   window without showing it: nothing is shown before they have decided.
//   3. the helper "quorrel" is started unless a process of exactly that name of the player's user runs;
//   4. the main window's start page is asked for, and once its request has gone to the network (or after
//      kPageRequestWaitMs) the main window runs until it ends, and so does the program. The window is shown
//      only then: while the window system maps and composes it this thread waits in its calls, and the
//      engine, whose browser side runs on this thread, could not send the request meanwhile.
// SIGTERM and SIGINT end the program in order, as closing the windows would. User-interface thread only.
class CTranslucentApp
{
public:
    static constexpr int kPageRequestWaitMs = 300;

    CTranslucentApp(int& argc, char** argv);
    ~CTranslucentApp();
    CTranslucentApp(const CTranslucentApp&) = delete;
    CTranslucentApp& operator=(const CTranslucentApp&) = delete;

    // The whole run; the process's exit status: 1 when no display was found (the reason is on standard
    // error) or the settings file cannot be read (the player was told), 0 otherwise.
    int Run();

    // The main window while it runs; null before and after.
    CLoaderTranslucentDlg* GetMainWnd() const { return m_pMainWnd; }

private:
    // The start-up hook. Returns false in every case: the program ends when it returns.
    bool InitInstance();
    // The exit hook: the main window, the web profile, the application (with the web engine) go, in this
    // order; then the updater starts when a downloaded update waits for it, and the crash reporter goes.
    int ExitInstance();

    // Runs the site checks (steps 1 and 2's question) on a worker while this thread starts the web engine
    // and builds the main window, unshown; returns when the checks have decided or a termination signal came.
    SiteCheck::Result CheckSiteBesideStart(bool bWithUpdate);
    // Step 3; any thread.
    static void StartHelperUnlessRunning();
    // Step 4's start: the main window's page navigates, and this thread runs the engine's events until the
    // page's request has been sent, a termination signal came, or kPageRequestWaitMs have passed.
    void RequestStartPage();
    // The folder the launcher works in ("." when its own folder could not be found).
    std::string InstallFolder() const;
    // Step 0's hand-over: true when the updater was started for pending update files.
    bool HandOverPendingUpdate();

    // Before the application exists: working folder, signals, environment of the window system and web engine.
    static QString PrepareProcess();
    void WatchTerminateSignals();
    void OnTerminateRequest();

    QString m_strInstallFolder;
    std::unique_ptr<QApplication> m_pApplication;
    std::unique_ptr<WebProfile> m_pWebProfile;
    // Built beside the site checks, shown only when no update is installed instead.
    std::unique_ptr<CLoaderTranslucentDlg> m_pMainDlg;
    // One update at a time per installation folder; held until the updater is started at the end.
    updater::FolderLock m_updateLock;
    bool m_bStartUpdaterAtExit = false;
    QTimer* m_pCrashCheckTimer = nullptr;
    QSocketNotifier* m_pTerminateNotifier = nullptr;
    CLoaderTranslucentDlg* m_pMainWnd = nullptr;
    bool m_bNoDisplay = false;
    int m_nExitStatus = 0;
    // Also read by the site check's worker.
    std::atomic<bool> m_bTerminating{false};
    bool m_bExited = false;
};
