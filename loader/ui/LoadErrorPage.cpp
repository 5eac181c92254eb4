/*
 * Watches a web page's loads and replaces the engine's error page with a skin-coloured page of its
 * own. This happens when a load fails with a recognised failure, or when no answer comes before
 * the timer runs out; retryable addresses also get a retry link. A started load resets the state
 * and starts the timer, while progress past the first report or any end of the load stops it. A
 * failure or a timeout calls Show, which loads the generated page as HTML. While m_bShowing is
 * set, that page's own data load is not taken for a new attempt, and its success sets m_bShown,
 * which Retry requires before it reloads m_failedUrl.
 */
#include "LoadErrorPage.h"

#include <QMetaObject>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineSettings>

#include "SkinStyle.h"
#include "general.h"

namespace {

// The engine's first progress report of a load (10 %) comes before any answer; more means the server
// has answered.
constexpr int kProgressBeforeAnswer = 10;

// A colour as CSS #rrggbb, without alpha.
QString Css(const QColor& colour)
{
    return colour.name(QColor::HexRgb);
}

// The address as the page and the log show it: without the query and the fragment (which may carry a
// login token) and without any user name or password.
QString Shown(const QUrl& url)
{
    QString text = url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
    if (url.hasQuery() || url.hasFragment()) {
        text += QStringLiteral("?…");
    }
    return text;
}

} // namespace

LoadErrorPage::LoadErrorPage(QWebEnginePage* pPage) : QObject(pPage), m_pPage(pPage)
{
    // The engine's own error page would show first, in English and white.
    pPage->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    m_timer.setSingleShot(true);
    m_timer.setInterval(kDefaultTimeoutMs);
    connect(&m_timer, &QTimer::timeout, this, &LoadErrorPage::OnTimeout);
    connect(pPage, &QWebEnginePage::loadingChanged, this, &LoadErrorPage::OnLoadingChanged);
    connect(pPage, &QWebEnginePage::loadProgress, this, &LoadErrorPage::OnLoadProgress);
}

bool LoadErrorPage::Retry()
{
    // Works only once the error page is on screen, and only for an address that IsRetryable
    // accepts; the new load's start then resets the state.
    if (!m_bShown || !IsRetryable(m_failedUrl.toString().toStdString())) {
        return false;
    }
    m_pPage->load(m_failedUrl);
    return true;
}

void LoadErrorPage::OnLoadingChanged(const QWebEngineLoadingInfo& info)
{
    // The error page arrives as a data: load, and only while it is awaited is such a load left
    // alone.
    const bool bOwnPage = m_bShowing && info.url().scheme() == QStringLiteral("data");
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        if (bOwnPage) {
            return;
        }
        m_bShowing = false;
        m_bShown = false;
        m_loadingUrl = info.url();
        m_timer.start();
        return;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        m_timer.stop();
        if (m_bShowing) {
            m_bShowing = false;
            m_bShown = true;
        }
        return;
    case QWebEngineLoadingInfo::LoadStoppedStatus:
    case QWebEngineLoadingInfo::LoadFailedStatus:
        m_timer.stop();
        // A failure of the error page itself is not answered with another error page, which would
        // loop.
        if (m_bShowing) {
            return;
        }
        // Failures that ClassifyLoadFailure calls None show nothing and leave the page as it is.
        if (ClassifyLoadFailure(info.errorCode()) != LoadFailureKind::None) {
            const QUrl url = info.url();
            const int code = info.errorCode();
            const QString error = info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain
                                      ? QStringLiteral("HTTP status %1").arg(code)
                                      : info.errorString();
            // Not inside the engine's notification: showing the page starts a new load.
            QMetaObject::invokeMethod(
                this, [this, url, code, error] { Show(url, code, error); }, Qt::QueuedConnection);
        }
        return;
    }
}

void LoadErrorPage::OnLoadProgress(int progress)
{
    // Past the first report the server has answered, so a slow transfer is not taken for a
    // timeout.
    if (progress > kProgressBeforeAnswer) {
        m_timer.stop();
    }
}

