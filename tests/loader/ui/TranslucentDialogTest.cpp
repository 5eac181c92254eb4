#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include "CStandardDialog.h"
#include "CTranslucentDialog.h"
#include "DesktopFacts.h"
#include "NamedProcess.h"
#include "ScreenPixels.h"
#include "SkinRegion.h"
#include "TempDir.h"

namespace {

// Lets the application handle its events until pred holds or time runs out (a hang guard: a loaded
// machine may take seconds to show a window).
template <typename Pred> bool ProcessUntil(Pred pred, int timeoutMs = 20000)
{
    return testsupport::waitFor(
        [&] {
            QApplication::processEvents();
            return pred();
        },
        timeoutMs);
}

// The test picture, 206 x 145: a transparent margin of 10 pixels, an opaque body, a column of the
// faintest soft edge (alpha 1) on its left side, a half-transparent column (alpha 200) beside it and a
// transparent hole in the middle.
constexpr quint16 kPictureId = 900;
const QSize kPictureSize(206, 145);
const QPoint kMarginPixel(4, 4);
const QPoint kSoftEdgePixel(10, 70);
const QPoint kHalfEdgePixel(11, 70);
constexpr QRgb kBodyColour = 0xff402060;
const QPoint kBodyPixel(60, 110);
const QRect kHole(120, 60, 40, 40);

QImage TestPicture()
{
    QImage picture(kPictureSize, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    {
        QPainter p(&picture);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(QRect(10, 10, 186, 125), QColor(0x40, 0x20, 0x60));
        p.fillRect(QRect(10, 10, 1, 125), QColor(0x40, 0x20, 0x60, 1));
        p.fillRect(QRect(11, 10, 1, 125), QColor(0x40, 0x20, 0x60, 200));
        p.fillRect(kHole, Qt::transparent);
    }
    return picture;
}

// A control on the companion: dark blue with a 5 x 5 block of the key colour at (5, 5).
class KeyedControl : public QWidget
{
public:
    using QWidget::QWidget;
    int presses = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(0x10, 0x20, 0x80));
        p.fillRect(QRect(5, 5, 5, 5), QColor(0, 255, 0));
    }
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

using Log = std::vector<std::string>;

class TestCompanion : public CStandardDialog
{
public:
    TestCompanion(QWidget* pParent, Log& log) : CStandardDialog(991, 65280, pParent), m_log(log)
    {
        // Its own layout asks for another size than the skin's picture.
        resize(400, 300);
        m_pControl = new KeyedControl(this);
        m_pControl->setGeometry(20, 20, 30, 20);
    }
    void done(int nResult) override
    {
        m_log.push_back("companion ended");
        CStandardDialog::done(nResult);
    }

    KeyedControl* m_pControl;
    int m_nInits = 0;

protected:
    bool OnInitDialog() override
    {
        ++m_nInits;
        m_log.push_back("companion initialised");
        return CStandardDialog::OnInitDialog();
    }

private:
    Log& m_log;
};

class TestSkin : public CTranslucentDialog
{
public:
    TestSkin(const QString& module, Log& log, bool bWithCompanion = true, quint16 nImageId = kPictureId)
        : CTranslucentDialog(990, nImageId, QStringLiteral("PNG"), module), m_log(log), m_bWithCompanion(bWithCompanion)
    {
    }
    TestCompanion* Companion() const { return static_cast<TestCompanion*>(GetCompanion()); }

    // Bottom right of the screen, away from where other tests' windows appear.
    QRect m_workArea{1100, 500, 801, 500};
    int m_nPresses = 0;

protected:
    std::unique_ptr<CStandardDialog> CreateCompanion() override
    {
        if (!m_bWithCompanion) {
            return nullptr;
        }
        return std::make_unique<TestCompanion>(this, m_log);
    }
    void OnInitElements() override { m_log.push_back(isVisible() ? "elements while visible" : "elements"); }
    QRect GetWorkArea() const override { return m_workArea; }
    void closeEvent(QCloseEvent* pEvent) override
    {
        m_log.push_back("skin closed");
        CTranslucentDialog::closeEvent(pEvent);
    }
    void mousePressEvent(QMouseEvent* pEvent) override
    {
        ++m_nPresses;
        CTranslucentDialog::mousePressEvent(pEvent);
    }

private:
    Log& m_log;
    bool m_bWithCompanion;
};

class TranslucentDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(TestPicture().save(m_dir.file("900.png").c_str()));
        m_module = QString::fromStdString(m_dir.path());
    }

    // Shows the pair and waits until the window system shows both.
    void ShowPair(TestSkin& skin)
    {
        skin.show();
        ASSERT_TRUE(ProcessUntil([&] {
            return skin.windowHandle() && skin.windowHandle()->isExposed() && skin.Companion() &&
                   skin.Companion()->isVisible();
        }));
    }

    testsupport::TempDir m_dir;
    QString m_module;
    Log m_log;
};

