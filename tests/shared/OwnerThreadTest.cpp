#include "util/OwnerThread.h"

#include <thread>

#include <gtest/gtest.h>

namespace {

// The owner's own calls pass; in a debug build a call from another thread ends the process naming the
// function, and a rebound owner is the thread that rebound it.
#ifndef NDEBUG
TEST(OwnerThreadDeathTest, ACallFromAnotherThreadEndsTheProcessNamingTheFunction)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const OwnerThread owner;
    owner.assertCurrent("made here");
    EXPECT_DEATH(std::thread([&owner] { owner.assertCurrent("void Sample::poll()"); }).join(),
                 "void Sample::poll\\(\\) runs on a thread other than its owner's");
}

TEST(OwnerThreadDeathTest, TheThreadThatBindsItBecomesTheOwner)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    OwnerThread owner;
    std::thread([&owner] {
        owner.bindToCurrent();
        owner.assertCurrent("bound here");
    }).join();
    EXPECT_DEATH(owner.assertCurrent("the maker"), "the maker runs on a thread other than its owner's");
}
#else
TEST(OwnerThreadTest, ReleaseBuildsCheckNothing)
{
    const OwnerThread owner;
    std::thread([&owner] { owner.assertCurrent("anywhere"); }).join();
}
#endif

} // namespace
