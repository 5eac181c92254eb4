#include "CMainGameDlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFont>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QWindow>

#include "CClearBufferDlg.h"
#include "CHtmlCtrl.h"
#include "CommandEvent.h"
#include "ConfirmQuestion.h"
#include "DesktopFacts.h"
#include "DialogKeys.h"
#include "DialogUnits.h"
#include "GlobalHotKey.h"
#include "LauncherIds.h"
#include "LoadImageFromResource.h"
#include "ShellOpen.h"
#include "TrayIcon.h"
#include "WindowSystemDrag.h"

const QString CMainGameDlg::kLeaveQuestion = QStringLiteral("正在游戏中，是否确认退出游戏《Zanthora》，进入选服页面？");

namespace {

// The placeholder the web control replaces: the dialog's one unnamed static.
constexpr int kPlaceholderId = -1;
// Corner ellipses of the window's shape.
constexpr int kCornerEllipse = 5;
constexpr int kTitlePixelSize = 12;

SkinRect ToSkinRect(const QRect& rect)
{
    return SkinRect{rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()};
}

QRect ToQRect(const SkinRect& rect)
{
    return QRect(rect.left, rect.top, rect.width(), rect.height());
}

// A screen's work area: the screen less the panels that reserve their space, and less those that reserve
// none (a tray such as trayer), so that the window leaves every panel visible.
QRect WorkAreaOf(const QScreen* pScreen)
{
    return pScreen != nullptr ? desktopfacts::ClearOfUnreservedPanels(pScreen->availableGeometry()) : QRect();
}

QRect PrimaryWorkArea()
{
    return WorkAreaOf(QGuiApplication::primaryScreen());
}

QRegion RegionOf(const std::vector<SkinRect>& bands)
{
    QRegion region;
    for (const SkinRect& band : bands) {
        region += ToQRect(band);
    }
    return region;
}

// The caption's title font: SimSun where the desktop has it, otherwise a CJK font of the same kind.
QFont TitleFont()
{
    QFont font;
    font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("Noto Serif CJK SC"),
                      QStringLiteral("Noto Sans CJK SC")});
    font.setPixelSize(kTitlePixelSize);
    font.setBold(true);
    return font;
}

Qt::CursorShape QtCursor(FrameCursor cursor)
{
    switch (cursor) {
    case FrameCursor::Horizontal:
        return Qt::SizeHorCursor;
    case FrameCursor::Vertical:
        return Qt::SizeVerCursor;
    case FrameCursor::DiagonalFalling:
        return Qt::SizeFDiagCursor;
    case FrameCursor::DiagonalRising:
        return Qt::SizeBDiagCursor;
    default:
        return Qt::ArrowCursor;
    }
}

} // namespace

