/*
 * Drives the windowed button state BmpButtonState and the windowless DuiButtonState with event
 * strings, then checks the face, tracking, clicks and checked flag that should result.
 * Parameterised cases cover event sequences; direct tests cover return values, disabled faces and
 * hit testing.
 */
#include <string>

#include <gtest/gtest.h>

#include "BmpButtonState.h"
#include "ButtonFrames.h"
#include "DuiButtonState.h"

namespace {

// ---- the picture button that is a window ------------------------------------------------------------

// Events as letters: m move, h hover (rest), d left down, u left up, l leave.
void Feed(BmpButtonState& state, const std::string& events)
{
    // FAIL returns from Feed only, so the remaining events are skipped and the test is marked
    // failed.
    for (char e : events) {
        switch (e) {
        case 'm':
            state.OnMouseMove();
            break;
        case 'h':
            state.OnMouseHover();
            break;
        case 'd':
            state.OnLButtonDown();
            break;
        case 'u':
            state.OnLButtonUp();
            break;
        case 'l':
            state.OnMouseLeave();
            break;
        default:
            FAIL() << "unknown event " << e;
        }
    }
}

struct BmpCase
{
    const char* name;
    unsigned frames;
    const char* events;
    // 0 rest, 1 over, 2 pressed, which is also the frame SourceFrame(true) must pick.
    int state;
    bool tracking;
};

void PrintTo(const BmpCase& c, std::ostream* os)
{
    *os << c.name;
}

class BmpButtonStateTest : public ::testing::TestWithParam<BmpCase>
{
};

TEST_P(BmpButtonStateTest, FaceFollowsThePointer)
{
    BmpButtonState state(GetParam().frames);
    Feed(state, GetParam().events);
    EXPECT_EQ(state.GetState(), GetParam().state);
    EXPECT_EQ(state.IsTracking(), GetParam().tracking);
    EXPECT_EQ(state.SourceFrame(true), static_cast<unsigned>(GetParam().state));
}

// Example "mhdu": the move starts tracking, the hover shows over (1), the press shows pressed (2),
// and the release returns to over because the pointer is still there. With a two-frame strip the
// press stays on over, and a release without a press still shows over.
const BmpCase kBmpCases[] = {
    {"Resting", 3, "", 0, false},
    {"MoveAloneDoesNotChangeTheFace", 3, "m", 0, true},
    {"RestingPointerShowsOver", 3, "mh", 1, true},
    {"Pressed", 3, "mhd", 2, true},
    {"PressedAndReleasedReturnsToOverNotRest", 3, "mhdu", 1, true},
    {"PointerLeftAfterClick", 3, "mhdul", 0, false},
    {"TwoFrameStripHasNoPressedFace", 2, "mhd", 1, true},
    {"ReleaseWithoutPressShowsOver", 3, "u", 1, false},
    {"BackAgainAfterLeaving", 3, "mhlmh", 1, true},
};

INSTANTIATE_TEST_SUITE_P(Sequences, BmpButtonStateTest, ::testing::ValuesIn(kBmpCases),
                         [](const ::testing::TestParamInfo<BmpCase>& info) { return info.param.name; });

TEST(BmpButtonStateTest, TrackingIsRequestedOncePerStay)
{
    BmpButtonState state;
    // A move should ask for tracking only on the first move of each stay; leaving ends the stay.
    EXPECT_TRUE(state.OnMouseMove());
    EXPECT_FALSE(state.OnMouseMove());
    state.OnMouseLeave();
    EXPECT_TRUE(state.OnMouseMove());
    // A failed request is asked again on the next move.
    state.SetTracking(false);
    EXPECT_TRUE(state.OnMouseMove());
}

TEST(BmpButtonStateTest, HoverRepaintsOnlyWhenTheFaceChanges)
{
    BmpButtonState state;
    // The return value tells whether the face changed and needs repainting.
    EXPECT_TRUE(state.OnMouseHover());
    EXPECT_FALSE(state.OnMouseHover());
}

TEST(BmpButtonStateTest, DisabledButtonShowsTheLastFrame)
{
    BmpButtonState three(3);
    three.OnMouseHover();
    // A disabled button should show the strip's last frame, frames - 1, whatever its pointer
    // state.
    EXPECT_EQ(three.SourceFrame(false), 2u);
    BmpButtonState four(4);
    EXPECT_EQ(four.SourceFrame(false), 3u);
}

// ---- the windowless picture button ------------------------------------------------------------------

// Events as letters: d OnLButtonDown, u OnLButtonUp, h OnMouseHover, l OnMouseLeave, x disable.
struct DuiCase
{
    const char* name;
    unsigned frames;
    const char* events;
    int clicks;
    bool checked;
    unsigned face;
};

void PrintTo(const DuiCase& c, std::ostream* os)
{
    *os << c.name;
}

class DuiButtonStateTest : public ::testing::TestWithParam<DuiCase>
{
};

TEST_P(DuiButtonStateTest, ClickIsCompleteOnlyAfterPressOnTheSameStay)
{
    // The arguments are the rectangle, the frame count and the id.
    DuiButtonState state(SkinRect{0, 0, 20, 20}, GetParam().frames, 110);
    int clicks = 0;
    for (const char* e = GetParam().events; *e != '\0'; ++e) {
        switch (*e) {
        case 'd':
            state.OnLButtonDown();
            break;
        case 'u':
            // A true return counts as one completed click.
            clicks += state.OnLButtonUp() ? 1 : 0;
            break;
        case 'h':
            state.OnMouseHover();
            break;
        case 'l':
            state.OnMouseLeave();
            break;
        case 'x':
            state.SetDisabled(true);
            break;
        default:
            FAIL() << "unknown event " << *e;
        }
    }
    // A click needs a press and a release within one stay: leaving between them cancels it, and
    // each completed click toggles the checked flag, so two clicks uncheck again.
    EXPECT_EQ(clicks, GetParam().clicks);
    EXPECT_EQ(state.IsChecked(), GetParam().checked);
    EXPECT_EQ(state.FaceIndex(), GetParam().face);
}

// After disabling, presses, releases and leaves should change nothing: "hdxlu" keeps the pressed
// face. Faces need frames: disabled needs 4, pressed 3 and hover 2; with fewer, the next lower
// face is shown.
const DuiCase kDuiCases[] = {
    {"ReleaseWithoutPressPostsNothing", 3, "hu", 0, false, kFaceHover},
    {"PressAndRelease", 3, "hdu", 1, true, kFaceHover},
    {"PressedFace", 3, "hd", 0, false, kFacePressed},
    {"LeavingCancelsTheClick", 3, "hdlu", 0, false, kFaceNormal},
    {"TwoClicksUncheckAgain", 3, "hduhdu", 2, false, kFaceHover},
    {"DisabledIgnoresPress", 3, "xdu", 0, false, kFaceNormal},
    {"DisabledKeepsItsFlags", 3, "hdxlu", 0, false, kFacePressed},
    {"DisabledFaceNeedsFourFrames", 4, "hdx", 0, false, kFaceDisabled},
    {"PressedFaceNeedsThreeFrames", 2, "hd", 0, false, kFaceHover},
    {"HoverFaceNeedsTwoFrames", 1, "h", 0, false, kFaceNormal},
};

INSTANTIATE_TEST_SUITE_P(Sequences, DuiButtonStateTest, ::testing::ValuesIn(kDuiCases),
                         [](const ::testing::TestParamInfo<DuiCase>& info) { return info.param.name; });

TEST(DuiButtonStateTest, RightAndBottomEdgesMiss)
{
    // Left and top are inside, right and bottom outside: (41, 22) hits, while (42, 10) and (20,
    // 23) miss.
    const DuiButtonState state(SkinRect{10, 2, 42, 23}, 3, 117);
    EXPECT_TRUE(state.HitTest(10, 2));
    EXPECT_TRUE(state.HitTest(41, 22));
    EXPECT_FALSE(state.HitTest(42, 10));
    EXPECT_FALSE(state.HitTest(20, 23));
    EXPECT_FALSE(state.HitTest(9, 10));
    EXPECT_FALSE(state.HitTest(20, 1));
    EXPECT_EQ(state.GetID(), 117);
}

} // namespace