TEST_F(TranslucentDialogTest, TakesThePictureSizeCentredOnTheWorkAreaAndTheCompanionCoversIt)
{
    TestSkin skin(m_module, m_log);
    ShowPair(skin);

    // The picture framed as 212 x 170 is centred on the work area at (1100, 500): 294 and 165 in.
    EXPECT_EQ(skin.geometry(), QRect(QPoint(1394, 665), kPictureSize));
    // One top-level window: the companion is a child covering the skin, whatever size its layout asked.
    EXPECT_FALSE(skin.Companion()->isWindow());
    EXPECT_EQ(skin.Companion()->parentWidget(), &skin);
    EXPECT_EQ(skin.Companion()->geometry(), skin.rect());
    // The companion exists and is initialised before the skin's own elements and its first render.
    EXPECT_EQ(m_log, (Log{"companion initialised", "elements"}));
}

TEST_F(TranslucentDialogTest, CompanionFollowsEveryMoveAndSizeChange)
{
    TestSkin skin(m_module, m_log);
    ShowPair(skin);
    TestCompanion* companion = skin.Companion();

    // Where the companion is on the screen.
    const auto placed = [companion] { return QRect(companion->mapToGlobal(QPoint(0, 0)), companion->size()); };
    skin.move(1250, 600);
    EXPECT_TRUE(ProcessUntil([&] { return placed() == QRect(QPoint(1250, 600), kPictureSize); }))
        << placed().x() << "," << placed().y();

    skin.resize(150, 100);
    EXPECT_TRUE(ProcessUntil([&] { return placed() == QRect(1250, 600, 150, 100); }));

    skin.setGeometry(1300, 620, 180, 120);
    EXPECT_TRUE(ProcessUntil([&] { return placed() == QRect(1300, 620, 180, 120); }));
}

TEST_F(TranslucentDialogTest, PixelsOfAlphaZeroAreOutsideTheWindowShape)
{
    TestSkin skin(m_module, m_log);
    ShowPair(skin);

    const QRegion shape = skin.mask();
    EXPECT_FALSE(shape.contains(kMarginPixel));
    EXPECT_FALSE(shape.contains(kHole.center()));
    EXPECT_FALSE(shape.contains(kHole.topLeft()));
    EXPECT_TRUE(shape.contains(kHole.topLeft() - QPoint(1, 0)));
    EXPECT_TRUE(shape.contains(kHalfEdgePixel));
    EXPECT_TRUE(shape.contains(kBodyPixel));
}

// Per-pixel alpha is blended only by a compositing manager. With one, every pixel of alpha above 0 belongs
// to the skin; without one (scripts/with-desktop.sh --compositor none) the alpha is cut at a threshold: the
// faint edge becomes a hole and the half-transparent column shows in its own colour, not darkened to black.
TEST_F(TranslucentDialogTest, AlphaIsCutAtAThresholdOnlyWithoutACompositor)
{
    TestSkin skin(m_module, m_log);
    ShowPair(skin);
    const bool bComposited = desktopfacts::IsCompositing();
    EXPECT_EQ(skin.mask().contains(kSoftEdgePixel), bComposited);
    EXPECT_TRUE(skin.mask().contains(kHalfEdgePixel));
    EXPECT_EQ(qAlpha(skin.GetShownImage().pixel(kHalfEdgePixel)), bComposited ? 200 : 255);
    if (!bComposited && QGuiApplication::platformName() == QStringLiteral("xcb")) {
        const QPoint half = skin.mapToGlobal(kHalfEdgePixel);
        QRgb seen = 0;
        EXPECT_TRUE(ProcessUntil([&] {
            const QImage screen = screenpixels::GrabScreen();
            seen = screen.isNull() ? 0 : screen.pixel(half);
            return screenpixels::SameColour(seen, kBodyColour, 2);
        })) << std::hex
            << seen;
    }
}

