#pragma once

#include <cstdio>
#include <cstdlib>
#include <thread>

// The one thread an object's methods may run on, checked in debug builds (the sanitizer builds among
// them): a call from any other thread ends the program at once, naming the function, as muduo's
// EventLoop::assertInLoopThread does. Release builds (NDEBUG) check nothing.
//
// The owner is the thread that made the object, or the one that called bindToCurrent last (a thread that
// starts after its object was made, such as an object's own worker).
class OwnerThread
{
public:
    void bindToCurrent() { m_owner = std::this_thread::get_id(); }

    // callerName: the caller's __PRETTY_FUNCTION__, for the message.
    void assertCurrent(const char* callerName) const
    {
#ifndef NDEBUG
        if (std::this_thread::get_id() != m_owner) {
            std::fprintf(stderr, "%s runs on a thread other than its owner's\n", callerName);
            std::abort();
        }
#else
        (void)callerName;
#endif
    }

private:
    std::thread::id m_owner = std::this_thread::get_id();
};
