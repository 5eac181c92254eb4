#include "HtmlPage.h"

#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

#include "CHtmlCtrl.h"

namespace {

// Runs in its own script world, so the page can neither see nor change it, and before any script of the
// page, so its listeners come first. A report is written once the event has been dispatched to every
// handler: a link whose click the page prevented stays silent, as the browser would not follow it either.
// Only addresses the engine cannot load are reported ("app:..." in any case, and the game marker in an
// address whose scheme is not http or https); everything else the engine loads, and its navigation callback
// sees it.
const char kLinkReporter[] = R"JS(
(function () {
    'use strict';
    var PREFIX = '%1';
    var MARKER = 'client://loadgame|';
    function unloadable(raw, resolvedProtocol) {
        return /^app:/i.test(raw) || (raw.indexOf(MARKER) >= 0 && !/^https?:$/i.test(resolvedProtocol));
    }
    function sameWindow(target) {
        return !target || !/^_blank$/i.test(target);
    }
    function reportAfterDispatch(event, raw) {
        setTimeout(function () {
            if (!event.defaultPrevented) {
                console.log(PREFIX + raw);
            }
        }, 0);
    }
    function protocolOf(raw) {
        try {
            return new URL(raw, document.baseURI).protocol;
        } catch (e) {
            return ':';
        }
    }
    window.addEventListener('click', function (event) {
        if (event.button !== 0 || !event.target || !event.target.closest) {
            return;
        }
        var link = event.target.closest('a[href], area[href]');
        if (!link || !sameWindow(link.getAttribute('target'))) {
            return;
        }
        var raw = link.getAttribute('href').trim();
        if (unloadable(raw, protocolOf(raw))) {
            reportAfterDispatch(event, raw);
        }
    }, true);
    window.addEventListener('submit', function (event) {
        var form = event.target;
        var submitter = event.submitter;
        var raw = ((submitter && submitter.getAttribute('formaction')) || form.getAttribute('action') || '').trim();
        var target = (submitter && submitter.getAttribute('formtarget')) || form.getAttribute('target');
        if (!unloadable(raw, protocolOf(raw)) || !sameWindow(target)) {
            return;
        }
        var method = ((submitter && submitter.getAttribute('formmethod')) || form.getAttribute('method') || 'get');
        if (method.toLowerCase() === 'get') {
            // A form sent with GET replaces the query of its address with its fields.
            var query = new URLSearchParams(new FormData(form)).toString();
            raw = raw.split('#')[0].split('?')[0] + '?' + query;
        }
        reportAfterDispatch(event, raw);
    }, true);
})();
)JS";

} // namespace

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
    InstallLinkReporter();
}

void HtmlPage::InstallLinkReporter()
{
    QWebEngineScript script;
    script.setName(QString::fromLatin1(kScriptName));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setRunsOnSubFrames(true);
    script.setSourceCode(QString::fromLatin1(kLinkReporter).arg(QString::fromLatin1(kReportPrefix)));
    scripts().insert(script);
}

bool HtmlPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool)
{
    // Only load() (the launcher's Navigate) is typed; links, forms, scripts, redirects, frames, reloads and
    // history steps are the page's.
    const NavigationSource source = type == NavigationTypeTyped ? NavigationSource::Launcher : NavigationSource::Page;
    return m_pControl->OnBeforeNavigate2(url.toString(), source);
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
    m_pControl->OnBeforeNavigate2(message.mid(int(qstrlen(kReportPrefix))), NavigationSource::Page);
}
