#include "Service.h"

#include <cerrno>
#include <sys/stat.h>

#include "DoorOrigins.h"
#include "NetManager.h"
#include "ResManager.h"
#include "ServiceSwitches.h"
#include "SystemClock.h"
#include "TickPacer.h"
#include "config/ConfigStore.h"
#include "crash/CrashReporter.h"
#include "general.h"

void ReadDebugSwitch()
{
    // A missing settings file reads like a missing row (the switch stays off), silently; but it means a
    // damaged installation, so the service says so once where it is always seen.
    struct stat status = {};
    if (::stat(config::kDatabaseFile, &status) != 0 && errno == ENOENT) {
        general::outputstderror("%s not found, debug lines stay off", config::kDatabaseFile);
    }
    if (config::readInt(config::kLogResDetailOpen) == 1) {
        g_bDebug = true;
    }
}

bool ServiceStart()
{
    ReadDebugSwitch();
    NetManager::instance().setDoorOrigins(DoorOrigins::fromSettings());
    NetManager::instance().start();
    ResManager::instance().start();
    return true;
}

void ServiceLoop()
{
    SystemClock clock;
    TickPacer pacer(clock);
    ServiceLoop(
        [] {
            // No library may switch crash reporting off: handlers replaced since the last tick go back.
            recheckCrashReporter();
            NetManager::instance().poll();
            ResManager::instance().poll();
        },
        pacer);
}

void ServiceLoop(const std::function<void()>& tickWork, TickPacer& pacer)
{
    while (g_bRunning) {
        tickWork();
        pacer.endTick();
    }
}

void ServiceStop()
{
    NetManager::instance().stop();
    ResManager::instance().stop();
}