TEST_F(TranslucentDialogTest, CompanionPixelsOfTheKeyColourAreOutsideItsShape)
{
    TestSkin skin(m_module, m_log);
    ShowPair(skin);
    TestCompanion* companion = skin.Companion();

    EXPECT_TRUE(ProcessUntil([&] { return companion->mask().contains(QPoint(22, 22)); }));
    const QRegion shape = companion->mask();
    EXPECT_FALSE(shape.contains(kBodyPixel)) << "the key-coloured background belongs to the window";
    EXPECT_FALSE(shape.contains(QPoint(27, 27))) << "a key-coloured pixel of a control belongs to the window";
    EXPECT_TRUE(shape.contains(QPoint(49, 39)));

    // The shape follows the controls.
    companion->m_pControl->move(60, 70);
    EXPECT_TRUE(ProcessUntil(
        [&] { return companion->mask().contains(QPoint(62, 72)) && !companion->mask().contains(QPoint(22, 22)); }));
}

// The pointer's view, from the X server: which top-level window takes the pointer at a screen point.
class PointerTest : public TranslucentDialogTest
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QStringLiteral("xcb") ||
            QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
            GTEST_SKIP() << "needs an X display and xdotool (scripts/with-desktop.sh)";
        }
        TranslucentDialogTest::SetUp();
    }

    static bool Xdo(const QStringList& arguments)
    {
        return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
    }

    // The top-level X window a window lives in: itself, or the frame a window manager put it in.
    static WId FrameOf(WId window)
    {
        for (int depth = 0; depth < 8; ++depth) {
            QProcess xwininfo;
            xwininfo.start(QStringLiteral("xwininfo"),
                           {QStringLiteral("-tree"), QStringLiteral("-id"), QString::number(window)});
            if (!xwininfo.waitForFinished(10000)) {
                return 0;
            }
            WId root = 0;
            WId parent = 0;
            for (const QByteArray& line : xwininfo.readAllStandardOutput().split('\n')) {
                const QByteArray text = line.trimmed();
                if (text.startsWith("Root window id:")) {
                    root = text.mid(15).trimmed().split(' ').value(0).toULongLong(nullptr, 16);
                } else if (text.startsWith("Parent window id:")) {
                    parent = text.mid(17).trimmed().split(' ').value(0).toULongLong(nullptr, 16);
                }
            }
            if (parent == 0 || parent == root) {
                return window;
            }
            window = parent;
        }
        return window;
    }

    // The id of the top-level X window that the X server gives the pointer at that point.
    static WId WindowAt(const QPoint& global)
    {
        QProcess xdo;
        xdo.start(QStringLiteral("xdotool"),
                  {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(global.x()),
                   QString::number(global.y()), QStringLiteral("getmouselocation"), QStringLiteral("--shell")});
        if (!xdo.waitForFinished(10000)) {
            return 0;
        }
        for (const QByteArray& line : xdo.readAllStandardOutput().split('\n')) {
            if (line.startsWith("WINDOW=")) {
                return line.mid(7).toULongLong();
            }
        }
        return 0;
    }
};

