/*
 * Drives CBmpButton, a push button that draws one frame of a horizontal strip picture, through
 * sizing, bitmap loading and pointer states. SetUp writes a strip of plain-coloured frames into a
 * temporary folder that serves as the module path, so a single pixel colour tells which frame is
 * shown. Send fakes enter, leave and mouse events on the button, and Face grabs the button and
 * reads that pixel, so each test sets a bitmap, sends events and compares colours.
 */
#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <gtest/gtest.h>

#include "CBmpButton.h"
#include "TempDir.h"

namespace {

// A strip of three 10 x 12 frames in plain colours and one spare column.
constexpr quint16 kStripId = 950;
const QRgb kRest = qRgb(200, 0, 0);
const QRgb kOver = qRgb(0, 0, 200);
const QRgb kPressed = qRgb(200, 200, 0);
const QRgb kSpare = qRgb(200, 0, 200);

// The strip is 31 pixels wide so the frame width comes from integer division: 31 / 3 = 10 for
// three frames and 31 / 2 = 15 for two, with the spare column left over.
QImage Strip()
{
    QImage strip(31, 12, QImage::Format_RGB32);
    QPainter p(&strip);
    p.fillRect(0, 0, 10, 12, QColor(kRest));
    p.fillRect(10, 0, 10, 12, QColor(kOver));
    p.fillRect(20, 0, 10, 12, QColor(kPressed));
    p.fillRect(30, 0, 1, 12, QColor(kSpare));
    return strip;
}

class BmpButtonTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The strip is saved as 950.png, the file the tests later ask for through kStripId with
        // m_module as the folder.
        ASSERT_TRUE(Strip().save(m_dir.file("950.png").c_str()));
        m_module = QString::fromStdString(m_dir.path());
        m_dialog.resize(200, 120);
    }

    // What the button shows now, one pixel from its middle.
    static QRgb Face(CBmpButton& button) { return button.grab().toImage().pixel(5, 6); }

    // A press reports the pressed button as held and a release reports none, as real Qt mouse
    // events do; the point (5, 6) lies inside a 10 x 12 frame.
    static void Send(QWidget& target, QEvent::Type type, Qt::MouseButton button = Qt::NoButton)
    {
        const QPointF local(5, 6);
        const QPointF global = target.mapToGlobal(local);
        if (type == QEvent::Enter) {
            QEnterEvent enter(local, local, global);
            QApplication::sendEvent(&target, &enter);
        } else if (type == QEvent::Leave) {
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(&target, &leave);
        } else {
            const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::NoButton;
            QMouseEvent event(type, local, global, button, held, Qt::NoModifier);
            QApplication::sendEvent(&target, &event);
        }
    }

    testsupport::TempDir m_dir;
    QString m_module;
    QWidget m_dialog;
};

struct SizeCase
{
    const char* name;
    quint16 id;
    QSize frame;
};

void PrintTo(const SizeCase& c, std::ostream* os)
{
    *os << c.name;
}

class BmpButtonSizeTest : public BmpButtonTest, public ::testing::WithParamInterface<SizeCase>
{
};

TEST_P(BmpButtonSizeTest, TakesTheSizeOfOneFrameKeepingItsCorner)
{
    CBmpButton button(&m_dialog);
    // The place and size its dialog layout gave it.
    button.setGeometry(30, 40, 66, 22);
    // No module is passed, so these ids come from bitmaps the button finds on its own; the
    // expected geometry keeps the corner (30, 40) and takes the size of one frame.
    button.SetBitmap(GetParam().id, 3);
    EXPECT_EQ(button.geometry(), QRect(QPoint(30, 40), GetParam().frame));
}

const SizeCase kSizeCases[] = {
    {"Close", 166, {23, 23}},    {"Minimise", 167, {23, 23}}, {"Forum", 176, {166, 62}},
    {"Service", 177, {166, 62}}, {"TopUp", 178, {166, 62}},   {"Website", 179, {166, 62}},
};

INSTANTIATE_TEST_SUITE_P(CompanionButtons, BmpButtonSizeTest, ::testing::ValuesIn(kSizeCases),
                         [](const ::testing::TestParamInfo<SizeCase>& info) { return info.param.name; });

TEST_F(BmpButtonTest, SecondSetBitmapChangesOnlyTheFrameCount)
{
    CBmpButton button(&m_dialog);
    button.SetBitmap(kStripId, 3, m_module);
    // The second call passes no module; the expectations show the 31-pixel strip stays, the frame
    // count becomes 2, and the size stays the 10 x 12 set by the first call.
    button.SetBitmap(166, 2);
    EXPECT_EQ(button.GetBitmap().size(), QSize(31, 12));
    EXPECT_EQ(button.GetState().GetFrameCount(), 2u);
    EXPECT_EQ(button.size(), QSize(10, 12));
}

TEST_F(BmpButtonTest, MissingBitmapGivesAnEmptyButton)
{
    CBmpButton button(&m_dialog);
    button.setGeometry(30, 40, 66, 22);
    button.SetBitmap(951, 3, m_module);
    EXPECT_TRUE(button.GetBitmap().isNull());
    // An id with no file leaves a null picture and shrinks the button to 0 x 0 at its old corner.
    EXPECT_EQ(button.geometry(), QRect(30, 40, 0, 0));
}

TEST_F(BmpButtonTest, FaceFollowsThePointerAndAClickReturnsToTheOverFace)
{
    CBmpButton button(&m_dialog);
    button.SetBitmap(kStripId, 3, m_module);
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, [&] { ++clicks; });
    m_dialog.show();

    EXPECT_EQ(Face(button), kRest);
    Send(button, QEvent::Enter);
    Send(button, QEvent::MouseMove);
    EXPECT_EQ(Face(button), kOver);
    Send(button, QEvent::MouseButtonPress, Qt::LeftButton);
    EXPECT_EQ(Face(button), kPressed);
    Send(button, QEvent::MouseButtonRelease, Qt::LeftButton);
    EXPECT_EQ(Face(button), kOver);
    EXPECT_EQ(clicks, 1);
    Send(button, QEvent::Leave);
    EXPECT_EQ(Face(button), kRest);
}

TEST_F(BmpButtonTest, DisabledButtonShowsTheLastFrame)
{
    CBmpButton button(&m_dialog);
    button.SetBitmap(kStripId, 3, m_module);
    button.setEnabled(false);
    // With three frames the last one is the pressed colour, so a disabled button reads kPressed.
    EXPECT_EQ(Face(button), kPressed);
}

TEST_F(BmpButtonTest, TwoFrameStripShowsTheOverFaceWhilePressed)
{
    CBmpButton button(&m_dialog);
    button.SetBitmap(kStripId, 2, m_module);
    EXPECT_EQ(button.size(), QSize(15, 12));
    Send(button, QEvent::MouseButtonPress, Qt::LeftButton);
    EXPECT_EQ(button.GetState().GetState(), 1);
    // The over face of a strip of two 15-pixel frames is columns 15 to 29 of the picture.
    const QImage face = button.grab().toImage();
    // Pixel 2 of the face is strip column 17, inside the 10-pixel over band, and pixel 6 is column
    // 21, already in the pressed band, because 15-pixel frames do not line up with the 10-pixel
    // colour bands.
    EXPECT_EQ(face.pixel(2, 6), kOver);
    EXPECT_EQ(face.pixel(6, 6), kPressed);
}

} // namespace
