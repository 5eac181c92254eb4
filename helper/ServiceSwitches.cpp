/*
 * Storage for the two process-wide atomic switches declared in the header.
 */
#include "ServiceSwitches.h"

std::atomic<bool> g_bRunning{true};
std::atomic<bool> g_bDebug{false};
