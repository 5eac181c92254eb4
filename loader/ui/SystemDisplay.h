#pragma once

#include "DisplayCheck.h"

// The display facts and probes of this process: the environment as it is now, an X connection attempt
// through xcb, and a connection to the Wayland socket. Safe before any window system library has started.
DisplayHost CurrentDisplayHost();
DisplayProbes SystemDisplayProbes();
