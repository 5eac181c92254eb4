#include "HtmlPage.h"

#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

#include "CHtmlCtrl.h"
#include "NavigationReporterScript.h"

namespace {

// The policy cancels what it handles; anything of the launcher's schemes that still gets through (a marker in a
// control without a parent window, the marker written in capitals) loads nothing, and the page stays.
class NothingToLoad : public QWebEngineUrlSchemeHandler
{
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* pJob) override { pJob->fail(QWebEngineUrlRequestJob::RequestAborted); }
};

// The address of a navigation as text. QUrl cannot hold the engine's "client://loadgame%7C<rest>" (a
// redirect to the marker reaches the navigation callback only this way): it takes the text up to the first
// '/' after "client://" for a host and refuses it, keeping the path, query and fragment and naming the
// refused host in its error text ('... source was "loadgame%7Chttp"; ...'). The address is put together
// from those. The colon that ends a game address's scheme ("http:") was read as an empty port and lost; it
// is put back when the path starts with "//", as only "scheme://" can leave it.
QString EngineAddress(const QUrl& url)
{
    if (url.isValid() || url.scheme() != QLatin1String("client")) {
        return url.toString();
    }
    const QString error = url.errorString();
    const QString sourceMark = QStringLiteral("source was \"");
    const int start = error.indexOf(sourceMark);
    const int end = start < 0 ? -1 : error.indexOf(QLatin1Char('"'), start + sourceMark.size());
    if (end < 0) {
        return QString();
    }
    const QString path = url.path(QUrl::FullyEncoded);
    QString address =
        QStringLiteral("client://") + error.mid(start + sourceMark.size(), end - start - sourceMark.size());
    if (url.port() >= 0) {
        address += QLatin1Char(':') + QString::number(url.port());
    } else if (path.startsWith(QLatin1String("//"))) {
        address += QLatin1Char(':');
    }
    address += path;
    if (url.hasQuery()) {
        address += QLatin1Char('?') + url.query(QUrl::FullyEncoded);
    }
    if (url.hasFragment()) {
        address += QLatin1Char('#') + url.fragment(QUrl::FullyEncoded);
    }
    return address;
}

} // namespace

void HtmlPage::RegisterUrlSchemes()
{
    for (const std::string& name : LauncherSchemes()) {
        // Everything after the scheme is one opaque path, so the engine keeps it as the page wrote it
        // ("client://loadgame|..." has no host to lower-case).
        QWebEngineUrlScheme scheme(QByteArray::fromStdString(name));
        scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
        QWebEngineUrlScheme::registerScheme(scheme);
    }
}

HtmlPage::HtmlPage(QWebEngineProfile* pProfile, CHtmlCtrl* pControl)
    : QWebEnginePage(pProfile, pControl), m_pControl(pControl)
{
    QWebEngineSettings* pSettings = settings();
    pSettings->setAttribute(QWebEngineSettings::ShowScrollBars, false);
    pSettings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
    // An unknown scheme would otherwise go to the desktop's handler on a click, bypassing the policy.
    pSettings->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
    // A local document may read neither other local files nor remote addresses (the engine's default lets
    // it read local files).
    pSettings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    pSettings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    for (const std::string& name : LauncherSchemes()) {
        const QByteArray scheme = QByteArray::fromStdString(name);
        if (pProfile->urlSchemeHandler(scheme) == nullptr) {
            pProfile->installUrlSchemeHandler(scheme, new NothingToLoad(pProfile));
        }
    }
    InstallNavigationReporter();
}

void HtmlPage::InstallNavigationReporter()
{
    QWebEngineScript script;
    script.setName(QString::fromLatin1(kScriptName));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setRunsOnSubFrames(true);
    script.setSourceCode(QString::fromStdString(NavigationReporterScript(kReportPrefix)));
    scripts().insert(script);
}

bool HtmlPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool)
{
    // Only load() (the launcher's Navigate) is typed; links, forms, scripts, redirects and frames are the
    // document's; reloads and history steps return to what the launcher showed, so a local document may
    // take them.
    NavigationSource source = m_pControl->DocumentSource();
    if (type == NavigationTypeTyped) {
        source = NavigationSource::Launcher;
    } else if (type == NavigationTypeReload || type == NavigationTypeBackForward) {
        source = NavigationSource::Page;
    }
    return m_pControl->OnBeforeNavigate2(EngineAddress(url), source);
}

QWebEnginePage* HtmlPage::createWindow(WebWindowType)
{
    return m_pControl->OnNewWindow2();
}

void HtmlPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int,
                                        const QString& sourceId)
{
    // Scripts of the page write to the console under their own addresses; only ours is named this way.
    if (sourceId != QStringLiteral("userscript:") + QString::fromLatin1(kScriptName) ||
        !message.startsWith(QString::fromLatin1(kReportPrefix))) {
        return;
    }
    m_pControl->OnBeforeNavigate2(message.mid(int(qstrlen(kReportPrefix))), m_pControl->DocumentSource());
}