void LoadErrorPage::OnTimeout()
{
    // The interval in seconds to three significant digits: an interval of 12500 ms reads "12.5 s".
    Show(m_loadingUrl, kLoadErrorTimedOut,
         QStringLiteral("no answer within %1 s").arg(m_timer.interval() / 1000.0, 0, 'g', 3));
}

void LoadErrorPage::Show(const QUrl& url, int errorCode, const QString& engineError)
{
    const LoadFailureText text = DescribeLoadFailure(ClassifyLoadFailure(errorCode), errorCode);
    const bool bRetry = IsRetryable(url.toString().toStdString());
    general::outputlog(general::LogLevel::Warning, "page", "cannot load %s: %s (%d)", Shown(url).toUtf8().constData(),
                       engineError.toUtf8().constData(), errorCode);
    m_failedUrl = url;
    m_bShowing = true;
    // m_bShown waits for the generated page to finish loading, so Retry does nothing in between.
    m_bShown = false;
    // A web address is the page's base, so it has that address's rights and no more; any other gets none.
    m_pPage->setHtml(Html(text, url, errorCode, bRetry), bRetry ? url : QUrl());
    emit failureShown(url, errorCode);
}

QString LoadErrorPage::Html(const LoadFailureText& text, const QUrl& address, int errorCode, bool bRetry)
{
    const skin::Palette& p = skin::SkinPalette();
    // The link's address is HTML-escaped for the attribute, and its text is kRetryText.
    const QString retry =
        bRetry ? QStringLiteral("<a id=\"retry\" class=\"retry\" href=\"%1\">%2</a>")
                     .arg(QString::fromLatin1(address.toEncoded()).toHtmlEscaped(), QString::fromUtf8(kRetryText))
               : QString();
    // Literal percent signs are doubled in the template and halved before arg runs. The first arg
    // fills %1 to %7 with colours and fonts, and the second fills the lowest remaining
    // placeholders, %8 to %11: the escaped title, the escaped detail, the shown address with its
    // error code, and the link or nothing.
    return QStringLiteral(R"(<!DOCTYPE html>
<html lang="zh-CN"><head><meta charset="utf-8"><title>Zanthora</title><style>
html, body { margin: 0; height: 100%%; overflow: hidden; background: %1; color: %2; font-family: %3; }
body { display: flex; align-items: center; justify-content: center; }
.box { max-width: 84%%; text-align: center; }
.mark { width: 34px; height: 34px; margin: 0 auto 10px; border: 2px solid %4; border-radius: 50%%; color: %4;
        font: bold 22px/34px serif; }
h1 { margin: 0 0 8px; font-size: 19px; font-weight: bold; letter-spacing: 1px; color: %4; }
p { margin: 0 0 10px; font-size: 14px; line-height: 1.6; }
.address { margin: 0 0 16px; font-size: 12px; color: %5; word-break: break-all; max-height: 3.2em; overflow: hidden; }
a.retry { display: inline-block; padding: 6px 30px; border-radius: 4px; font-size: 15px; letter-spacing: 3px;
          text-decoration: none; color: %6; background: linear-gradient(%7, %4); outline: none; }
a.retry:hover { background: %7; }
</style></head><body><div class="box"><div class="mark">!</div><h1>%8</h1><p>%9</p>
<div class="address">%10</div>%11</div></body></html>)")
        .replace(QStringLiteral("%%"), QStringLiteral("%"))
        .arg(Css(p.page), Css(p.text), skin::FontFamilies(), Css(p.accent), Css(p.textMuted), Css(p.textOnAccent),
             Css(p.accentLight))
        .arg(QString::fromStdString(text.title).toHtmlEscaped(), QString::fromStdString(text.detail).toHtmlEscaped(),
             (Shown(address) + QStringLiteral(" · 错误代码 ") + QString::number(errorCode)).toHtmlEscaped(), retry);
}
