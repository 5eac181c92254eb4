#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include "LoadFailure.h"

class QWebEngineLoadingInfo;
class QWebEnginePage;

// What a web control shows when its page cannot be loaded: the server refuses or cannot be found, the
// network is down, the encrypted connection or the certificate fails, the answer is an HTTP error, or no
// answer comes within the time limit. In place of the engine's own page (English, white, cut off in the
// small page area) a page of the launcher's own says, in Chinese and in the skin's colours, what failed in
// words a player understands, and offers to load the address again. The log gets one line with the
// address and the engine's error.
//
// The page is made from text (no address of its own that another page could open) and takes the failed
// address as its base, so it has no more rights than the failed page would have had; GetLocationURL of the
// control still gives the failed address. Its "重新加载" is a plain link to the failed address, offered only
// for http and https addresses, so it can load nothing that a page could not load anyway. Loads stopped
// on purpose (a new address, the navigation policy) show nothing.
//
// User-interface thread only.
class LoadErrorPage : public QObject
{
    Q_OBJECT
public:
    // Time allowed from the start of a load until the server's first answer.
    static constexpr int kDefaultTimeoutMs = 30000;
    static constexpr const char* kRetryText = "重新加载";

    // Watches pPage from now on (and switches the engine's own error pages off); a child of pPage.
    explicit LoadErrorPage(QWebEnginePage* pPage);

    void SetTimeout(int timeoutMs) { m_timer.setInterval(timeoutMs); }

    // True while the page shows the failure of FailedUrl().
    bool IsShown() const { return m_bShown; }
    QUrl FailedUrl() const { return m_failedUrl; }
    // Loads the failed address again; false (nothing happens) when no failure is shown or its address is
    // not a web address.
    bool Retry();

    // The page for a failure of address, with the retry link when bRetry.
    static QString Html(const LoadFailureText& text, const QUrl& address, int errorCode, bool bRetry);

signals:
    // The page of a failure is on its way to the screen.
    void failureShown(const QUrl& url, int errorCode);

private:
    void OnLoadingChanged(const QWebEngineLoadingInfo& info);
    void OnLoadProgress(int progress);
    void OnTimeout();
    void Show(const QUrl& url, int errorCode, const QString& engineError);

    QWebEnginePage* m_pPage;
    QTimer m_timer;
    QUrl m_loadingUrl; // the load the timer watches
    QUrl m_failedUrl;
    bool m_bShowing = false; // the next load to start is the failure page
    bool m_bShown = false;
};
