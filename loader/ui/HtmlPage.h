#pragma once

#include <QWebEnginePage>

class CHtmlCtrl;

// The page inside a CHtmlCtrl. It passes every navigation the engine offers, every new-window request and
// every navigation to the launcher's own addresses on to its control, which applies the launcher's
// navigation policy.
//
// "client" and "app" are schemes the engine knows (RegisterUrlSchemes) and that load nothing. A script
// placed into every document and frame stops each navigation a document starts to such an address (link,
// form, location assignment, meta refresh) and writes the address as the page wrote it to the console,
// where this class reads it; a redirect to such an address reaches acceptNavigationRequest. Ordinary
// addresses reach acceptNavigationRequest, percent-encoded.
class HtmlPage : public QWebEnginePage
{
    Q_OBJECT
public:
    // The console line prefix of the script's reports; messages without it are the page's own.
    static constexpr const char* kReportPrefix = "zanthora-navigation ";
    static constexpr const char* kScriptName = "zanthora-navigation";

    HtmlPage(QWebEngineProfile* pProfile, CHtmlCtrl* pControl);

    // Makes "client" and "app" schemes the engine knows, so that it hands every navigation to such an
    // address (a link, a form, a script's location assignment, a meta refresh, a redirect) to
    // acceptNavigationRequest instead of dropping it. Call once, before the application object is made.
    static void RegisterUrlSchemes();

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    // Reads the script's reports; the page's own console output is dropped (nothing is shown or logged).
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                  const QString& sourceId) override;

private:
    void InstallNavigationReporter();

    CHtmlCtrl* m_pControl;
};