TEST_F(PointerTest, HolesLetThePointerThroughAndKeyColouredCompanionPixelsShowTheSkin)
{
    // A window below the pair, covering it.
    QWidget desk;
    desk.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    desk.setGeometry(1300, 600, 400, 300);
    desk.show();
    ASSERT_TRUE(ProcessUntil([&] { return desk.windowHandle()->isExposed(); }));

    TestSkin skin(m_module, m_log);
    ShowPair(skin);
    ASSERT_TRUE(desk.geometry().contains(skin.geometry()));

    const WId deskWindow = FrameOf(desk.winId());
    const WId skinWindow = FrameOf(skin.winId());
    ASSERT_NE(deskWindow, skinWindow);
    // The skin's hole and its transparent margin: the window below.
    EXPECT_EQ(WindowAt(skin.mapToGlobal(kHole.center())), deskWindow);
    EXPECT_EQ(WindowAt(skin.mapToGlobal(kMarginPixel)), deskWindow);
    // Every other pixel is the one window of the pair; in it the companion's control takes the pointer,
    // its key-coloured block and background pass it to the skin.
    for (const QPoint& local : {QPoint(22, 22), QPoint(27, 27), kBodyPixel, kHalfEdgePixel}) {
        EXPECT_EQ(WindowAt(skin.mapToGlobal(local)), skinWindow) << local.x() << "," << local.y();
    }
    // The faintest edge is the skin's where a compositor blends it, a hole where the alpha is cut.
    EXPECT_EQ(WindowAt(skin.mapToGlobal(kSoftEdgePixel)), desktopfacts::IsCompositing() ? skinWindow : deskWindow);
    EXPECT_EQ(skin.childAt(QPoint(22, 22)), skin.Companion()->m_pControl);
    EXPECT_EQ(skin.childAt(QPoint(27, 27)), nullptr);
    EXPECT_EQ(skin.childAt(kBodyPixel), nullptr);

    // A real click on the key-coloured block reaches the skin, one on the control the control.
    const QPoint block = skin.mapToGlobal(QPoint(27, 27));
    ASSERT_TRUE(Xdo({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(block.x()),
                     QString::number(block.y()), QStringLiteral("click"), QStringLiteral("1")}));
    EXPECT_TRUE(ProcessUntil([&] { return skin.m_nPresses == 1; }));
    const QPoint control = skin.mapToGlobal(QPoint(45, 35));
    ASSERT_TRUE(Xdo({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(control.x()),
                     QString::number(control.y()), QStringLiteral("click"), QStringLiteral("1")}));
    EXPECT_TRUE(ProcessUntil([&] { return skin.Companion()->m_pControl->presses == 1; }));
    EXPECT_EQ(skin.m_nPresses, 1);
}

TEST_F(PointerTest, PressOnAVisiblePixelMovesThePair)
{
    TestSkin skin(m_module, m_log);
    ShowPair(skin);
    const QPoint start = skin.mapToGlobal(kBodyPixel);
    const QRect before = skin.geometry();

    ASSERT_TRUE(Xdo({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(start.x()),
                     QString::number(start.y()), QStringLiteral("mousedown"), QStringLiteral("1")}));
    ASSERT_TRUE(ProcessUntil([&] { return skin.m_nPresses == 1; }));
    // In steps, as a hand moves: a window manager's move starts once the window asked for it.
    for (int step = 1; step <= 5; ++step) {
        ASSERT_TRUE(Xdo({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(start.x() - 8 * step),
                         QString::number(start.y() - 5 * step)}));
        QApplication::processEvents();
    }
    ASSERT_TRUE(Xdo({QStringLiteral("mouseup"), QStringLiteral("1")}));

    const QRect after = before.translated(-40, -25);
    EXPECT_TRUE(ProcessUntil([&] { return skin.geometry() == after; }))
        << skin.geometry().x() << "," << skin.geometry().y();
    EXPECT_EQ(skin.Companion()->mapToGlobal(QPoint(0, 0)), after.topLeft());
}

// A click on the picture stays a click, released at once or held a moment: the window stays where it is, and
// the pointer moving on afterwards does not take it along (a move asked for at the press reaches the window
// manager after a quick release, and it then moves the window with the pointer until the next click).
TEST_F(PointerTest, ClickWithoutMotionLeavesThePairInPlace)
{
    TestSkin skin(m_module, m_log);
    ShowPair(skin);
    const QRect before = skin.geometry();
    const QPoint point = skin.mapToGlobal(kBodyPixel);
    const QString x = QString::number(point.x());
    const QString y = QString::number(point.y());

    ASSERT_TRUE(Xdo({QStringLiteral("mousemove"), QStringLiteral("--sync"), x, y, QStringLiteral("mousedown"),
                     QStringLiteral("1"), QStringLiteral("mouseup"), QStringLiteral("1")}));
    ASSERT_TRUE(ProcessUntil([&] { return skin.m_nPresses == 1; }));
    ASSERT_TRUE(Xdo({QStringLiteral("mousedown"), QStringLiteral("1")}));
    ASSERT_TRUE(ProcessUntil([&] { return skin.m_nPresses == 2; }));
    ProcessUntil([] { return false; }, 300);
    ASSERT_TRUE(Xdo({QStringLiteral("mouseup"), QStringLiteral("1")}));

    for (int step = 1; step <= 4; ++step) {
        ASSERT_TRUE(Xdo({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(point.x() - 20 * step),
                         QString::number(point.y() - 12 * step)}));
        ProcessUntil([] { return false; }, 100);
    }
    EXPECT_EQ(skin.geometry(), before) << skin.geometry().x() << "," << skin.geometry().y();
    EXPECT_EQ(skin.mapToGlobal(QPoint(0, 0)), before.topLeft());
}

