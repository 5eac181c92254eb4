/*
 * Tests GameFrameState, which tracks whether the game window is maximised, minimised or hidden and
 * remembers its restore rectangle. Each event method returns a GameFrameStep that tells the caller
 * where to move, whether to register or release the reload key, whether to minimise, hide or show,
 * and whether to reset hover. The fixture builds the state over the work area and calls OnInit, so
 * each test starts maximised with the key registered.
 */
#include "GameFrameState.h"

#include <gtest/gtest.h>

#include "GameFrame.h"

// Lets gtest print a SkinRect as (left,top)-(right,bottom) in failure messages.
void PrintTo(const SkinRect& r, std::ostream* os)
{
    *os << "(" << r.left << "," << r.top << ")-(" << r.right << "," << r.bottom << ")";
}

namespace {

const SkinRect kWork{0, 0, 1920, 1040};
// 15% of the 1920 x 1040 work area gives an offset of 288, 156, and 70% gives a size of 1344 x
// 728.
const SkinRect kFirstRestore{288, 156, 288 + 1344, 156 + 728};

class GameFrameStateTest : public ::testing::Test
{
protected:
    GameFrameStateTest() : m_state(kWork) { m_state.OnInit(kWork); }
    GameFrameState m_state;
};

// Before OnInit the state is not yet maximised; OnInit registers the key and moves the window to
// fill the work area.
TEST(GameFrameStateInitTest, OpensMaximisedWithItsReloadKey)
{
    GameFrameState state(kWork);
    EXPECT_FALSE(state.IsMaximized());
    const GameFrameStep step = state.OnInit(kWork);
    EXPECT_EQ(step.reloadKey, HotKeyChange::Register);
    EXPECT_TRUE(step.bMove);
    EXPECT_EQ(step.moveTo, kWork);
    EXPECT_TRUE(state.IsMaximized());
    EXPECT_FALSE(state.IsMinimized());
    EXPECT_FALSE(state.IsHidden());
    EXPECT_EQ(state.GetRestoreRect(), kFirstRestore);
}

TEST_F(GameFrameStateTest, MaximiseRestoreGoesFirstToTheInitialRectThenRemembersTheNormalOne)
{
    // The first restore, with no earlier normal window, goes to the 15% / 70% rectangle.
    GameFrameStep step = m_state.ToggleMaximize(kWork, kWork);
    EXPECT_EQ(step.moveTo, kFirstRestore);
    EXPECT_FALSE(m_state.IsMaximized());
    EXPECT_EQ(step.reloadKey, HotKeyChange::Register);
    EXPECT_TRUE(step.bResetHover);

    // The player moved and sized the normal window; maximising stores that rectangle for the way back.
    const SkinRect moved{100, 80, 900, 680};
    // The first argument is the window's current rectangle; maximising from normal stores it as
    // the restore rectangle.
    step = m_state.ToggleMaximize(moved, kWork);
    EXPECT_EQ(step.moveTo, kWork);
    EXPECT_TRUE(m_state.IsMaximized());
    EXPECT_EQ(m_state.GetRestoreRect(), moved);
    EXPECT_EQ(m_state.ToggleMaximize(kWork, kWork).moveTo, moved);
}

TEST_F(GameFrameStateTest, MinimiseReleasesTheReloadKeyUntilActivatedOrRestored)
{
    // Activating a window that is not minimised leaves the key as it is.
    EXPECT_EQ(m_state.OnActivate().reloadKey, HotKeyChange::Keep);
    const GameFrameStep step = m_state.Minimize();
    EXPECT_EQ(step.reloadKey, HotKeyChange::Unregister);
    EXPECT_TRUE(step.bMinimize);
    EXPECT_TRUE(step.bResetHover);
    EXPECT_TRUE(m_state.IsMinimized());

    // Each activation takes the key back; the flag stays (a restore from the task bar leaves it set).
    EXPECT_EQ(m_state.OnActivate().reloadKey, HotKeyChange::Register);
    EXPECT_TRUE(m_state.IsMinimized());
    EXPECT_EQ(m_state.OnSystemRestore(kWork).moveTo, kWork);
}

TEST_F(GameFrameStateTest, MaximiseAfterMinimiseFromNormalKeepsTheRestoreRect)
{
    m_state.ToggleMaximize(kWork, kWork); // normal at the first restore rectangle
    m_state.Minimize();
    // The rectangle of a minimised window is no place to come back to.
    const GameFrameStep step = m_state.ToggleMaximize(SkinRect{-32000, -32000, -31840, -31972}, kWork);
    EXPECT_EQ(step.moveTo, kWork);
    EXPECT_EQ(m_state.GetRestoreRect(), kFirstRestore);
    EXPECT_FALSE(m_state.IsMinimized());
    EXPECT_EQ(m_state.OnSystemRestore(kWork).moveTo, kWork);
    m_state.ToggleMaximize(kWork, kWork);
    // Once back to normal and maximised again, a system restore returns to the kept rectangle.
    EXPECT_EQ(m_state.OnSystemRestore(kWork).moveTo, kFirstRestore);
}

TEST_F(GameFrameStateTest, HideShowTogglesTheReloadKeyAndBringsAMinimisedWindowBack)
{
    // Hiding releases the key, and showing takes it back.
    GameFrameStep step = m_state.ToggleHidden();
    EXPECT_TRUE(step.bHide);
    EXPECT_FALSE(step.bShow);
    EXPECT_EQ(step.reloadKey, HotKeyChange::Unregister);
    EXPECT_TRUE(m_state.IsHidden());

    step = m_state.ToggleHidden();
    EXPECT_TRUE(step.bShow);
    EXPECT_FALSE(step.bRestore);
    EXPECT_EQ(step.reloadKey, HotKeyChange::Register);
    EXPECT_FALSE(m_state.IsHidden());

    // Minimised, hidden, shown: the window is restored and no longer counts as minimised.
    m_state.Minimize();
    step = m_state.ToggleHidden();
    EXPECT_TRUE(step.bHide);
    EXPECT_TRUE(m_state.IsMinimized());
    // Showing a window that was minimised before it was hidden also restores it and clears the
    // minimised flag.
    step = m_state.ToggleHidden();
    EXPECT_TRUE(step.bShow);
    EXPECT_TRUE(step.bRestore);
    EXPECT_FALSE(m_state.IsMinimized());
}

TEST_F(GameFrameStateTest, TrayDoubleClickShowsWithoutTheReloadKey)
{
    // The window is hidden first. A tray double-click shows it normally but leaves the key
    // unchanged, and the hidden flag is cleared, so the next toggle hides the window again.
    m_state.ToggleHidden();
    GameFrameStep step = m_state.OnTrayDoubleClick();
    EXPECT_TRUE(step.bShowNormal);
    EXPECT_EQ(step.reloadKey, HotKeyChange::Keep);
    EXPECT_FALSE(m_state.IsHidden());
    // The next toggle hides again.
    step = m_state.ToggleHidden();
    EXPECT_TRUE(step.bHide);
}

} // namespace