CMainGameDlg::CMainGameDlg(QWidget* parent)
    // A normal application window (so the task bar lists it) that the window system does not frame: the
    // window draws its frame itself.
    : QDialog(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinMaxButtonsHint),
      m_captionImage(LoadImageFromResource(kGameCaptionImageId, kResourceTypePng)),
      m_icon(LoadIconFromResource(kIconId)), m_cursor(LoadCursorFromResource(kCursorId)),
      m_state(ToSkinRect(PrimaryWorkArea()))
{
    for (std::size_t i = 0; i < m_listButtonImages.size(); ++i) {
        m_listButtonImages[i] =
            LoadImageFromResource(static_cast<quint16>(kCaptionButtonImageIds[i]), kResourceTypePng);
    }
    setWindowTitle(launcher::kAppTitle);
    setMinimumSize(kGameMinimumWidth, kGameMinimumHeight);
    resize(dialogunits::toPixelsX(473), dialogunits::toPixelsY(250));
    // Moves over the frame arrive without a pressed button too (hover faces, pointer shapes).
    setMouseTracking(true);

    // The caption buttons exist with the window: 110 to 114 with the strips at positions 5 down to 1, then
    // 117 with the strip at position 0.
    for (const CaptionButtonPlace& place : CaptionButtonPlaces(width())) {
        m_mapButtons[place.command].Create(place.rect, this, &m_listButtonImages[place.imageIndex],
                                           kCaptionButtonFrames, place.command);
    }

    // The dialog's layout: one unnamed static that the web control takes the place of.
    auto* pPlaceholder = new QWidget(this);
    pPlaceholder->setObjectName(QString::number(kPlaceholderId));
    const dialogunits::PixelRect place = dialogunits::toPixels(7, 7, 459, 236);
    pPlaceholder->setGeometry(place.x, place.y, place.width, place.height);

    m_pHotKeyReload = new GlobalHotKey(launcher::kHotKeyGameReload, Qt::Key_F5, Qt::NoModifier, this);
    m_pHotKeyToggle = new GlobalHotKey(launcher::kHotKeyGameToggle, Qt::Key_F9, Qt::NoModifier, this);
    m_pHotKeyLeave = new GlobalHotKey(launcher::kHotKeyGameLeave, Qt::Key_F4, Qt::AltModifier, this);
    // Queued, as a window system posts its hot-key messages: a key arrives inside the native event
    // handling, and the leave question must not run its modal loop there.
    for (GlobalHotKey* pHotKey : {m_pHotKeyReload, m_pHotKeyToggle, m_pHotKeyLeave}) {
        connect(pHotKey, &GlobalHotKey::activated, this, &CMainGameDlg::OnHotKey, Qt::QueuedConnection);
    }

    m_pTrayIcon = new TrayIcon(this);
    connect(m_pTrayIcon, &TrayIcon::doubleClicked, this, &CMainGameDlg::OnTrayDoubleClick);
    connect(m_pTrayIcon, &TrayIcon::commandChosen, this, &CMainGameDlg::OnCommand);
}

CMainGameDlg::~CMainGameDlg()
{
    ReleaseWindowResources();
}

int CMainGameDlg::exec()
{
    // QDialog's own modal run ends whenever the window is hidden; this window hides on F9 and goes on, so
    // the run is a loop of its own that only done() ends. The launcher's other windows wait meanwhile.
    setResult(0);
    if (!isVisible()) {
        setWindowModality(Qt::ApplicationModal);
    }
    show();
    QEventLoop loop;
    m_pLoop = &loop;
    loop.exec(QEventLoop::DialogExec);
    m_pLoop = nullptr;
    return result();
}

void CMainGameDlg::done(int resultCode)
{
    // The window's end: its tray icon and hot keys go with it.
    ReleaseWindowResources();
    QDialog::done(resultCode);
    if (m_pLoop != nullptr) {
        m_pLoop->exit();
    }
}

void CMainGameDlg::setVisible(bool bVisible)
{
    if (bVisible && !m_bInitialised) {
        OnInitDialog();
    }
    QDialog::setVisible(bVisible);
}

bool CMainGameDlg::OnInitDialog()
{
    // The web control in place of the placeholder, handling game links itself, on the game page.
    m_pHtmlCtrl = new CHtmlCtrl(false);
    if (m_pHtmlCtrl->CreateFromStatic(kPlaceholderId, this)) {
        m_pHtmlCtrl->SetGameWindowMode();
        connect(m_pHtmlCtrl, &CHtmlCtrl::GameSwitchRequested, this, &CMainGameDlg::SwitchGame);
        // The frame's pointer reports end where the page begins.
        m_pHtmlCtrl->installEventFilter(this);
        m_pHtmlCtrl->Navigate(m_gameUrl);
    } else {
        delete m_pHtmlCtrl;
        m_pHtmlCtrl = nullptr;
    }

    m_bInitialised = true;
    Apply(m_state.OnInit(ToSkinRect(GetWorkArea())));
    LayoutPage();

    setWindowIcon(m_icon);
    m_pTrayIcon->add();
    m_pHotKeyToggle->registerHotKey();
    m_pHotKeyLeave->registerHotKey();
    return true;
}

