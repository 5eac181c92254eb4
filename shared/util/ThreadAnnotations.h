#pragma once

// Thread contracts that clang's -Wthread-safety checks at compile time: which lock guards which member,
// which function expects a lock held. Other compilers see nothing. The names follow clang's documentation
// (and muduo's base/Mutex.h), so a reader who knows one knows these.
#if defined(__clang__)
#define ZQ_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define ZQ_THREAD_ANNOTATION(x)
#endif

// A type that can be held: a mutex.
#define CAPABILITY(x) ZQ_THREAD_ANNOTATION(capability(x))
// A type whose objects hold a capability from construction to destruction: a lock guard.
#define SCOPED_CAPABILITY ZQ_THREAD_ANNOTATION(scoped_lockable)
// A member read or written only with the lock held.
#define GUARDED_BY(x) ZQ_THREAD_ANNOTATION(guarded_by(x))
// A pointer member whose target is read or written only with the lock held.
#define PT_GUARDED_BY(x) ZQ_THREAD_ANNOTATION(pt_guarded_by(x))
// A function that expects the caller to hold the lock.
#define REQUIRES(...) ZQ_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
// A function that takes or lets go of the lock.
#define ACQUIRE(...) ZQ_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) ZQ_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
// A function that must not be called with the lock held (it takes it itself).
#define EXCLUDES(...) ZQ_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// A function that returns a reference to the lock.
#define RETURN_CAPABILITY(x) ZQ_THREAD_ANNOTATION(lock_returned(x))
// A function the analysis cannot follow; its comment says why it is right.
#define NO_THREAD_SAFETY_ANALYSIS ZQ_THREAD_ANNOTATION(no_thread_safety_analysis)
