/*
 * Tests a skinned button. Parametrised sequences of press, release, hover and leave calls check
 * that its command reaches the owner window only as a posted event, and only for a press and
 * release with no leave between them. A drawing test checks that the current face, taken from a
 * three-frame strip, is scaled into the button's rectangle, and that a copied button keeps its own
 * state and rectangle.
 */
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include "CDUIButton.h"
#include "CommandEvent.h"

namespace {

// The frame colours differ from each other and from the background, so one pixel is enough to tell
// which frame was drawn.
const QRgb kRest = qRgb(200, 0, 0);
const QRgb kOver = qRgb(0, 0, 200);
const QRgb kPressed = qRgb(200, 200, 0);
const QRgb kBackground = qRgb(255, 255, 255);

// Three 10 x 12 frames in plain colours.
QImage Strip()
{
    // The frames sit side by side: rest covers x 0 to 9, over covers 10 to 19 and pressed covers
    // 20 to 29.
    QImage strip(30, 12, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&strip);
    p.fillRect(0, 0, 10, 12, QColor(kRest));
    p.fillRect(10, 0, 10, 12, QColor(kOver));
    p.fillRect(20, 0, 10, 12, QColor(kPressed));
    return strip;
}

// The window that draws the buttons and receives their commands.
class Owner : public QWidget
{
public:
    std::vector<int> commands;

protected:
    bool event(QEvent* pEvent) override
    {
        // Records each command in arrival order and consumes the event, so a test can compare the
        // whole sequence.
        if (pEvent->type() == CommandEvent::EventType()) {
            commands.push_back(static_cast<CommandEvent*>(pEvent)->GetCommand());
            return true;
        }
        return QWidget::event(pEvent);
    }
};

struct ClickCase
{
    const char* name;
    // Each letter maps to one call in the switch below, and any other letter fails the test.
    const char* events; // d down, u up, h hover, l leave
    std::vector<int> commands;
};

void PrintTo(const ClickCase& c, std::ostream* os)
{
    *os << c.name;
}

class DuiButtonClickTest : public ::testing::TestWithParam<ClickCase>
{
};

TEST_P(DuiButtonClickTest, PostsItsCommandOnlyForACompleteClick)
{
    const QImage strip = Strip();
    Owner owner;
    CDUIButton button;
    // The rectangle ends at x 30 and y 23, and 113 is the command that the expected lists contain.
    button.Create(SkinRect{10, 2, 30, 23}, &owner, &strip, 3, 113);
    for (const char* e = GetParam().events; *e != '\0'; ++e) {
        switch (*e) {
        case 'd':
            button.OnLButtonDown();
            break;
        case 'u':
            button.OnLButtonUp();
            break;
        case 'h':
            button.OnMouseHover();
            break;
        case 'l':
            button.OnMouseLeave();
            break;
        default:
            FAIL() << "unknown event " << *e;
        }
    }
    EXPECT_TRUE(owner.commands.empty()) << "the command is posted, not sent";
    // Delivers the posted events, so the owner sees the commands only after this call.
    QApplication::processEvents();
    EXPECT_EQ(owner.commands, GetParam().commands);
}

// In "hdlu" the leave cancels the press, and in "hduu" the second release has no new press, so it
// posts nothing.
const ClickCase kClickCases[] = {
    {"ReleaseWithoutPress", "hu", {}},
    {"PressAndRelease", "hdu", {113}},
    {"LeaveBetweenPressAndRelease", "hdlu", {}},
    {"TwoClicks", "hduhdu", {113, 113}},
    {"SecondReleaseWithoutPress", "hduu", {113}},
};

INSTANTIATE_TEST_SUITE_P(Sequences, DuiButtonClickTest, ::testing::ValuesIn(kClickCases),
                         [](const ::testing::TestParamInfo<ClickCase>& info) { return info.param.name; });

TEST(DuiButtonTest, DrawsTheCurrentFaceScaledIntoItsRectangle)
{
    const QImage strip = Strip();
    Owner owner;
    CDUIButton button;
    // 20 x 20, from frames of 10 x 12.
    button.Create(SkinRect{10, 5, 30, 25}, &owner, &strip, 3, 110);

    auto draw = [&] {
        QImage frame(60, 40, QImage::Format_RGB32);
        frame.fill(kBackground);
        QPainter p(&frame);
        button.Draw(p);
        return frame;
    };
    QImage frame = draw();
    // The rectangle {10, 5, 30, 25} fills x 10 to 29 and y 5 to 24, which stretches a 10 x 12
    // frame to 20 x 20, while x 30 and y 25 stay outside.
    EXPECT_EQ(frame.pixel(10, 5), kRest);
    EXPECT_EQ(frame.pixel(29, 24), kRest);
    EXPECT_EQ(frame.pixel(30, 15), kBackground) << "the right edge is outside";
    EXPECT_EQ(frame.pixel(20, 25), kBackground) << "the bottom edge is outside";
    EXPECT_EQ(frame.pixel(9, 15), kBackground);

    button.OnMouseHover();
    EXPECT_EQ(draw().pixel(20, 15), kOver);
    button.OnLButtonDown();
    EXPECT_EQ(draw().pixel(20, 15), kPressed);
    // Leave drops both the hover and the press, so the rest face comes back.
    button.OnMouseLeave();
    EXPECT_EQ(draw().pixel(20, 15), kRest);

    // A copy is a button of its own.
    CDUIButton copy = button;
    copy.OnMouseHover();
    copy.SetRect(SkinRect{40, 5, 50, 17});
    QImage both(60, 40, QImage::Format_RGB32);
    both.fill(kBackground);
    {
        QPainter p(&both);
        button.Draw(p);
        copy.Draw(p);
    }
    // The original still shows the rest face while the hovered copy draws at its own rectangle, x
    // 40 to 49.
    EXPECT_EQ(both.pixel(20, 15), kRest);
    EXPECT_EQ(both.pixel(45, 10), kOver);
}

} // namespace
