#pragma once

#include <QString>

#include "CStandardDialog.h"

class CBmpButton;
class CHtmlCtrl;
class QCloseEvent;
class QKeyEvent;

// The companion of the launcher's main window: laid over the skin picture, it carries the start page and the
// six picture buttons (close, minimise and the four site pages). Its background is the key colour, pure green.
//
// Keys never end it: Enter and Escape go to the page (the focused control), and close requests (Alt+F4
// under a window manager) are ignored. Closing the launcher goes through button 104 and its question.
// User-interface thread only.
class CLoaderStandardDlg : public CStandardDialog
{
    Q_OBJECT
public:
    static constexpr int IDD = 103;
    static constexpr quint32 kKeyColour = 65280; // 0x00FF00: red 0, green 255, blue 0
    // The template's controls.
    static constexpr int kPlaceholderId = -1; // the unnamed static that the web control replaces
    static constexpr int IDC_CLOSE = 104;
    static constexpr int IDC_MINIMIZE = 1009;
    static constexpr int IDC_FORUM = 1013;
    static constexpr int IDC_CALL = 1014;
    static constexpr int IDC_CHARGE = 1015;
    static constexpr int IDC_GAME = 1016;

    // pParent is the main window (a CLoaderTranslucentDlg), which receives the game links of the page.
    explicit CLoaderStandardDlg(QWidget* pParent);

    void OnRefresh() override;
    void OnGoBack() override;

    // Null until the dialog has been initialised.
    CHtmlCtrl* GetHtmlCtrl() const { return m_pHtmlCtrl; }
    CBmpButton* GetButton(int id) const;

protected:
    bool OnInitDialog() override;
    void keyPressEvent(QKeyEvent* pEvent) override;
    void closeEvent(QCloseEvent* pEvent) override;

private:
    // Button handlers.
    void OnClose();
    void OnMinimize();
    void OnSiteButton(int id);
    // The page followed a game link: the main window opens the game window.
    void OnGameOpenRequested(const QString& gameUrl, const QString& launchPageUrl);

    CHtmlCtrl* m_pHtmlCtrl = nullptr;
};