QRect CMainGameDlg::GetWorkArea() const
{
    const QScreen* pScreen = screen();
    return pScreen != nullptr ? WorkAreaOf(pScreen) : PrimaryWorkArea();
}

void CMainGameDlg::SwitchGame(const QString& gameUrl, const QString& launchPageUrl)
{
    m_gameUrl = gameUrl;
    m_launchPageUrl = launchPageUrl;
    if (m_pHtmlCtrl != nullptr) {
        m_pHtmlCtrl->Navigate(m_gameUrl);
    }
}

const CDUIButton* CMainGameDlg::GetCaptionButton(int command) const
{
    const auto it = m_mapButtons.find(command);
    return it == m_mapButtons.end() ? nullptr : &it->second;
}

bool CMainGameDlg::IsHotKeyRegistered(int id) const
{
    for (const GlobalHotKey* pHotKey : {m_pHotKeyReload, m_pHotKeyToggle, m_pHotKeyLeave}) {
        if (pHotKey->id() == id && pHotKey->isRegistered()) {
            return true;
        }
    }
    return false;
}

// ---- commands -------------------------------------------------------------------------------------------

void CMainGameDlg::OnCommand(int command)
{
    switch (command) {
    case kCmdReleaseMemory:
        OnReleaseMemory();
        break;
    case kCmdTrayMenu:
        OnShowTrayMenu();
        break;
    case kCmdHideShow:
    case launcher::ID_TRAY_TOGGLE:
        OnHideShow();
        break;
    case kCmdMinimize:
        OnMinimize();
        break;
    case kCmdMaximizeRestore:
        OnMaximizeRestore();
        break;
    case kCmdLeaveGame:
    case launcher::ID_TRAY_EXIT:
        OnLeaveGame();
        break;
    case launcher::ID_TRAY_REFRESH:
    case launcher::ID_RELOAD:
        OnReload();
        break;
    case launcher::ID_TRAY_CLEAR_BUFFER:
        OnClearBuffer();
        break;
    case launcher::ID_TRAY_OPEN_HOSTS:
        OpenHostsFile();
        break;
    default:
        break;
    }
}

void CMainGameDlg::OnHotKey(int id)
{
    switch (id) {
    case launcher::kHotKeyGameReload:
        OnReload();
        break;
    case launcher::kHotKeyGameToggle:
        OnHideShow();
        break;
    case launcher::kHotKeyGameLeave:
        OnLeaveGame();
        break;
    default:
        break;
    }
}

void CMainGameDlg::OnReleaseMemory()
{
    ReleaseMemory();
}

void CMainGameDlg::OnShowTrayMenu()
{
    m_pTrayIcon->showMenu(QCursor::pos());
}

void CMainGameDlg::OnHideShow()
{
    if (!m_state.IsHidden() && !m_pHotKeyToggle->isHeldSystemWide() && !m_pTrayIcon->isAdded()) {
        // A hidden window could never be brought back here.
        if (desktopfacts::MinimiseInsteadOfHiding()) {
            OnMinimize();
        }
        return;
    }
    Apply(m_state.ToggleHidden());
}

void CMainGameDlg::OnMinimize()
{
    // Where nothing minimises the window it stays as it is, page included.
    if (!desktopfacts::CanMinimise()) {
        return;
    }
    Apply(m_state.Minimize());
}

void CMainGameDlg::OnMaximizeRestore()
{
    Apply(m_state.ToggleMaximize(ToSkinRect(geometry()), ToSkinRect(GetWorkArea())));
}

void CMainGameDlg::OnLeaveGame()
{
    if (m_bAsking) {
        return;
    }
    m_bAsking = true;
    const bool bLeave = AskConfirmation(this, kLeaveQuestion);
    m_bAsking = false;
    if (bLeave) {
        accept();
    }
}

void CMainGameDlg::OnReload()
{
    if (m_pHtmlCtrl != nullptr) {
        m_pHtmlCtrl->Navigate(m_launchPageUrl);
    }
}

