#pragma once

#include <functional>

#include <QString>
#include <QUrl>
#include <QWebEngineView>

#include "NavigationPolicy.h"

class HtmlPage;
class LoadErrorPage;
class QWebEnginePage;
class QWebEngineProfile;

// The launcher's web control: a web view that takes the place of a placeholder in a dialog and applies
// the launcher's navigation policy to every navigation of its page, in this order:
//   1. a control that opens externally (the pop-up control) cancels every navigation and hands the address
//      to the desktop's default handler; only http and https addresses go there, anything else is dropped;
//   2. a "file:" address that a page asked for (anything but Navigate) is refused: pages never reach the
//      player's files; a local document that Navigate opened loads nothing at all by its own links, forms
//      or scripts (its commands and game links still count), so a late script of it cannot replace the
//      page the launcher opens next;
//   3. an address starting with "app:" (any case) is cancelled and the rest goes to OnAppCmd;
//   4. an address holding "client://loadgame|" (as written, or percent-decoded) is cancelled when the
//      control has a parent window, and the text after the marker, when it is an absolute http or https
//      address, is handed over with the address of the page shown now: in game window mode through
//      GameSwitchRequested (the game window shows the new game), otherwise through GameOpenRequested (the
//      main window's companion relays it to the main window, which opens the game window). Any other game
//      address is refused and the page stays. Without a parent window the navigation goes on.
// Refusals are written to the program's log (log/loader.log).
// A page's request for a new window (a link with target _blank, window.open) is answered by one hidden
// pop-up control, a child of this one made on the first request and kept, which opens each address with
// the desktop's default handler. The page has no scroll bars and no border, and script errors show no
// dialog. A page that cannot load is replaced by the launcher's own page saying why, with a way to try
// again (LoadErrorPage); Refresh on it tries the failed address again. The hand-over signals are queued: the receiver
// may run a modal window, which must not happen inside the engine's callback.
//
// User-interface thread only.
class CHtmlCtrl : public QWebEngineView
{
    Q_OBJECT
public:
    // Opens an address outside the launcher; true when it was handed over.
    using UrlOpener = std::function<bool(const QUrl&)>;

    static constexpr int kPopupControlId = 10000;

    // bOpenExternally: every navigation leaves for the desktop's default handler (the pop-up control).
    // pProfile: the web profile of the page; null takes WebProfile::Current(), or the engine's default
    // profile when there is none.
    explicit CHtmlCtrl(bool bOpenExternally = false, QWebEngineProfile* pProfile = nullptr);
    ~CHtmlCtrl() override;

    // Takes the place of the placeholder of pParent whose object name is id as text: same parent, same
    // geometry, same name; the placeholder is destroyed. False when pParent has no such child.
    bool CreateFromStatic(int id, QWidget* pParent);
    // Loads address; it passes the navigation policy first.
    void Navigate(const QString& address);
    // The address of the page shown now.
    QString GetLocationURL() const;
    void GoBack();
    void Refresh();
    // The control belongs to the game window, which switches the game itself on a game link.
    void SetGameWindowMode();
    bool IsGameWindowMode() const { return m_bGameWindowMode; }
    // The text the game window paints in its caption; always "Zanthora", whatever the page's title.
    QString GetTitle() const { return m_strTitle; }

    // The default handler is QDesktopServices::openUrl. The pop-up control takes this control's opener
    // when it is made.
    void SetUrlOpener(UrlOpener opener);
    // The hidden control that receives new windows; null until the first request.
    CHtmlCtrl* GetPopupControl() const { return m_pPopupControl; }
    // What the control shows when its page cannot load (see LoadErrorPage); never null.
    LoadErrorPage* GetLoadErrorPage() const { return m_pLoadErrorPage; }

signals:
    void GameSwitchRequested(const QString& gameUrl, const QString& launchPageUrl);
    void GameOpenRequested(const QString& gameUrl, const QString& launchPageUrl);

protected:
    friend class HtmlPage;

    // The policy for one navigation to address, asked for by source; false cancels it. Refusals are logged.
    bool OnBeforeNavigate2(const QString& address, NavigationSource source);
    // Who the shown document's own links, forms and scripts are: a page, or a local page.
    NavigationSource DocumentSource() const;
    // The page that receives a new window: the pop-up control's.
    QWebEnginePage* OnNewWindow2();
    // Receives the text after "app:"; the launcher has no such commands, so nothing happens here.
    virtual void OnAppCmd(const QString& command);

private:
    void OpenExternally(const QString& address);
    void UseEngineBackgroundIfLeftToIt();
    void HandOverGame(const QString& gameUrl);

    const bool m_bOpenExternally;
    bool m_bGameWindowMode = false;
    // The launcher's last address, or the last document loaded, is a local file.
    bool m_bLocalDocument = false;
    // The engine's own white is back under the pages (the skin's page colour until then).
    bool m_bEngineBackground = false;
    CHtmlCtrl* m_pPopupControl = nullptr;
    const QString m_strTitle;
    HtmlPage* m_pPage;
    LoadErrorPage* m_pLoadErrorPage = nullptr;
    UrlOpener m_opener;
};
