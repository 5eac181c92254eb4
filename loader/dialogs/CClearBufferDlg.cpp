/*
 * Builds the cache-cleaning dialog in code at dialog-unit positions and arms its button only while
 * the confirmation text passes ClearBufferRules::IsConfirmed. A click runs the steps
 * ClearBufferRules::PlanRun gives, listing each after it ran. The browser step uses the injected
 * cache or the current web profile's, the Flash step deletes stored objects below the working
 * folder, and the DNS step starts resolvectl. Clearing the edit box afterwards disarms the button
 * through the change handler.
 */
#include "CClearBufferDlg.h"

#include <QCheckBox>
#include <QDir>
#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "ClearBufferRules.h"
#include "ClearFolderTree.h"
#include "DialogUnits.h"
#include "SkinStyle.h"
#include "WebProfile.h"
#include "platform/Process.h"

namespace {

// Sets position and size and, for a nonzero id, names the widget with its control id as a decimal
// string; labels pass 0 and stay unnamed.
template <typename Widget> Widget* Place(Widget* pWidget, int id, const dialogunits::PixelRect& rect)
{
    if (id != 0) {
        pWidget->setObjectName(QString::number(id));
    }
    pWidget->setGeometry(rect.x, rect.y, rect.width, rect.height);
    return pWidget;
}

} // namespace

CClearBufferDlg::CClearBufferDlg(QWidget* pParent, IBrowserCache* pCache)
    : QDialog(pParent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint),
      m_pCache(pCache)
{
    using dialogunits::toPixels;
    setWindowTitle(QStringLiteral("清理缓存"));
    QFont dialogFont = font();
    dialogFont.setPointSize(8);
    setFont(dialogFont);
    setFixedSize(dialogunits::toPixelsX(207), dialogunits::toPixelsY(174));

    m_pBrowserCheck =
        Place(new QCheckBox(QStringLiteral("清理浏览器缓存"), this), kBrowserCheckId, toPixels(7, 7, 72, 10));
    m_pFlashCheck =
        Place(new QCheckBox(QStringLiteral("清理FLASH缓存"), this), kFlashCheckId, toPixels(121, 7, 69, 10));
    QLabel* pWarning = Place(new QLabel(QStringLiteral("该操作会删除缓存中所有的文件和状态，是否继续清理缓存？"), this),
                             0, toPixels(7, 30, 180, 20));
    pWarning->setWordWrap(true);
    pWarning->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Place(new QLabel(QStringLiteral("若继续，在输入框中输入“YES”："), this), 0, toPixels(7, 55, 114, 8));
    m_pConfirmEdit = Place(new QLineEdit(this), kConfirmEditId, toPixels(7, 70, 87, 14));
    m_pClearButton =
        Place(new QPushButton(QStringLiteral("清理缓存"), this), kClearButtonId, toPixels(122, 53, 78, 33));
    m_pClearButton->setEnabled(false);
    m_pListBox = Place(new QListWidget(this), kListBoxId, toPixels(7, 91, 193, 76));
    m_pListBox->setSelectionMode(QAbstractItemView::SingleSelection);
    skin::ApplySkinStyle(this);

    connect(m_pConfirmEdit, &QLineEdit::textChanged, this, &CClearBufferDlg::OnEditChange);
    connect(m_pClearButton, &QPushButton::clicked, this, &CClearBufferDlg::OnClearBuffer);
}

void CClearBufferDlg::keyPressEvent(QKeyEvent* pEvent)
{
    if (pEvent->key() == Qt::Key_Return || pEvent->key() == Qt::Key_Enter) {
        // Enter closes the dialog as OK without cleaning; only the button runs the steps.
        accept();
        return;
    }
    QDialog::keyPressEvent(pEvent);
}

void CClearBufferDlg::OnEditChange()
{
    m_pClearButton->setEnabled(ClearBufferRules::IsConfirmed(m_pConfirmEdit->text().toStdString()));
}

void CClearBufferDlg::OnClearBuffer()
{
    const bool bBrowser = m_pBrowserCheck->isChecked();
    const bool bFlash = m_pFlashCheck->isChecked();
    // The confirmation is tested again here rather than taken from the button's enabled state.
    if (!ClearBufferRules::IsConfirmed(m_pConfirmEdit->text().toStdString())) {
        return;
    }
    // Each run replaces the previous run's list.
    m_pListBox->clear();
    int line = 0;
    for (CleanStep step : ClearBufferRules::PlanRun(bBrowser, bFlash)) {
        switch (step) {
        case CleanStep::Browser:
            RunBrowserStep();
            break;
        case CleanStep::Flash:
            RunFlashStep();
            break;
        case CleanStep::Dns:
            RunDnsStep();
            break;
        }
        // Lines are inserted at 0, 1, 2 in turn, so the list keeps the plan's order.
        m_pListBox->insertItem(line++, QString::fromUtf8(ClearBufferRules::LineOf(step)));
    }
    // The change notification locks the button again.
    m_pConfirmEdit->setText(QString());
}

void CClearBufferDlg::RunBrowserStep()
{
    // The injected cache comes first; otherwise the profile current at this run is used, and with
    // neither the step does nothing but its line is still listed.
    IBrowserCache* pCache = m_pCache ? m_pCache : WebProfile::Current();
    if (pCache) {
        ClearBufferRules::RunBrowserStep(*pCache);
    }
}

void CClearBufferDlg::RunFlashStep()
{
    // The current working folder is taken as the installation folder.
    DeleteSolFiles(QDir::currentPath().toStdString());
}

void CClearBufferDlg::RunDnsStep()
{
    // Where the system has no resolvectl there is no cache to flush: nothing is done.
    platform::StartSystemTool("resolvectl", {"flush-caches"});
}
