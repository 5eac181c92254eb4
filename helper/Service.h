#pragma once

#include <functional>

class TickPacer;

// The service's life on its main thread: start-up, the 50 ms tick loop, shutdown. main() calls the three
// in this order and exits with status 1.

// Reads the debug switch, then starts NetManager::instance() (ports) and ResManager::instance() (download
// workers, version store). Always true: nothing that fails here stops the service.
bool ServiceStart();
// Runs ticks until g_bRunning is false: NetManager::poll, ResManager::poll, then the pacing sleep.
void ServiceLoop();
// Stops NetManager::instance(), then ResManager::instance() (joins the workers).
void ServiceStop();

// Sets g_bDebug when configuration key log_resdetail_open holds exactly 1 (working folder's
// cfgdata.s3db); any other value, no row or no file leaves it as it is.
void ReadDebugSwitch();

// The loop itself: while g_bRunning is set, runs one tick's work and then lets the pacer end the tick.
// The tick in which the work clears g_bRunning still ends with its clock reading and sleep; the loop
// stops at the check before the next tick.
void ServiceLoop(const std::function<void()>& tickWork, TickPacer& pacer);
