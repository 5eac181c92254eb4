#include "TickPacer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "FakeClock.h"
#include "Service.h"
#include "ServiceSwitches.h"

using testing::ElementsAre;
using testsupport::FakeClock;

namespace {

// Runs nTicks ticks, each doing nWorkMs of work before the pacer ends it.
void runTicks(FakeClock& clock, TickPacer& pacer, int nTicks, uint32_t nWorkMs)
{
    for (int i = 0; i < nTicks; ++i) {
        clock.work(nWorkMs);
        pacer.endTick();
    }
}

} // namespace

TEST(TickPacerTest, FirstTickSleepsAFullTickWhateverItsWork)
{
    FakeClock clock;
    TickPacer pacer(clock);
    clock.work(30); // before the clock starts, so it does not count
    EXPECT_EQ(pacer.endTick(), 50u);
    EXPECT_THAT(clock.sleeps(), ElementsAre(50u));
}

TEST(TickPacerTest, SteadyWorkKeepsTheReadingsFiftyApart)
{
    FakeClock clock;
    TickPacer pacer(clock);
    pacer.endTick();
    const uint32_t nFirstEnd = clock.nowMs();
    runTicks(clock, pacer, 4, 10);
    EXPECT_THAT(clock.sleeps(), ElementsAre(50u, 40u, 40u, 40u, 40u));
    EXPECT_EQ(clock.nowMs() - nFirstEnd, 4u * 50u);
}

TEST(TickPacerTest, OversleepIsTakenFromTheNextSleep)
{
    FakeClock clock;
    TickPacer pacer(clock);
    clock.setOversleep(3);
    pacer.endTick();
    runTicks(clock, pacer, 2, 10);
    // 50 - 10 - 3 of the previous sleep's overshoot.
    EXPECT_THAT(clock.sleeps(), ElementsAre(50u, 37u, 37u));
}

TEST(TickPacerTest, OverrunSkipsTheSleepAndStartsOverFromZero)
{
    FakeClock clock;
    TickPacer pacer(clock);
    pacer.endTick(); // sleeps 50
    clock.work(60);  // 50 + 60 since the last reading: at least 50 + 50
    EXPECT_EQ(pacer.endTick(), 0u);
    clock.work(10); // counted against a fresh 50, not against the overrun
    EXPECT_EQ(pacer.endTick(), 40u);
    EXPECT_THAT(clock.sleeps(), ElementsAre(50u, 40u));
}

TEST(TickPacerTest, WorkOfExactlyOneTickAfterTheSleepDoesNotSleep)
{
    FakeClock clock;
    TickPacer pacer(clock);
    pacer.endTick();
    clock.work(50);
    EXPECT_EQ(pacer.endTick(), 0u);
    clock.work(49);
    EXPECT_EQ(pacer.endTick(), 1u);
}

TEST(TickPacerTest, ClockStepBackwardsSkipsOneSleepThenPacingResumes)
{
    FakeClock clock(5000);
    TickPacer pacer(clock);
    pacer.endTick();
    clock.setNow(1000); // the wall clock was set back
    EXPECT_EQ(pacer.endTick(), 0u);
    clock.work(10);
    EXPECT_EQ(pacer.endTick(), 40u);
}

TEST(TickPacerTest, CounterWrapIsAnOrdinaryTick)
{
    FakeClock clock(0xFFFFFFF0u);
    TickPacer pacer(clock);
    pacer.endTick(); // the reading wraps past zero during this sleep
    clock.work(10);
    EXPECT_EQ(pacer.endTick(), 40u);
}

// The loop: the tick whose work clears the run switch still ends with its sleep, and no tick follows.
TEST(TickPacerTest, LoopEndsAtTheCheckAfterTheTickThatClearedTheSwitch)
{
    FakeClock clock;
    TickPacer pacer(clock);
    g_bRunning = true;
    int nTicks = 0;
    ServiceLoop(
        [&] {
            ++nTicks;
            clock.work(10);
            if (nTicks == 3) {
                g_bRunning = false;
            }
        },
        pacer);
    g_bRunning = true;
    EXPECT_EQ(nTicks, 3);
    EXPECT_THAT(clock.sleeps(), ElementsAre(50u, 40u, 40u));
}