void CMainGameDlg::OnClearBuffer()
{
    CClearBufferDlg dlg(this);
    dlg.exec();
}

void CMainGameDlg::OnTrayDoubleClick()
{
    Apply(m_state.OnTrayDoubleClick());
}

void CMainGameDlg::OnSystemRestore()
{
    Apply(m_state.OnSystemRestore(ToSkinRect(GetWorkArea())));
}

// ---- placement ------------------------------------------------------------------------------------------

void CMainGameDlg::Apply(const GameFrameStep& step)
{
    if (step.reloadKey == HotKeyChange::Register) {
        m_pHotKeyReload->registerHotKey();
    } else if (step.reloadKey == HotKeyChange::Unregister) {
        m_pHotKeyReload->unregisterHotKey();
    }
    // A window coming back from the minimised state is restored before it is shown again: the window
    // system then maps it in its normal state.
    const bool bRestoreFirst = step.bRestore && step.bShow && isMinimized();
    if (bRestoreFirst) {
        setWindowState(windowState() & ~Qt::WindowMinimized);
    }
    if (step.bShow) {
        show();
    }
    if (step.bShowNormal) {
        show();
        if (isMinimized()) {
            showNormal();
        }
        raise();
        activateWindow();
    }
    if (step.bHide) {
        hide();
    }
    if (step.bMinimize) {
        showMinimized();
    }
    if (step.bRestore && !bRestoreFirst) {
        if (isMinimized()) {
            // The state change moves the window (changeEvent).
            setWindowState(windowState() & ~Qt::WindowMinimized);
        } else {
            OnSystemRestore();
        }
    }
    if (step.bMove) {
        MoveWindow(step.moveTo);
    }
    if (step.bResetHover) {
        ResetHover();
    }
}

void CMainGameDlg::MoveWindow(const SkinRect& rect)
{
    // A Wayland compositor places every window itself and alone knows where its panels are: there the
    // maximised window is maximised through it, and a normal window only takes its size.
    if (desktopfacts::IsWaylandSession()) {
        const Qt::WindowStates others = windowState() & ~Qt::WindowMaximized;
        if (m_state.IsMaximized()) {
            setWindowState(others | Qt::WindowMaximized);
            return;
        }
        setWindowState(others);
    }
    setGeometry(ToQRect(rect));
}

void CMainGameDlg::LayoutPage()
{
    if (!m_bInitialised || m_pHtmlCtrl == nullptr) {
        return;
    }
    m_pHtmlCtrl->setGeometry(ToQRect(GameClientArea(width(), height(), m_nCaptionHeight, m_nBorderWidth)));
}

void CMainGameDlg::PlaceCaptionButtons()
{
    for (const CaptionButtonPlace& place : CaptionButtonPlaces(width())) {
        m_mapButtons[place.command].SetRect(place.rect);
    }
}

void CMainGameDlg::resizeEvent(QResizeEvent* pEvent)
{
    QDialog::resizeEvent(pEvent);
    // Minimising does not resize the window here, so every size change is a real one.
    LayoutPage();
    setMask(RegionOf(RoundedWindowBands(width(), height(), kCornerEllipse, kCornerEllipse)));
    PlaceCaptionButtons();
    update();
}

void CMainGameDlg::changeEvent(QEvent* pEvent)
{
    QDialog::changeEvent(pEvent);
    if (pEvent->type() != QEvent::WindowStateChange) {
        return;
    }
    const auto* pStateEvent = static_cast<QWindowStateChangeEvent*>(pEvent);
    if ((pStateEvent->oldState() & Qt::WindowMinimized) && !isMinimized()) {
        // Back from the task bar: the window's place, and the reload key as its activation takes it.
        OnSystemRestore();
        Apply(m_state.OnActivate());
        update();
    }
}

