#pragma once

#include <atomic>

// The service's two process-wide switches.
//
// g_bRunning: the tick loop runs while it is true. Only the exit rule of ResManager::poll clears it,
// on the main thread; nothing sets it back (tests reset it between cases).
// g_bDebug: set once at start-up from configuration key log_resdetail_open (value 1), before any worker
// exists, and only read afterwards. Atomic so that tests may flip it while workers run.
extern std::atomic<bool> g_bRunning;
extern std::atomic<bool> g_bDebug;
