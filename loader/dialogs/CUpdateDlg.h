#pragma once

#include <memory>
#include <string>
#include <thread>

#include <QDialog>

#include "UpdateDownloadView.h"

class QKeyEvent;
class QListWidget;
class QProgressBar;
class QShowEvent;
class UpdateDownloadWorker;
class UpdateInfo;

// The update dialog: a list of steps and a progress bar while a worker thread downloads the pending
// update. It ends with Accepted only when the download succeeded (the launcher then hands over to the
// updater), and with Rejected otherwise.
//
// Closing it early (Escape, Enter, the close box) cancels the download at once; the dialog ends only after
// the worker has removed what it created, so no download outlives the dialog. Once the worker has
// succeeded, the version is recorded and the files are complete, so any way of closing ends with
// Accepted.
//
// Threads: the dialog lives on the user-interface thread. The worker reaches it only through the
// UpdateDownloadView calls below, which run on the worker thread and pass each step to the dialog's
// thread: lines and progress as blocking calls, the end as a queued one. Those calls do nothing once the
// dialog has ended (m_bEnded, read and written on the user-interface thread only).
class CUpdateDlg : public QDialog, private UpdateDownloadView
{
    Q_OBJECT

public:
    static constexpr int IDD = 145;
    static constexpr int kListBoxId = 1008;
    static constexpr int kProgressBarId = 1002;

    // Downloads the files of info, normally UpdateInfo::Instance().
    explicit CUpdateDlg(UpdateInfo& info, QWidget* parent = nullptr);
    explicit CUpdateDlg(QWidget* parent = nullptr);
    ~CUpdateDlg() override;

    // Every way of ending the dialog comes here; the result is the download's, not the caller's.
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    // Enter ends the dialog like Escape does (there is no button to press).
    void keyPressEvent(QKeyEvent* event) override;

private:
    // User-interface thread.
    void OnInitDialog();
    void OnUpdateDone(bool success);
    // Cancels the worker unless it has succeeded, waits for it to end and tells whether it succeeded.
    bool StopWorker();

    // UpdateDownloadView: worker thread.
    bool HasControls() const override;
    void InsertLine(int index, const std::string& line) override;
    void SetProgress(const UpdateProgress& progress) override;
    void PostUpdateDone(bool success) override;

    QListWidget* m_pListBox = nullptr;
    QProgressBar* m_pProgressBar = nullptr;
    std::unique_ptr<UpdateDownloadWorker> m_pWorker;
    std::thread m_thread;
    bool m_bStarted = false;
    bool m_bEnded = false;
};
