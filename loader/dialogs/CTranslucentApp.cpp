#include "CTranslucentApp.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <glob.h>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include <QApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include "CLoaderStandardDlg.h"
#include "CLoaderTranslucentDlg.h"
#include "CUpdateDlg.h"
#include "ConfigFileCheck.h"
#include "HandOver.h"
#include "HtmlPage.h"
#include "InterfaceLanguage.h"
#include "LauncherEnvironment.h"
#include "LoadImageFromResource.h"
#include "PageRequestWatch.h"
#include "QtMessageLog.h"
#include "SiteCheck.h"
#include "SiteUrls.h"
#include "SystemDisplay.h"
#include "UpdateCheck.h"
#include "UpdateInfo.h"
#include "WebProfile.h"
#include "crash/CrashReporter.h"
#include "general.h"
#include "platform/Process.h"

namespace {

// The crash reporter puts its handlers back where a library replaced them; checked about once a second.
constexpr int kCrashCheckIntervalMs = 1000;

// The write end of the pipe that carries a termination signal into the event loop.
int g_nTerminatePipe[2] = {-1, -1};

void OnTerminateSignal(int)
{
    const int savedErrno = errno;
    const char byte = 1;
    ssize_t ignored = ::write(g_nTerminatePipe[1], &byte, 1);
    (void)ignored;
    errno = savedErrno;
}

std::optional<std::string> Variable(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

// The image name of the web engine's helper processes.
constexpr const char* kEngineProcessName = "QtWebEngineProcess";
// How long the engine's processes get to end on SIGTERM.
constexpr unsigned kEngineEndWaitMs = 5000;

// Without an OpenGL integration (no GPU render node, see PrepareProcess, or the environment's own choice) Qt
// writes two warnings at every start: the web engine's shared OpenGL context cannot be made, and the widgets
// find no graphics backend for the page's picture. Both are what drawing in software means; the log says so
// once instead.
std::vector<std::string> ExpectedQtMessages()
{
    const std::optional<std::string> integration = Variable("QT_XCB_GL_INTEGRATION");
    if (!integration || *integration != "none") {
        return {};
    }
    general::outputlog(general::LogLevel::Info, "display",
                       "no OpenGL (QT_XCB_GL_INTEGRATION=none): windows and pages are drawn in software");
    return {"QXcbIntegration: Cannot create platform OpenGL context", "No suitable graphics backend found"};
}

bool HasRenderNode()
{
    glob_t found{};
    const bool bFound = ::glob("/dev/dri/renderD*", 0, nullptr, &found) == 0 && found.gl_pathc > 0;
    ::globfree(&found);
    return bFound;
}

} // namespace

CTranslucentApp::CTranslucentApp(int& argc, char** argv) : m_strInstallFolder(PrepareProcess())
{
    // Without a display the application could not start; the player learns why, and nothing else happens.
    const DisplayVerdict display = CheckDisplay(CurrentDisplayHost(), SystemDisplayProbes());
    if (!display.bFound) {
        std::fprintf(stderr, "%s\n", display.strMessage.c_str());
        m_bNoDisplay = true;
        return;
    }
    // Qt's and the web engine's messages go to the log file, not to the player's console.
    InstallQtMessageLog(ExpectedQtMessages());

    // The web engine shares its drawing contexts with the widgets; this must be said before the application.
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The engine learns the launcher's own schemes before it starts.
    HtmlPage::RegisterUrlSchemes();
    m_pApplication = std::make_unique<QApplication>(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zanthora"));
    QGuiApplication::setDesktopFileName(QStringLiteral("zanthora"));
    // Qt's own texts (buttons, menus) in the launcher's language.
    InstallInterfaceLanguage(*m_pApplication);
    // The launcher ends when its main window ends, not when its last window is hidden or closed: the main
    // window is hidden while the game runs.
    QApplication::setQuitOnLastWindowClosed(false);

    installCrashReporter(writeCrashReport, kDumpWithFullMemory);
    m_pCrashCheckTimer = new QTimer(m_pApplication.get());
    QObject::connect(m_pCrashCheckTimer, &QTimer::timeout, [] { recheckCrashReporter(); });
    m_pCrashCheckTimer->start(kCrashCheckIntervalMs);

    WatchTerminateSignals();
}

CTranslucentApp::~CTranslucentApp()
{
    ExitInstance();
}

QString CTranslucentApp::PrepareProcess()
{
    const std::string folder = LauncherFolder(platform::OwnExecutablePath());
    if (!folder.empty()) {
        // Nothing is reported when this fails; the launcher then works in the folder it was started in.
        (void)::chdir(folder.c_str());
    }

    // A write to a closed pipe or connection is a failed call, not the end of the launcher. The helper and
    // the updater inherit this; both are written for it.
    std::signal(SIGPIPE, SIG_IGN);

    LauncherHost host;
    host.bRoot = ::geteuid() == 0;
    host.bHasRenderNode = HasRenderNode();
    host.chromiumFlags = Variable("QTWEBENGINE_CHROMIUM_FLAGS");
    host.qpaPlatform = Variable("QT_QPA_PLATFORM");
    host.waylandDisplay = Variable("WAYLAND_DISPLAY");
    host.display = Variable("DISPLAY");
    host.quickBackend = Variable("QT_QUICK_BACKEND");
    host.xcbGlIntegration = Variable("QT_XCB_GL_INTEGRATION");
    const LauncherEnvironment environment = DecideLauncherEnvironment(host);
    if (environment.chromiumFlags) {
        ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", environment.chromiumFlags->c_str(), 1);
    }
    if (environment.qpaPlatform) {
        ::setenv("QT_QPA_PLATFORM", environment.qpaPlatform->c_str(), 1);
    }
    if (environment.quickBackend) {
        ::setenv("QT_QUICK_BACKEND", environment.quickBackend->c_str(), 1);
    }
    if (environment.xcbGlIntegration) {
        ::setenv("QT_XCB_GL_INTEGRATION", environment.xcbGlIntegration->c_str(), 1);
    }
    return QString::fromStdString(folder);
}

void CTranslucentApp::WatchTerminateSignals()
{
    if (::pipe2(g_nTerminatePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    m_pTerminateNotifier = new QSocketNotifier(g_nTerminatePipe[0], QSocketNotifier::Read, m_pApplication.get());
    QObject::connect(m_pTerminateNotifier, &QSocketNotifier::activated, [this] { OnTerminateRequest(); });
    struct sigaction action = {};
    action.sa_handler = OnTerminateSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

void CTranslucentApp::OnTerminateRequest()
{
    char bytes[16];
    while (::read(g_nTerminatePipe[0], bytes, sizeof(bytes)) > 0) {
    }
    m_bTerminating = true;
    // Every running modal loop ends, innermost first; the start-up sequence then stops at its next step.
    QCoreApplication::exit(0);
}

int CTranslucentApp::Run()
{
    if (m_bNoDisplay) {
        return 1;
    }
    InitInstance();
    ExitInstance();
    return m_nExitStatus;
}

bool CTranslucentApp::InitInstance()
{
    // Every step below reads the settings; a damaged settings file is named to the player once instead.
    if (!CheckConfigFile()) {
        m_nExitStatus = 1;
        return false;
    }
    // One update at a time per installation folder. A launcher started while another one checks or
    // downloads, or while the updater installs, leaves the update files alone and goes on with the
    // installed client: waiting could keep the player before an empty screen for a whole download, and the
    // other launcher's update reaches this one at its next start anyway.
    if (m_updateLock.tryLock(InstallFolder()) && HandOverPendingUpdate()) {
        // The lock goes with this launcher, which ends now; the updater waits for it.
        return false;
    }
    // The site checks run on a worker while this thread starts the web engine and builds the main window;
    // nothing is shown before the checks have decided between the update and the main window.
    const SiteCheck::Result checked = CheckSiteBesideStart(m_updateLock.held());
    if (m_bTerminating || !checked.bSiteUrlsLoaded) {
        return false;
    }
    if (checked.bUpdateDue) {
        // The update dialog shows alone: the prepared main window goes unseen.
        m_pMainDlg.reset();
        CUpdateDlg updateDlg;
        if (updateDlg.exec() == QDialog::Accepted) {
            // The updater starts once the web engine has ended (ExitInstance).
            m_bStartUpdaterAtExit = true;
            return false;
        }
        if (m_bTerminating) {
            return false;
        }
        // The installed client runs after all: its helper was not started during the update.
        StartHelperUnlessRunning();
    }
    m_updateLock.unlock();

    if (!m_pMainDlg) {
        m_pMainDlg = std::make_unique<CLoaderTranslucentDlg>();
    }
    RequestStartPage();
    if (m_bTerminating) {
        return false;
    }
    m_pMainWnd = m_pMainDlg.get();
    m_pMainDlg->exec();
    m_pMainWnd = nullptr;
    m_pMainDlg.reset();
    return false;
}

SiteCheck::Result CTranslucentApp::CheckSiteBesideStart(bool bWithUpdate)
{
    QEventLoop waitLoop;
    // The worker's end reaches this thread as a queued call; the loop may not run yet (or no more) then.
    SiteCheck check(SiteUrls::Instance(), UpdateInfo::Instance(), bWithUpdate,
                    [this, &waitLoop](const SiteCheck::Result& result) {
                        // No update comes first: the helper starts now, on the worker, beside the window
                        // being built, and before that window shows.
                        if (result.bSiteUrlsLoaded && !result.bUpdateDue && !m_bTerminating) {
                            StartHelperUnlessRunning();
                        }
                        QMetaObject::invokeMethod(&waitLoop, &QEventLoop::quit, Qt::QueuedConnection);
                    });
    // The skin is decoded on a thread of its own while the web engine starts.
    PreloadImageFromResource(CLoaderTranslucentDlg::kImageId, kResourceTypePng);
    // The web profile lives in the installation folder and must exist before the first page, and outlive it.
    // Making it starts the web engine, the longest step of the start.
    m_pWebProfile =
        std::make_unique<WebProfile>(m_strInstallFolder.isEmpty() ? QStringLiteral(".") : m_strInstallFolder);
    m_pMainDlg = std::make_unique<CLoaderTranslucentDlg>();
    // The engine's own start-up work runs in this thread's events while the check goes on.
    if (!check.IsDone() && !m_bTerminating) {
        waitLoop.exec();
    }
    if (m_bTerminating) {
        // The program ends: a site that is slow to answer need not hold it up.
        check.Abort();
    }
    return check.Wait();
}

void CTranslucentApp::RequestStartPage()
{
    // The engine's loadStarted comes well before the request: several steps of the navigation run on this
    // thread after it. The interceptor sees the request itself.
    const PageRequestWatch watch(m_pWebProfile->Profile());
    m_pMainDlg->PrepareCompanion();
    const CLoaderStandardDlg* pCompanion = m_pMainDlg->GetLoaderCompanion();
    if (pCompanion == nullptr || pCompanion->GetHtmlCtrl() == nullptr || m_bTerminating) {
        return;
    }
    QEventLoop waitLoop;
    QObject::connect(&watch, &PageRequestWatch::requestSent, &waitLoop, &QEventLoop::quit);
    QTimer::singleShot(kPageRequestWaitMs, &waitLoop, &QEventLoop::quit);
    waitLoop.exec();
}

void CTranslucentApp::StartHelperUnlessRunning()
{
    // Another user's helper is not the player's: it serves and caches for its own user.
    if (platform::FindOwnProcessByName(platform::kHelperImage) == 0) {
        platform::StartHidden(platform::kHelperImage);
    }
}

std::string CTranslucentApp::InstallFolder() const
{
    return m_strInstallFolder.isEmpty() ? std::string(".") : m_strInstallFolder.toStdString();
}

bool CTranslucentApp::HandOverPendingUpdate()
{
    // Finished update files found at start belong to an install that did not end: the launcher was
    // stopped between the download and the updater, or the updater was stopped in its pass. They are
    // installed now, before anything runs from the old files.
    const std::string folder = InstallFolder();
    std::vector<std::string> names;
    switch (updater::decidePending(folder, names)) {
    case updater::PendingAction::HandOver:
        if (platform::StartHidden(platform::kUpdaterImage)) {
            return true;
        }
        general::outputstderror("update: cannot start the updater; %zu update files wait in %s", names.size(),
                                folder.c_str());
        return false;
    case updater::PendingAction::Report: {
        std::string list;
        for (const std::string& name : names) {
            list += (list.empty() ? "" : ", ") + name;
        }
        general::outputstderror("update: the updater could not install %s; the installed files are used", list.c_str());
        updater::markLeftoversReported(folder);
        return false;
    }
    case updater::PendingAction::None:
    case updater::PendingAction::KeepInstalled:
        return false;
    }
    return false;
}

int CTranslucentApp::ExitInstance()
{
    if (m_bExited) {
        return 0;
    }
    m_bExited = true;
    // From here on a termination signal ends the process at once again.
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    // Once the application has ended the web engine, its helper processes end on their own, some only
    // with this process; the updater must not meet them. They are listed while their tree is whole.
    const std::vector<pid_t> engine =
        m_bStartUpdaterAtExit ? platform::StartedProcessesNamed(kEngineProcessName) : std::vector<pid_t>();
    // The pages go before their profile, the profile before the application, which ends the web engine.
    m_pMainDlg.reset();
    m_pWebProfile.reset();
    m_pApplication.reset();
    if (m_bStartUpdaterAtExit) {
        // The downloaded update is installed by the updater, which waits for the lock this launcher
        // releases now; nothing of the web engine is left running by then.
        platform::EndProcessesNamed(engine, kEngineProcessName, kEngineEndWaitMs);
        platform::StartHidden(platform::kUpdaterImage);
    }
    m_updateLock.unlock();
    removeCrashReporter();
    return 0;
}