TEST_F(PointerTest, CompanionTakesThePointerWhileTheSkinRunsModally)
{
    TestSkin skin(m_module, m_log);
    QTimer::singleShot(0, [&] {
        const bool exposed = ProcessUntil(
            [&] { return skin.Companion() && skin.Companion()->isVisible() && skin.windowHandle()->isExposed(); });
        if (exposed) {
            const QPoint control = skin.mapToGlobal(QPoint(45, 35));
            Xdo({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(control.x()),
                 QString::number(control.y()), QStringLiteral("click"), QStringLiteral("1")});
            ProcessUntil([&] { return skin.Companion()->m_pControl->presses > 0; });
        }
        skin.done(QDialog::Accepted);
    });
    EXPECT_EQ(skin.exec(), QDialog::Accepted);
    EXPECT_EQ(skin.Companion()->m_pControl->presses, 1);
}

TEST_F(TranslucentDialogTest, PressDoesNotMoveTheSkinWhenDragIsOff)
{
    TestSkin skin(m_module, m_log);
    skin.SetDragEnabled(false);
    ShowPair(skin);
    const QRect before = skin.geometry();
    const QPoint local = kBodyPixel;
    QMouseEvent press(QEvent::MouseButtonPress, local, skin.mapToGlobal(local), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&skin, &press);
    QMouseEvent move(QEvent::MouseMove, local + QPoint(30, 30), skin.mapToGlobal(local + QPoint(30, 30)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&skin, &move);
    QApplication::processEvents();
    EXPECT_EQ(skin.geometry(), before);
}

struct CloseCase
{
    const char* name;
    bool bOk;
};

class CloseOrderTest : public TranslucentDialogTest, public ::testing::WithParamInterface<CloseCase>
{
};

TEST_P(CloseOrderTest, ClosingTheCompanionClosesTheSkinFirst)
{
    TestSkin skin(m_module, m_log);
    ShowPair(skin);
    TestCompanion* companion = skin.Companion();
    m_log.clear();

    if (GetParam().bOk) {
        companion->accept();
    } else {
        companion->reject();
    }
    EXPECT_EQ(m_log, (Log{"skin closed", "companion ended"}));
    EXPECT_FALSE(skin.isVisible());
    EXPECT_FALSE(companion->isVisible());
    EXPECT_EQ(companion->result(), GetParam().bOk ? QDialog::Accepted : QDialog::Rejected);
}

INSTANTIATE_TEST_SUITE_P(Endings, CloseOrderTest, ::testing::Values(CloseCase{"OK", true}, CloseCase{"Cancel", false}),
                         [](const ::testing::TestParamInfo<CloseCase>& info) { return info.param.name; });

TEST_F(TranslucentDialogTest, EndingTheSkinTakesTheCompanionAlong)
{
    TestSkin skin(m_module, m_log);
    ShowPair(skin);
    skin.done(QDialog::Accepted);
    EXPECT_FALSE(skin.Companion()->isVisible());
    EXPECT_EQ(skin.result(), QDialog::Accepted);

    // Run again, the pair comes back together, on the same companion.
    TestCompanion* companion = skin.Companion();
    skin.show();
    EXPECT_TRUE(companion->isVisible());
    EXPECT_EQ(skin.Companion(), companion);
    EXPECT_EQ(companion->geometry(), skin.rect());
}

TEST_F(TranslucentDialogTest, HiddenCompanionLeavesTheSkinAndComesBackAsTheSameWindow)
{
    TestSkin skin(m_module, m_log);
    ShowPair(skin);
    TestCompanion* companion = skin.Companion();

    companion->HideDialog();
    EXPECT_FALSE(companion->isVisible());
    EXPECT_TRUE(skin.isVisible());
    EXPECT_EQ(skin.childAt(QPoint(22, 22)), nullptr);

    companion->ShowDialog(false);
    EXPECT_TRUE(companion->isVisible());
    EXPECT_EQ(skin.Companion(), companion);
    EXPECT_EQ(companion->m_nInits, 1);
    EXPECT_EQ(companion->geometry(), skin.rect());
}

TEST_F(TranslucentDialogTest, MinimizeParentIsPostedAndTheCompanionGoesAndComesWithTheSkin)
{
    TestSkin skin(m_module, m_log);
    ShowPair(skin);
    TestCompanion* companion = skin.Companion();

    companion->MinimizeParent();
    EXPECT_FALSE(skin.isMinimized()) << "minimised before the current event ended";
    // Minimised once the window manager has taken the window off the screen. A restore asked for before
    // that is lost: the window is still mapped, so mapping it again does nothing, and the window manager
    // then carries out the minimise.
    ASSERT_TRUE(ProcessUntil([&] { return skin.isMinimized() && !skin.windowHandle()->isExposed(); }));

    // One window: the companion comes back with it, on the screen.
    skin.showNormal();
    EXPECT_TRUE(ProcessUntil([&] { return !skin.isMinimized() && skin.windowHandle()->isExposed(); }));
    EXPECT_TRUE(companion->isVisible());
    // Where the control is on the screen is read again on each try: the window manager may still be
    // placing the restored window.
    EXPECT_TRUE(ProcessUntil([&] {
        const std::vector<screenpixels::Probe> control = screenpixels::OpaqueProbes(companion->m_pControl, 4);
        return !control.empty() && screenpixels::Matching(screenpixels::GrabScreen(), control) == int(control.size());
    }));
}

TEST_F(TranslucentDialogTest, SkinWithoutCompanionWorksAlone)
{
    TestSkin skin(m_module, m_log, false);
    skin.show();
    ASSERT_TRUE(ProcessUntil([&] { return skin.windowHandle()->isExposed(); }));
    EXPECT_EQ(skin.GetCompanion(), nullptr);
    skin.move(1200, 550);
    QApplication::processEvents();
    EXPECT_EQ(skin.geometry(), QRect(QPoint(1200, 550), kPictureSize));
    EXPECT_EQ(m_log, (Log{"elements"}));
}

// A while after its first paint the skin keeps what it shows packed; drawn again from there, it is the
// same picture, and the picture itself can still be had.
TEST_F(TranslucentDialogTest, PacksWhatItShowsAfterTheFirstPaintAndDrawsTheSameFromThere)
{
    TestSkin skin(m_module, m_log);
    ShowPair(skin);
    ASSERT_TRUE(ProcessUntil([&] { return skin.IsPicturePacked(); }));

    const QImage expected = desktopfacts::IsCompositing()
                                ? TestPicture().convertToFormat(QImage::Format_ARGB32_Premultiplied)
                                : AlphaCut(TestPicture(), CTranslucentDialog::kAlphaThreshold);
    QImage drawn(kPictureSize, QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    // The skin alone, as a repaint of the whole window draws it under its companion. What is rendered is
    // the window's shape, put where the shape starts.
    skin.render(&drawn, skin.mask().boundingRect().topLeft(), QRegion(), QWidget::DrawWindowBackground);
    EXPECT_EQ(drawn, expected.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    EXPECT_EQ(skin.GetImage(), TestPicture().convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

TEST_F(TranslucentDialogTest, MissingPictureGivesAnEmptySkin)
{
    TestSkin skin(m_module, m_log, true, 901);
    skin.show();
    QApplication::processEvents();
    EXPECT_TRUE(skin.GetImage().isNull());
    EXPECT_EQ(skin.size(), QSize(0, 0));
    EXPECT_EQ(skin.Companion()->size(), QSize(0, 0));
    EXPECT_FALSE(skin.mask().intersects(QRect(0, 0, 1, 1)));
}

} // namespace
