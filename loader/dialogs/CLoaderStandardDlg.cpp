#include "CLoaderStandardDlg.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

#include "CBmpButton.h"
#include "CHtmlCtrl.h"
#include "CLoaderTranslucentDlg.h"
#include "ConfirmQuestion.h"
#include "DesktopFacts.h"
#include "DialogKeys.h"
#include "DialogUnits.h"
#include "LauncherIds.h"
#include "ShellOpen.h"
#include "SiteUrls.h"

namespace {

struct ButtonPlace
{
    int id;
    quint16 bitmapId;
    dialogunits::PixelRect place;
};

// Each button takes the size of one frame of its bitmap, keeping the top-left corner given here.
const ButtonPlace kButtons[] = {
    {CLoaderStandardDlg::IDC_CLOSE, 166, dialogunits::toPixels(918, 122, 15, 14)},
    {CLoaderStandardDlg::IDC_MINIMIZE, 167, dialogunits::toPixels(903, 122, 15, 14)},
    {CLoaderStandardDlg::IDC_FORUM, 176, dialogunits::toPixels(790, 149, 44, 14)},
    {CLoaderStandardDlg::IDC_CALL, 177, dialogunits::toPixels(680, 149, 44, 14)},
    {CLoaderStandardDlg::IDC_CHARGE, 178, dialogunits::toPixels(570, 149, 43, 14)},
    {CLoaderStandardDlg::IDC_GAME, 179, dialogunits::toPixels(466, 149, 44, 14)},
};

constexpr dialogunits::PixelRect kPagePlace = dialogunits::toPixels(468, 189, 426, 207);
constexpr dialogunits::PixelRect kTemplateSize = dialogunits::toPixels(0, 0, 993, 514);
constexpr unsigned kFrameCount = 3;

// The site address behind each site button.
std::string SiteAddressOf(int id)
{
    const SiteUrls& urls = SiteUrls::Instance();
    switch (id) {
    case CLoaderStandardDlg::IDC_FORUM:
        return urls.forumUrl;
    case CLoaderStandardDlg::IDC_CALL:
        return urls.callUrl;
    case CLoaderStandardDlg::IDC_CHARGE:
        return urls.chargeUrl;
    case CLoaderStandardDlg::IDC_GAME:
        return urls.gameUrl;
    default:
        return std::string();
    }
}

void Place(QWidget* pWidget, const dialogunits::PixelRect& rect)
{
    pWidget->setGeometry(rect.x, rect.y, rect.width, rect.height);
}

} // namespace

CLoaderStandardDlg::CLoaderStandardDlg(QWidget* pParent) : CStandardDialog(IDD, kKeyColour, pParent)
{
    QFont dialogFont = font();
    dialogFont.setPointSize(9);
    setFont(dialogFont);
    resize(kTemplateSize.width, kTemplateSize.height);

    // The template's controls: the page's placeholder and the six buttons.
    QWidget* pPlaceholder = new QWidget(this);
    pPlaceholder->setObjectName(QString::number(kPlaceholderId));
    Place(pPlaceholder, kPagePlace);
    for (const ButtonPlace& button : kButtons) {
        CBmpButton* pButton = new CBmpButton(this);
        pButton->setObjectName(QString::number(button.id));
        pButton->setFocusPolicy(Qt::NoFocus);
        Place(pButton, button.place);
    }
    connect(GetButton(IDC_CLOSE), &CBmpButton::clicked, this, &CLoaderStandardDlg::OnClose);
    connect(GetButton(IDC_MINIMIZE), &CBmpButton::clicked, this, &CLoaderStandardDlg::OnMinimize);
    for (const int id : {IDC_FORUM, IDC_CALL, IDC_CHARGE, IDC_GAME}) {
        connect(GetButton(id), &CBmpButton::clicked, this, [this, id] { OnSiteButton(id); });
    }
}

CBmpButton* CLoaderStandardDlg::GetButton(int id) const
{
    return findChild<CBmpButton*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

bool CLoaderStandardDlg::OnInitDialog()
{
    CStandardDialog::OnInitDialog();

    for (const ButtonPlace& button : kButtons) {
        GetButton(button.id)->SetBitmap(button.bitmapId, kFrameCount);
    }

    auto* pHtmlCtrl = new CHtmlCtrl(false);
    if (pHtmlCtrl->CreateFromStatic(kPlaceholderId, this)) {
        m_pHtmlCtrl = pHtmlCtrl;
        connect(m_pHtmlCtrl, &CHtmlCtrl::GameOpenRequested, this, &CLoaderStandardDlg::OnGameOpenRequested);
        // The settings hold UTF-8; the page address is taken as it is.
        m_pHtmlCtrl->Navigate(QString::fromStdString(SiteUrls::Instance().miniUrl));
    } else {
        delete pHtmlCtrl;
    }
    return true;
}

void CLoaderStandardDlg::OnRefresh()
{
    if (m_pHtmlCtrl != nullptr) {
        m_pHtmlCtrl->Refresh();
    }
}

void CLoaderStandardDlg::OnGoBack()
{
    if (m_pHtmlCtrl != nullptr) {
        m_pHtmlCtrl->GoBack();
    }
}

void CLoaderStandardDlg::keyPressEvent(QKeyEvent* pEvent)
{
    // Enter and Escape reach the dialog only when the focused control left them unused; they never close
    // or confirm it. Alt+F4 is swallowed.
    if (SwallowCloseKeys(pEvent)) {
        return;
    }
    if (pEvent->key() == Qt::Key_F4 && (pEvent->modifiers() & Qt::AltModifier)) {
        pEvent->accept();
        return;
    }
    CStandardDialog::keyPressEvent(pEvent);
}

void CLoaderStandardDlg::closeEvent(QCloseEvent* pEvent)
{
    // Close requests are ignored: the launcher ends only through button 104 or the tray's exit, after its
    // question. Ending the dialog itself sends no close request.
    pEvent->ignore();
}

void CLoaderStandardDlg::OnClose()
{
    if (!AskConfirmation(this, launcher::kExitQuestion)) {
        return;
    }
    if (QWidget* pParent = parentWidget()) {
        QEvent closeLauncher(launcher::MessageEventType(launcher::WM_CLOSE_LAUNCHER));
        QCoreApplication::sendEvent(pParent, &closeLauncher);
    }
    OnOK();
}

void CLoaderStandardDlg::OnMinimize()
{
    // Where nothing minimises the window it stays as it is, page included.
    if (desktopfacts::CanMinimise()) {
        MinimizeParent();
    }
}

void CLoaderStandardDlg::OnSiteButton(int id)
{
    OpenInDefaultHandler(SiteAddressOf(id));
}

void CLoaderStandardDlg::OnGameOpenRequested(const QString& gameUrl, const QString& launchPageUrl)
{
    auto* pMainWindow = qobject_cast<CLoaderTranslucentDlg*>(parentWidget());
    if (pMainWindow != nullptr) {
        pMainWindow->OpenGameWindow(gameUrl, launchPageUrl);
    }
}
