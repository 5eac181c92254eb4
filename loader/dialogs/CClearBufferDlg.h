#pragma once

#include <QDialog>

class IBrowserCache;
class QCheckBox;
class QKeyEvent;
class QLineEdit;
class QListWidget;
class QPushButton;

// The cache cleaner: clears the web engine's cache and cookies, optionally the Flash player's stored
// objects, and the system resolver's cache, once the player has typed "YES". Each run lists what it did:
// "清理浏览器缓存", "清理FLASH缓存" (each when checked), "清理DNS缓存" (always, last). A line is added
// whether or not its step achieved anything; nothing else is reported.
//
// The Flash step deletes every *.sol file below the installation folder (the working folder) without
// following symbolic links. The DNS step starts "resolvectl flush-caches" without waiting for it when the
// program exists, and does nothing otherwise.
//
// Modal, user-interface thread only.
class CClearBufferDlg : public QDialog
{
    Q_OBJECT
public:
    static constexpr int IDD = 170;
    static constexpr int kBrowserCheckId = 1001;
    static constexpr int kFlashCheckId = 1010;
    static constexpr int kConfirmEditId = 1011;
    static constexpr int kClearButtonId = 104;
    static constexpr int kListBoxId = 1012;

    // pCache: the store of the browser step; null takes WebProfile::Current() when the run starts (and the
    // step then only lists its line when there is none).
    explicit CClearBufferDlg(QWidget* pParent = nullptr, IBrowserCache* pCache = nullptr);

protected:
    // Enter ends the dialog as OK does, unless a button has the focus (the button is pressed then).
    void keyPressEvent(QKeyEvent* pEvent) override;

private:
    // The edit box's text changed: the button is armed only by the exact confirmation word.
    void OnEditChange();
    // Button 104: one cleaning run.
    void OnClearBuffer();
    void RunBrowserStep();
    void RunFlashStep();
    void RunDnsStep();

    IBrowserCache* m_pCache;
    QCheckBox* m_pBrowserCheck;
    QCheckBox* m_pFlashCheck;
    QLineEdit* m_pConfirmEdit;
    QPushButton* m_pClearButton;
    QListWidget* m_pListBox;
};
