#include "CUpdateDlg.h"

#include <chrono>

#include <QCoreApplication>
#include <QEvent>
#include <QFont>
#include <QKeyEvent>
#include <QListWidget>
#include <QMetaObject>
#include <QProgressBar>
#include <QShowEvent>
#include <QString>

#include "DialogUnits.h"
#include "SkinStyle.h"
#include "UpdateDownloadWorker.h"
#include "UpdateInfo.h"
#include "crash/CrashReporter.h"

namespace {

void Place(QWidget* widget, const dialogunits::PixelRect& rect)
{
    widget->setGeometry(rect.x, rect.y, rect.width, rect.height);
}

} // namespace

CUpdateDlg::CUpdateDlg(UpdateInfo& info, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint)
{
    setWindowTitle(QStringLiteral("自动更新"));
    QFont dialogFont = font();
    dialogFont.setPointSize(8);
    setFont(dialogFont);
    setFixedSize(dialogunits::toPixelsX(221), dialogunits::toPixelsY(119));

    m_pListBox = new QListWidget(this);
    m_pListBox->setObjectName(QString::number(kListBoxId));
    // Lines cannot be selected, and no line is marked as the current one: keys go to the dialog itself.
    m_pListBox->setSelectionMode(QAbstractItemView::NoSelection);
    m_pListBox->setFocusPolicy(Qt::NoFocus);
    Place(m_pListBox, dialogunits::toPixels(2, 1, 216, 92));

    m_pProgressBar = new QProgressBar(this);
    m_pProgressBar->setObjectName(QString::number(kProgressBarId));
    m_pProgressBar->setRange(0, 100);
    m_pProgressBar->setValue(0);
    // The bar's text: percentage, bytes of the file so far and in all, and the speed (empty until the first
    // report of a file).
    m_pProgressBar->setFormat(QString());
    m_pProgressBar->setTextVisible(true);
    Place(m_pProgressBar, dialogunits::toPixels(2, 97, 216, 14));
    skin::ApplySkinStyle(this);

    UpdateDownloadView& view = *this;
    m_pWorker = std::make_unique<UpdateDownloadWorker>(info, view);
}

CUpdateDlg::CUpdateDlg(QWidget* parent) : CUpdateDlg(UpdateInfo::Instance(), parent) {}

CUpdateDlg::~CUpdateDlg()
{
    m_bEnded = true;
    StopWorker();
}

void CUpdateDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!m_bStarted && !event->spontaneous()) {
        m_bStarted = true;
        OnInitDialog();
    }
}

void CUpdateDlg::OnInitDialog()
{
    m_thread = std::thread([worker = m_pWorker.get()] {
        // A crash on this thread is reported like one on the window's thread.
        prepareCrashReporterThread();
        worker->Run();
    });
}

void CUpdateDlg::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Enter is the dialog's OK key; done() grants OK only to a successful download.
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CUpdateDlg::OnUpdateDone(bool success)
{
    done(success ? Accepted : Rejected);
}

void CUpdateDlg::done(int /*result*/)
{
    if (m_bEnded) {
        return;
    }
    m_bEnded = true;
    const bool succeeded = StopWorker();
    QDialog::done(succeeded ? Accepted : Rejected);
}

bool CUpdateDlg::StopWorker()
{
    if (!m_thread.joinable()) {
        return false;
    }
    const bool succeeded = !m_pWorker->Cancel();
    // The worker may be waiting for this thread to show a line or a progress step: those calls are
    // answered here (and ignored, the dialog having ended) until the worker is done. A cancelled
    // download stops at once, so this takes a moment only.
    while (!m_pWorker->WaitFinished(std::chrono::milliseconds(10))) {
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    }
    m_thread.join();
    return succeeded;
}

bool CUpdateDlg::HasControls() const
{
    return m_pListBox != nullptr && m_pProgressBar != nullptr;
}

void CUpdateDlg::InsertLine(int index, const std::string& line)
{
    // Names are bytes in the system's encoding (UTF-8 here); bytes that are not valid text show as
    // replacement characters.
    const QString text = QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
    QMetaObject::invokeMethod(
        this,
        [this, index, text] {
            if (!m_bEnded) {
                m_pListBox->insertItem(index, text);
            }
        },
        Qt::BlockingQueuedConnection);
}

void CUpdateDlg::SetProgress(const UpdateProgress& progress)
{
    const int percent = progress.percent;
    const QString text = QString::fromStdString(FormatUpdateProgress(progress));
    QMetaObject::invokeMethod(
        this,
        [this, percent, text] {
            if (!m_bEnded) {
                m_pProgressBar->setValue(percent);
                m_pProgressBar->setFormat(text);
            }
        },
        Qt::BlockingQueuedConnection);
}

void CUpdateDlg::PostUpdateDone(bool success)
{
    QMetaObject::invokeMethod(
        this,
        [this, success] {
            if (!m_bEnded) {
                OnUpdateDone(success);
            }
        },
        Qt::QueuedConnection);
}