bool CMainGameDlg::event(QEvent* pEvent)
{
    if (pEvent->type() == CommandEvent::EventType()) {
        OnCommand(static_cast<CommandEvent*>(pEvent)->GetCommand());
        return true;
    }
    if (pEvent->type() == QEvent::WindowActivate) {
        // A window that is still minimised has not come back: without a window manager nothing ever
        // minimises it, and a click may still activate it.
        if (!isMinimized()) {
            Apply(m_state.OnActivate());
        }
        update();
    } else if (pEvent->type() == QEvent::WindowDeactivate) {
        update();
    }
    return QDialog::event(pEvent);
}

// ---- the frame's pointer ------------------------------------------------------------------------------

CDUIButton* CMainGameDlg::ButtonAt(const QPoint& pos)
{
    // In ascending command number.
    for (auto& [command, button] : m_mapButtons) {
        if (button.HitTest(pos)) {
            return &button;
        }
    }
    return nullptr;
}

void CMainGameDlg::ResetHover()
{
    const auto it = m_mapButtons.find(m_nHoverButton);
    if (it != m_mapButtons.end()) {
        it->second.OnMouseLeave();
    }
    m_nHoverButton = -1;
    update();
}

void CMainGameDlg::UpdateHover(const QPoint& pos)
{
    CDUIButton* pButton = ButtonAt(pos);
    const int hover = pButton != nullptr ? pButton->GetID() : -1;
    if (hover == m_nHoverButton) {
        return;
    }
    const auto old = m_mapButtons.find(m_nHoverButton);
    if (old != m_mapButtons.end()) {
        old->second.OnMouseLeave();
    }
    if (pButton != nullptr) {
        pButton->OnMouseHover();
    }
    m_nHoverButton = hover;
    update();
}

void CMainGameDlg::SetFrameCursor(const QPoint& pos)
{
    if (IsWellInside(pos.x(), pos.y(), width(), height())) {
        setCursor(m_cursor);
        return;
    }
    setCursor(QtCursor(SizingCursorOf(GameFrameHitTest(pos.x(), pos.y(), width(), height()))));
}

void CMainGameDlg::mouseMoveEvent(QMouseEvent* pEvent)
{
    const QPoint pos = pEvent->position().toPoint();
    const QPoint globalPos = pEvent->globalPosition().toPoint();
    if (pEvent->buttons() & Qt::LeftButton) {
        if (m_pendingDrag.StartsAt(globalPos.x(), globalPos.y(), QApplication::startDragDistance())) {
            StartWindowDrag(this, m_pendingDrag, globalPos, m_handDrag, kGameMinimumWidth, kGameMinimumHeight);
        } else if (m_handDrag.IsActive()) {
            FollowHandDrag(this, m_handDrag, globalPos);
        }
        return;
    }
    m_bTracking = true;
    SetFrameCursor(pos);
    UpdateHover(pos);
}

void CMainGameDlg::mousePressEvent(QMouseEvent* pEvent)
{
    // The right button opens no system menu.
    if (pEvent->button() != Qt::LeftButton) {
        return;
    }
    setCursor(m_cursor);
    const QPoint pos = pEvent->position().toPoint();
    if (CDUIButton* pButton = ButtonAt(pos)) {
        pButton->OnLButtonDown();
        update();
        return;
    }
    // The caption moves the window and a border resizes it, once the pointer leaves the press point: a
    // double click on the caption reaches the window rather than the window manager's move.
    const FrameHit hit = GameFrameHitTest(pos.x(), pos.y(), width(), height());
    if (IsSizingHit(hit) || hit == FrameHit::Caption) {
        const QPoint globalPos = pEvent->globalPosition().toPoint();
        m_pendingDrag.Press(hit, globalPos.x(), globalPos.y());
    }
}

void CMainGameDlg::mouseReleaseEvent(QMouseEvent* pEvent)
{
    if (pEvent->button() != Qt::LeftButton) {
        return;
    }
    setCursor(m_cursor);
    const bool bWasDragging = m_handDrag.IsActive();
    m_pendingDrag.Cancel();
    m_handDrag.End();
    if (bWasDragging) {
        return;
    }
    // The button's action runs at once; the button keeps its pressed face until the pointer leaves it.
    if (CDUIButton* pButton = ButtonAt(pEvent->position().toPoint())) {
        OnCommand(pButton->GetID());
    }
}

