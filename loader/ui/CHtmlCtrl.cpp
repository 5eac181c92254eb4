#include "CHtmlCtrl.h"

#include <QDesktopServices>
#include <QMetaObject>
#include <QPointer>
#include <QWebEngineProfile>
#include <QWebEngineScript>

#include "HtmlPage.h"
#include "LoadErrorPage.h"
#include "NavigationPolicy.h"
#include "PageFocusGuard.h"
#include "SkinStyle.h"
#include "WebProfile.h"
#include "general.h"

namespace {

QWebEngineProfile* ChooseProfile(QWebEngineProfile* pProfile)
{
    if (pProfile) {
        return pProfile;
    }
    if (WebProfile::Current()) {
        return WebProfile::Current()->Profile();
    }
    return QWebEngineProfile::defaultProfile();
}

} // namespace

CHtmlCtrl::CHtmlCtrl(bool bOpenExternally, QWebEngineProfile* pProfile)
    : m_bOpenExternally(bOpenExternally), m_strTitle(QStringLiteral("Zanthora")),
      m_pPage(new HtmlPage(ChooseProfile(pProfile), this)),
      m_opener([](const QUrl& url) { return QDesktopServices::openUrl(url); })
{
    // Until a page has loaded, the page area shows the skin's page colour rather than the engine's white.
    m_pPage->setBackgroundColor(skin::SkinPalette().page);
    connect(m_pPage, &QWebEnginePage::loadFinished, this, [this](bool bOk) {
        // A history step may have brought a local document back, or left one.
        m_bLocalDocument = m_pPage->url().isLocalFile();
        if (bOk && !m_bEngineBackground) {
            UseEngineBackgroundIfLeftToIt();
        }
    });
    setPage(m_pPage);
    new PageFocusGuard(this);
    // A page that cannot load is replaced by the launcher's own page saying why.
    m_pLoadErrorPage = new LoadErrorPage(m_pPage);
}

// The page and the pop-up control are children of this control and go with it, after the view has let go
// of the page.
CHtmlCtrl::~CHtmlCtrl() = default;

bool CHtmlCtrl::CreateFromStatic(int id, QWidget* pParent)
{
    if (!pParent) {
        return false;
    }
    QWidget* pPlaceholder = pParent->findChild<QWidget*>(QString::number(id), Qt::FindDirectChildrenOnly);
    if (!pPlaceholder) {
        return false;
    }
    const QRect rect = pPlaceholder->geometry();
    delete pPlaceholder;
    setParent(pParent);
    setObjectName(QString::number(id));
    setGeometry(rect);
    show();
    return true;
}

void CHtmlCtrl::Navigate(const QString& address)
{
    // Addresses the engine cannot load (the game marker, "app:") meet the policy here, before parsing.
    if (!OnBeforeNavigate2(address, NavigationSource::Launcher)) {
        return;
    }
    // An address with a scheme is taken as written; only the launcher's own settings may leave it out
    // ("127.0.0.1/mini.html"), and such a text is completed as a web address.
    const QUrl url(address, QUrl::StrictMode);
    const QUrl target = url.isValid() && !url.isRelative() ? url : QUrl::fromUserInput(address);
    // Decided now, not when the document arrives: the document being left may still be running scripts.
    m_bLocalDocument = target.isLocalFile();
    m_pPage->load(target);
}

QString CHtmlCtrl::GetLocationURL() const
{
    return m_pPage->url().toString();
}

void CHtmlCtrl::GoBack()
{
    m_pPage->triggerAction(QWebEnginePage::Back);
}

void CHtmlCtrl::Refresh()
{
    // On the page of a failure, reloading means trying the failed address again.
    if (m_pLoadErrorPage->IsShown() && m_pLoadErrorPage->Retry()) {
        return;
    }
    m_pPage->triggerAction(QWebEnginePage::Reload);
}

void CHtmlCtrl::SetGameWindowMode()
{
    m_bGameWindowMode = true;
}

void CHtmlCtrl::SetUrlOpener(UrlOpener opener)
{
    m_opener = std::move(opener);
}

bool CHtmlCtrl::OnBeforeNavigate2(const QString& address, NavigationSource source)
{
    const NavigationDecision decision =
        NavigationPolicy::Decide(address.toStdString(), m_bOpenExternally, parentWidget() != nullptr, source);
    if (!decision.refusal.empty()) {
        general::outputlog(general::LogLevel::Warning, "page", "%s", decision.refusal.c_str());
    }
    if (decision.bOpenExternally) {
        OpenExternally(address);
    }
    if (decision.bAppCommand) {
        OnAppCmd(QString::fromStdString(decision.appCommand));
    }
    if (decision.bGameLink) {
        HandOverGame(QString::fromStdString(decision.gameUrl));
    }
    return !decision.bCancel;
}

NavigationSource CHtmlCtrl::DocumentSource() const
{
    return m_bLocalDocument ? NavigationSource::LocalPage : NavigationSource::Page;
}

QWebEnginePage* CHtmlCtrl::OnNewWindow2()
{
    if (!m_pPopupControl) {
        m_pPopupControl = new CHtmlCtrl(true, m_pPage->profile());
        m_pPopupControl->setParent(this);
        m_pPopupControl->setObjectName(QString::number(kPopupControlId));
        m_pPopupControl->setGeometry(0, 0, 100, 200);
        m_pPopupControl->hide();
        m_pPopupControl->SetUrlOpener(m_opener);
    }
    return m_pPopupControl->page();
}

void CHtmlCtrl::OnAppCmd(const QString&) {}

// The engine's white comes back for the first page that leaves its background to the engine, and stays. Under a
// page that paints its own background the skin's colour stays: changing the colour while such a page is about to
// show makes the engine show the new colour alone for a frame or more, a white flash before the page. The
// question runs in the launcher's own script world, where the page's scripts cannot answer it.
void CHtmlCtrl::UseEngineBackgroundIfLeftToIt()
{
    static const QString kLeavesBackgroundToEngine =
        QStringLiteral("(function () {"
                       "  function opaque(element) {"
                       "    if (!element) { return false; }"
                       "    var parts = getComputedStyle(element).backgroundColor.match(/[0-9.]+/g);"
                       "    return parts !== null && (parts.length < 4 || parseFloat(parts[3]) >= 1);"
                       "  }"
                       "  return !opaque(document.documentElement) && !opaque(document.body);"
                       "})()");
    QPointer<CHtmlCtrl> self(this);
    m_pPage->runJavaScript(kLeavesBackgroundToEngine, QWebEngineScript::ApplicationWorld,
                           [self](const QVariant& leavesIt) {
                               if (self && !self->m_bEngineBackground && leavesIt.toBool()) {
                                   self->m_bEngineBackground = true;
                                   self->m_pPage->setBackgroundColor(Qt::white);
                               }
                           });
}

void CHtmlCtrl::OpenExternally(const QString& address)
{
    // A page must not start local programs through the desktop's handler: only web addresses leave.
    if (!NavigationPolicy::IsExternallyOpenable(address.toStdString())) {
        return;
    }
    m_opener(QUrl(address));
}

void CHtmlCtrl::HandOverGame(const QString& gameUrl)
{
    const QString launchPageUrl = GetLocationURL();
    const bool bSwitch = m_bGameWindowMode;
    QMetaObject::invokeMethod(
        this,
        [this, gameUrl, launchPageUrl, bSwitch] {
            if (bSwitch) {
                emit GameSwitchRequested(gameUrl, launchPageUrl);
            } else {
                emit GameOpenRequested(gameUrl, launchPageUrl);
            }
        },
        Qt::QueuedConnection);
}
