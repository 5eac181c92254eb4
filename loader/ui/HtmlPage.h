#pragma once

#include <QWebEnginePage>

class CHtmlCtrl;

// The page inside a CHtmlCtrl. It passes every navigation the engine offers, every new-window request and
// every link the engine cannot load itself on to its control, which applies the launcher's navigation
// policy.
//
// The engine refuses addresses such as "client://loadgame|..." and "app:..." before any navigation callback
// sees them, so a script placed into every document and frame reports clicks on such links and submits of
// such forms: after the page's own handlers have had their say (a link whose click the page cancelled is
// not reported), it writes the address as the page wrote it to the console, where this class reads it.
// Ordinary addresses reach acceptNavigationRequest, percent-encoded.
class HtmlPage : public QWebEnginePage
{
    Q_OBJECT
public:
    // The console line prefix of the script's reports; messages without it are the page's own.
    static constexpr const char* kReportPrefix = "zanthora-navigation ";
    static constexpr const char* kScriptName = "zanthora-navigation";

    HtmlPage(QWebEngineProfile* pProfile, CHtmlCtrl* pControl);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    // Reads the script's reports; the page's own console output is dropped (nothing is shown or logged).
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                  const QString& sourceId) override;

private:
    void InstallLinkReporter();

    CHtmlCtrl* m_pControl;
};