void CMainGameDlg::mouseDoubleClickEvent(QMouseEvent* pEvent)
{
    if (pEvent->button() != Qt::LeftButton) {
        return;
    }
    const QPoint pos = pEvent->position().toPoint();
    if (CDUIButton* pButton = ButtonAt(pos)) {
        pButton->OnLButtonDown();
    } else if (pos.y() >= 0 && pos.y() < m_nCaptionHeight) {
        OnMaximizeRestore();
    }
    update();
}

void CMainGameDlg::leaveEvent(QEvent* pEvent)
{
    QDialog::leaveEvent(pEvent);
    m_bTracking = false;
    ResetHover();
}

bool CMainGameDlg::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    // Entering the page leaves the frame.
    if (pWatched == m_pHtmlCtrl && pEvent->type() == QEvent::Enter && m_bTracking) {
        m_bTracking = false;
        ResetHover();
    }
    return QDialog::eventFilter(pWatched, pEvent);
}

// ---- keys and closing -------------------------------------------------------------------------------------

void CMainGameDlg::keyPressEvent(QKeyEvent* pEvent)
{
    if (!SwallowCloseKeys(pEvent)) {
        QDialog::keyPressEvent(pEvent);
    }
}

void CMainGameDlg::closeEvent(QCloseEvent* pEvent)
{
    // A close from the window system (the task bar's close) is a leave like the others: asked first.
    pEvent->ignore();
    QTimer::singleShot(0, this, &CMainGameDlg::OnLeaveGame);
}

void CMainGameDlg::ReleaseWindowResources()
{
    if (m_pTrayIcon != nullptr) {
        m_pTrayIcon->remove();
    }
    for (GlobalHotKey* pHotKey : {m_pHotKeyReload, m_pHotKeyToggle, m_pHotKeyLeave}) {
        if (pHotKey != nullptr) {
            pHotKey->unregisterHotKey();
        }
    }
}

// ---- painting ---------------------------------------------------------------------------------------------

void CMainGameDlg::paintEvent(QPaintEvent* pEvent)
{
    if (m_captionImage.isNull()) {
        return;
    }
    // Qt's backing store is the off-screen surface; the page's area is left out so the frame never paints
    // over it.
    QPainter painter(this);
    const QRegion frame =
        QRegion(rect()) - QRegion(ToQRect(GameClientArea(width(), height(), m_nCaptionHeight, m_nBorderWidth)));
    painter.setClipRegion(frame & pEvent->region());
    PaintFrame(painter, pEvent->region());
}

void CMainGameDlg::PaintFrame(QPainter& painter, const QRegion& region)
{
    for (const FramePiece& piece : FramePieces(width(), height(), m_captionImage.width(), m_captionImage.height(),
                                               m_nCaptionHeight, m_nBorderWidth)) {
        painter.drawImage(QRectF(ToQRect(piece.dest)), m_captionImage, QRectF(ToQRect(piece.source)));
    }

    const int smallIcon = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
    const bool bIcon = !m_icon.isNull();
    if (bIcon) {
        const QRect iconRect = ToQRect(CaptionIconRect(smallIcon, smallIcon));
        painter.drawPixmap(iconRect, m_icon.pixmap(iconRect.size()));
    }
    const QString title = m_pHtmlCtrl != nullptr ? m_pHtmlCtrl->GetTitle() : launcher::kAppTitle;
    const CaptionPoint titlePos = CaptionTitlePosition(bIcon, smallIcon);
    painter.setFont(TitleFont());
    painter.setPen(Qt::white);
    painter.drawText(QRect(titlePos.x, titlePos.y, std::max(0, width() - titlePos.x), m_nCaptionHeight),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, title);

    for (const auto& [command, button] : m_mapButtons) {
        if (region.intersects(ToQRect(button.GetRect()))) {
            button.Draw(painter);
        }
    }
}
